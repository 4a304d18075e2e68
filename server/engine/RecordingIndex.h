#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "protocol/Cameras.h"

// The finished recordings of each camera by time, for playing them back: which recording holds a
// moment, where the next and the previous recordings start, and the span and tics of the time
// slider.
namespace vyra {

struct IndexedRecording {
    std::filesystem::path file;
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
};

class RecordingIndex {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Reads the video folder: every recording with a start and an end in its name (recordings
    // still being written have no end yet and are left out), each camera's earliest first.
    static RecordingIndex Read(const std::filesystem::path& videoFolder);
    void Add(int camera, IndexedRecording recording);

    const std::vector<IndexedRecording>& Recordings(int camera) const;

    // The recording of the camera that holds the moment, or else the first one after it.
    const IndexedRecording* AtOrAfter(int camera, TimePoint moment) const;
    // The recording that holds the moment, nothing in a gap.
    const IndexedRecording* At(int camera, TimePoint moment) const;
    // The recording that follows one of the camera's.
    const IndexedRecording* After(int camera, const IndexedRecording& recording) const;

    // The nearest recording start of the cameras after the moment, or before it by more than
    // the grace (so that pressing Previous twice goes back further than the recording playing).
    std::optional<TimePoint> NextStart(const std::vector<int>& cameras, TimePoint moment) const;
    std::optional<TimePoint> PreviousStart(const std::vector<int>& cameras, TimePoint moment,
                                           std::chrono::seconds grace) const;

    // Of all cameras together: where the footage around the moment ends, that is the first time
    // after it that no recording holds (nothing when none holds the moment), and the latest end
    // of a recording at or before the moment.
    std::optional<TimePoint> EndOfFootage(TimePoint moment) const;
    std::optional<TimePoint> LastEndBefore(TimePoint moment) const;

    // The slider spans the recordings of the moment's local day, of every camera: from the
    // earliest start to the latest end; the whole day when it has none.
    std::pair<TimePoint, TimePoint> DaySpan(TimePoint moment) const;
    // Slider positions (0 to range) of the recording starts inside the span, without repeats.
    std::vector<int> Tics(TimePoint start, TimePoint end, int range) const;

private:
    std::array<std::vector<IndexedRecording>, kCameraCount> m_cameras;
};

}  // namespace vyra
