#pragma once

#include <filesystem>
#include <string_view>

namespace vyra {

// What the station keeps of its own state from one run to the next, in a small file of its
// settings folder: whether its owner left it recording (a kill, a power cut or a stop by the
// service manager must not end recording), and whether it switched the user history off for
// want of space (so that its screen says so again after a restart). Each change replaces the
// file atomically; a missing or unreadable file means neither.
class RestartState {
public:
    static constexpr std::string_view kFileName = "RestartState.ini";

    // Reads the file once, here.
    explicit RestartState(std::filesystem::path settingsFolder);

    bool Recording() const { return m_recording; }
    bool HistoryOffForSpace() const { return m_historyOffForSpace; }
    // Written at once when the value changes. False when the file could not be replaced; the
    // reason is logged.
    bool SetRecording(bool recording);
    bool SetHistoryOffForSpace(bool off);

private:
    bool Write();

    std::filesystem::path m_file;
    bool m_recording = false;
    bool m_historyOffForSpace = false;
};

}  // namespace vyra
