#pragma once

#include <chrono>
#include <filesystem>
#include <string>

// What a player makes of a recorded file, through GStreamer's own demuxer and decoders.
namespace vyra::testing_support {

struct RecordingInfo {
    bool readable = false;
    std::string error;
    std::string container;  // caps name of the outermost stream
    int videoStreams = 0;
    int audioStreams = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned frameRateNumerator = 0;
    unsigned frameRateDenominator = 0;
    std::chrono::nanoseconds duration{0};
};

RecordingInfo Discover(const std::filesystem::path& file);

// Whether a recording is a complete AVI with a picture stream that a player can open and
// measure; its length goes to duration.
bool IsPlayableAvi(const std::filesystem::path& file, std::chrono::nanoseconds& duration);

// Whether a recording that is still being written holds a picture chunk yet: its writer puts
// each chunk in the file as it comes, after the header.
bool HoldsAPicture(const std::filesystem::path& file);

// Plays the file's video (and sound) through avidemux and decoders into fake sinks as fast as
// they go; empty when it reached its end, else what went wrong. pictures, when given, counts
// the decoded pictures.
std::string DecodeToEnd(const std::filesystem::path& file, bool withSound, int* pictures = nullptr);

// Runs a pipeline that ends by itself; empty when it did, else why not.
std::string RunToEnd(const std::string& description);
// Writes pictures of a test pattern ("ball", "smpte") at the frame rate into an AVI file, MPEG-4
// part 2 at 320 x 240, as fast as they can be made; empty when it did, else why not.
std::string WriteTestRecording(const std::filesystem::path& file, const std::string& pattern,
                               int pictures, int framesPerSecond);

}  // namespace vyra::testing_support
