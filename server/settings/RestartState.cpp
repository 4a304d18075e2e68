#include "server/settings/RestartState.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files/TextFiles.h"
#include "platform/log/Log.h"

namespace vyra {
namespace {

constexpr std::string_view kRecordingOn = "RECORDING ON";
constexpr std::string_view kRecordingOff = "RECORDING OFF";
constexpr std::string_view kHistoryOffForSpace = "HISTORY SWITCHED OFF FOR SPACE";
constexpr std::size_t kMostLines = 16;

}  // namespace

RestartState::RestartState(std::filesystem::path settingsFolder)
    : m_file(std::move(settingsFolder) / kFileName) {
    std::vector<std::string> lines;
    if (!ReadTextLines(m_file, kMostLines, lines)) {
        const int reason = errno;
        std::error_code error;
        if (std::filesystem::exists(m_file, error)) {
            log::Error(log::Category::Station,
                       "the station's state of its last run cannot be read from " +
                           m_file.string() + ": " + std::generic_category().message(reason));
        }
        return;
    }
    auto holds = [&lines](std::string_view line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    m_recording = holds(kRecordingOn);
    m_historyOffForSpace = holds(kHistoryOffForSpace);
}

bool RestartState::SetRecording(bool recording) {
    if (recording == m_recording) {
        return true;
    }
    m_recording = recording;
    return Write();
}

bool RestartState::SetHistoryOffForSpace(bool off) {
    if (off == m_historyOffForSpace) {
        return true;
    }
    m_historyOffForSpace = off;
    return Write();
}

bool RestartState::Write() {
    std::string content(m_recording ? kRecordingOn : kRecordingOff);
    content += "\r\n";
    if (m_historyOffForSpace) {
        content.append(kHistoryOffForSpace).append("\r\n");
    }
    if (ReplaceFileAtomically(m_file, content)) {
        return true;
    }
    log::Error(log::Category::Station,
               "the station's state cannot be kept in " + m_file.string() +
                   " for its next start: " + std::generic_category().message(errno));
    return false;
}

}  // namespace vyra
