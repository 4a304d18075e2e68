#pragma once

#include <QObject>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <ctime>
#include <string>
#include <vector>

#include "protocol/ControlProtocol.h"
#include "server/api/StationRequests.h"
#include "server/engine/CaptureEngine.h"
#include "server/engine/MotionWatch.h"
#include "server/events/EventIndex.h"
#include "server/settings/UserHistory.h"

namespace vyra {

// The station's motion detection: the cameras' settings (read from the settings file at start,
// written and applied on change), the watch that the cameras' pictures go to, and what an
// event's start and end tell the viewers and the window. User-interface thread, except the
// picture watchers and Now.
class StationMotion : private MotionListener {
public:
    // The most marks a slider's span shows: more would only blur into one bar.
    static constexpr std::size_t kMaxMarks = 500;
    // Told on the user-interface thread.
    using LineSender = std::function<void(const std::string& line)>;
    using MotionShown = std::function<void(int camera, bool started)>;

    StationMotion(const std::filesystem::path& settingsFolder, UserHistory& history,
                  EventIndex& index, WallClock clock);
    ~StationMotion() override;

    void SetLineSender(LineSender send) { m_send = std::move(send); }
    void SetMotionShown(MotionShown shown) { m_shown = std::move(shown); }

    // What the camera's engine hands every picture to.
    CaptureEngine::PictureWatcher WatcherOf(int camera);
    // Ends the open events and stops looking: after the cameras' last pictures.
    void Stop();

    const MotionSettings& Settings() const { return m_settings; }
    bool Change(int camera, const CameraMotionSettings& settings, const std::string& by);
    CameraMotionNow Now(int camera) const;
    // While the camera's event lasts, as the viewers were told; user-interface thread.
    bool Moving(int camera) const;
    // The cameras' motion events in [spanStart, spanEnd] as positions of a slider of positions
    // 0 to range, oldest first; an open event reaches to now.
    std::vector<MotionMarkLine> Marks(std::time_t spanStart, std::time_t spanEnd, int range) const;

private:
    void MotionStarted(int camera) override;
    void MotionEnded(int camera) override;
    void Changed(int camera, bool started);

    const std::filesystem::path m_file;
    UserHistory& m_history;
    EventIndex& m_index;
    WallClock m_clock;
    MotionSettings m_settings;
    std::array<bool, kCameraCount> m_moving{};
    LineSender m_send;
    MotionShown m_shown;
    // Where the watch's news is carried to the user-interface thread; it outlives the watch.
    std::unique_ptr<QObject> m_uiContext;
    std::unique_ptr<MotionWatch> m_watch;
};

}  // namespace vyra
