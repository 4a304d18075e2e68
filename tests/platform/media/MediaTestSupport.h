#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/CameraPipeline.h"

namespace vyra::test {

// Generous: ctest runs the cases side by side on a busy machine.
inline constexpr auto kDeadline = std::chrono::seconds(20);

// A folder of its own for one test in one process, removed afterwards.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Writes a file in the folder byte for byte and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path m_path;
};

// Takes the frames a pipeline delivers and lets the test wait for them.
class FrameRecorder {
public:
    FrameCallback Callback();
    // True once at least count frames have arrived, false at the deadline.
    bool WaitForFrames(int count);
    int Count() const;
    // Lengths that were not kFrameBytes.
    std::vector<std::size_t> WrongLengths() const;
    std::vector<std::uint8_t> FirstFrame() const;

private:
    void Take(const std::uint8_t* bgr, std::size_t length);

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    int m_count = 0;
    std::vector<std::size_t> m_wrongLengths;
    std::vector<std::uint8_t> m_firstFrame;
};

// One JPEG picture of the test pattern, made with the system's own encoder.
std::string EncodeJpeg(const std::string& pattern, int width, int height);

}  // namespace vyra::test
