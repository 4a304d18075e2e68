#pragma once

// Where a camera's entries sit in the VIDEO, AUDIO and INTERNET groups, for cameras 1 to 16.
namespace vyra {

struct VideoEntries {
    static constexpr int Source(int camera) { return camera - 1; }
    static constexpr int Compressor(int camera) { return 16 + camera - 1; }
    // Its status is the camera's record switch.
    static constexpr int CaptureRate(int camera) { return 32 + camera - 1; }
    // Its status is the camera's display switch.
    static constexpr int DisplayRate(int camera) { return 48 + camera - 1; }
};

struct AudioEntries {
    static constexpr int Source(int camera) { return camera - 1; }
    static constexpr int Compressor(int camera) { return 16 + camera - 1; }
};

struct InternetEntries {
    // The host name's status switches every port.
    static constexpr int kHostName = 0;
    static constexpr int kHttpPort = 1;
    static constexpr int kControlPort = 2;
    static constexpr int VideoPort(int camera) { return 2 + camera; }
    // The highest rate and quality a viewer of the camera may ask for.
    static constexpr int FrameRate(int camera) { return 18 + camera; }
    static constexpr int Quality(int camera) { return 34 + camera; }
};

}  // namespace vyra
