#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/CameraPipeline.h"

namespace vyra {

// Plays the pictures of one recording (an AVI file of the station's, any picture size, with or
// without sound): 320 x 240 frames, 3 bytes a pixel in the order blue, green, red, each with its
// time from the start of the file. Forward play is paced by the clock at the chosen rate; while
// paused, every seek delivers the one picture at the new position. Sound is not played. Needs no
// GLib main loop. Open, Seek, SetRate, Pause, Resume and Close are called from one thread at a
// time; the callbacks come on the player's streaming threads and must not call the player.
class RecordingPlayer {
public:
    // A picture and its time from the start of the file.
    using PictureCallback =
        std::function<void(std::chrono::milliseconds position, const std::uint8_t* bgr,
                           std::size_t length, const FrameKeeper& keeper)>;
    // The file played to its end (failed false), or could not be played (failed true, why).
    using EndCallback = std::function<void(bool failed, const std::string& reason)>;

    RecordingPlayer(PictureCallback onPicture, EndCallback onEnd);
    // Closes.
    ~RecordingPlayer();
    RecordingPlayer(const RecordingPlayer&) = delete;
    RecordingPlayer& operator=(const RecordingPlayer&) = delete;

    // Opens the file at the position (the picture at or just before it is delivered first),
    // playing forward at the rate or paused. False, with nothing open, when the file cannot be
    // played; then the end callback is not called.
    bool Open(const std::filesystem::path& file, std::chrono::milliseconds position, double rate,
              bool playing);
    // To the picture at or just before the position; playing or paused as before.
    bool Seek(std::chrono::milliseconds position);
    // Forward speed, 1 for real time; from the current position.
    bool SetRate(double rate);
    bool Pause();
    bool Resume();
    void Close();

    bool IsOpen() const;
    // The file's length, once open; zero before.
    std::chrono::milliseconds Duration() const;
    // The frame rate of the file's pictures (frames a second), once open; zero before.
    double FrameRate() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vyra
