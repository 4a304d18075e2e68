#include "server/net/ControlServer.h"

#include <QTimer>

#include "platform/log/Log.h"
#include "protocol/ControlProtocol.h"
#include "server/alarm/AlarmTypes.h"
#include "server/settings/DeviceLists.h"

namespace vyra {
namespace {

// A group's upload takes a few KiB: one that grows past this is no upload, and all that are
// unfinished at a time stay within the second bound. The connection that goes past is closed.
constexpr std::size_t kMaxUploadBytes = 1024 * 1024;
// Shared by all connections: sixteen uploads at the single limit of 1 MiB fill it exactly, and the
// next byte closes the connection that sent it.
constexpr std::size_t kMaxUnfinishedUploadBytes = 16 * 1024 * 1024;
// Every handler lives on the user-interface thread.
std::size_t g_unfinishedUploadBytes = 0;

// How long a connection closed after its reply has to take that reply.
constexpr std::chrono::seconds kReplyGrace{5};

// Takes the list by value, so cutting it to the reply limit leaves the caller's lines as they
// were.
std::vector<std::string> FirstLines(std::vector<std::string> lines) {
    if (lines.size() > kMaxReplyLines) {
        lines.resize(kMaxReplyLines);
    }
    return lines;
}

}  // namespace

CInternetControlHandlerSocket::CInternetControlHandlerSocket(qintptr socketDescriptor,
                                                             ControlServices& services,
                                                             StationRequests& station,
                                                             AccessGuard& access, QObject* parent)
    : QObject(parent),
      m_socket(static_cast<int>(socketDescriptor)),
      m_services(services),
      m_station(station),
      m_access(access),
      m_peerAddress(m_socket.PeerAddress()),
      m_peerPort(m_socket.PeerPort()) {
    m_socket.SetReceived([this](std::string_view bytes) { OnReceive(bytes); });
    m_socket.SetEnded([this] { Close(); });
}

CInternetControlHandlerSocket::~CInternetControlHandlerSocket() {
    ResetUpload();
    m_socket.Close();
}

bool CInternetControlHandlerSocket::IsOpen() const {
    return !m_closing && !m_ending && m_socket.IsConnected();
}

void CInternetControlHandlerSocket::Close() {
    if (m_closing) {
        return;
    }
    m_closing = true;
    // An upload cut short is dropped: the group files stay as they were.
    ResetUpload();
    m_socket.Close();
    emit Closed(this);
}

void CInternetControlHandlerSocket::SendLine(const std::string& line) {
    if (!IsOpen()) {
        return;
    }
    std::string bytes = line;
    bytes.push_back('\n');
    m_socket.Write(bytes);
    if (m_socket.Unsent() > kMaxUnsentControlBytes) {
        // Closed from the event loop: the sender may be holding the connection list.
        m_closing = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_closing = false;
                Close();
            },
            Qt::QueuedConnection);
    }
}

void CInternetControlHandlerSocket::SendLines(const std::vector<std::string>& lines) {
    for (const std::string& line : FirstLines(lines)) {
        SendLine(line);
    }
}

void CInternetControlHandlerSocket::SendEndMark() {
    if (IsOpen()) {
        m_socket.Write(std::string_view(&kEndMark, 1));
    }
}

void CInternetControlHandlerSocket::ResetUpload() {
    // Has to come before m_uploadBytes is zeroed. Since the count is then 0, a second reset takes
    // nothing more from the shared total.
    g_unfinishedUploadBytes -= m_uploadBytes;
    m_uploadBytes = 0;
    m_uploadHeader.clear();
    m_uploadLines.clear();
    m_framer.Reset();
}

void CInternetControlHandlerSocket::OnReceive(std::string_view bytes) {
    std::vector<LineFramer::Event> events;
    const bool withinBounds = m_framer.Feed(bytes, events);
    for (const LineFramer::Event& event : events) {
        if (!IsOpen()) {
            return;
        }
        if (event.kind == LineFramer::Event::Kind::EndMark) {
            if (!m_uploadHeader.empty()) {
                CompleteUpload();
            }
            ResetUpload();
        } else {
            OnLine(event.line);
        }
    }
    if (!withinBounds) {
        // A line without end cannot be allowed to grow without bound.
        Close();
    }
}

void CInternetControlHandlerSocket::OnLine(const std::string& line) {
    // While an upload is open each line belongs to it, even one that reads like a command, until
    // the end mark arrives.
    if (!m_uploadHeader.empty()) {
        // The newline is counted as well, so even empty lines use up the limit. Both counters grow
        // before the check, so the reset inside Close takes off exactly what was added.
        m_uploadBytes += line.size() + 1;
        g_unfinishedUploadBytes += line.size() + 1;
        if (m_uploadBytes > kMaxUploadBytes ||
            g_unfinishedUploadBytes > kMaxUnfinishedUploadBytes) {
            Close();
            return;
        }
        StoreUploadLine(m_uploadLines, line);
    } else if (RecogniseUploadHeader(line)) {
        m_uploadHeader = line;
    } else {
        CarryOut(line);
    }
}

void CInternetControlHandlerSocket::CompleteUpload() {
    const auto group = RecogniseUploadHeader(m_uploadHeader);
    // Read to its end and dropped without the code.
    if (!group || !MayUseSettings()) {
        return;
    }
    const GroupInfo& info = InfoOf(*group);
    SettingsGroup received = GroupFromBlock(m_uploadLines, info.entryCount);
    if (*group == GroupKey::AlarmState) {
        // Only the panel writes its state; an upload asks it to arm or disarm. Disarming takes
        // the code, even where the settings are open to all.
        if (received.values[0] == AlarmStateText(AlarmState::Disarmed) && !HoldsCode()) {
            m_station.DisarmAlarm("", m_peerAddress);
            return;
        }
        m_station.WriteAlarmState(received.values[0], m_peerAddress);
        return;
    }
    if (*group == GroupKey::Password && received.values[0] == kAccessCodePlaceholder) {
        // The stored code stays. While it cannot be read there is nothing to keep: written, the
        // placeholder or the factory code would take its place.
        const std::optional<SettingsGroup> stored =
            m_services.store.ReadIfReadable(GroupKey::Password);
        if (!stored) {
            log::Warning(log::Category::Net,
                         m_peerAddress + ": PASSWORD not written, its code cannot be read");
            return;
        }
        received.values[0] = stored->values[0];
    }
    m_services.store.WriteSettingsGroup(info.mixedName, received, m_peerAddress);
    m_station.ApplyGroup(*group, ChangeOrigin::Viewer);
}

bool CInternetControlHandlerSocket::HoldsCode() const {
    return m_presentedCode && m_codeEpoch == m_access.CodeEpoch();
}

bool CInternetControlHandlerSocket::MayUseSettings() {
    if (HoldsCode()) {
        return true;
    }
    m_access.Refresh();
    return m_access.Admits(m_presentedCode, m_codeEpoch, m_access.SettingsNeedCode());
}

void CInternetControlHandlerSocket::PresentCode(const std::string& code) {
    const bool right = m_access.Present(m_peerAddress, m_peerPort, "CONTROL", code);
    if (right) {
        m_presentedCode = true;
        m_codeEpoch = m_access.CodeEpoch();
    }
    SendLine(std::string(right ? kAccessAccepted : kAccessRefused));
    SendEndMark();
    // A few tries for typing errors; guessing goes on, slower, over new connections.
    if (!right && ++m_refusedCodes >= AccessGuard::kRefusalsPerConnection) {
        CloseAfterReply();
    }
}

void CInternetControlHandlerSocket::CloseAfterReply() {
    m_ending = true;
    // The socket's end closes the handler once the reply is out; a peer that does not take it
    // is cut off soon after.
    QTimer::singleShot(kReplyGrace, this, &CInternetControlHandlerSocket::Close);
    m_socket.EndAfterWriting();
}

void CInternetControlHandlerSocket::CarryOut(const std::string& line) {
    if (const auto code = ParseAccessCode(line)) {
        PresentCode(*code);
        return;
    }
    const RecognisedLine recognised = RecogniseServerLine(line);
    if (recognised.command != ServerCommand::None &&
        recognised.command != ServerCommand::GetServerState && !MayUseSettings()) {
        log::Detail(log::Category::Net, [&] {
            return m_peerAddress + ":" + std::to_string(m_peerPort) +
                   ": a command refused without the access code";
        });
        // Refused: where lines would answer, the end mark alone, so the asker is not left
        // waiting.
        if (recognised.command != ServerCommand::SetNewPlaybackTime &&
            recognised.command != ServerCommand::PressButton) {
            SendEndMark();
        }
        return;
    }
    switch (recognised.command) {
        case ServerCommand::None:
            return;
        case ServerCommand::GetServerState: {
            std::vector<std::string> report = m_station.StateReport();
            m_access.Refresh();
            // Asks the viewer for the code it will need, here or on the video ports.
            if (!HoldsCode() && (m_access.SettingsNeedCode() || m_access.VideoNeedsCode())) {
                report.emplace_back(kAccessRequired);
            }
            if (m_access.Admits(m_presentedCode, m_codeEpoch, m_access.VideoNeedsCode())) {
                const std::vector<std::string> motion = m_station.MotionLines();
                report.insert(report.end(), motion.begin(), motion.end());
            }
            SendLines(report);
            return;
        }
        case ServerCommand::SetNewPlaybackTime:
            if (auto time = ParseSetNewPlaybackTime(line)) {
                m_station.SetPlaybackTime(*time);
            }
            return;
        case ServerCommand::PressButton:
            if (auto name = ParsePressButton(line)) {
                m_station.PressButton(*name);
            }
            return;
        case ServerCommand::GetVideoCaptureSourceOCArray:
            for (const std::string& device :
                 m_services.catalogue.Identities(DeviceCategory::VideoCaptureSource)) {
                SendLine(device);
            }
            break;
        case ServerCommand::GetVideoCompressorOCArray:
            for (const std::string& device :
                 m_services.catalogue.Identities(DeviceCategory::VideoCompressor)) {
                SendLine(device);
            }
            break;
        case ServerCommand::ReadAvailableVideoCaptureSourceFile:
            SendLines(m_services.catalogue.Identities(DeviceCategory::VideoCaptureSource));
            break;
        case ServerCommand::ReadAvailableVideoCompressorFile:
            SendLines(m_services.catalogue.Identities(DeviceCategory::VideoCompressor));
            break;
        case ServerCommand::ReadAvailableAudioCaptureSourceFile:
            SendLines(m_services.catalogue.Identities(DeviceCategory::AudioCaptureSource));
            break;
        case ServerCommand::ReadAvailableAudioCompressorFile:
            SendLines(m_services.catalogue.Identities(DeviceCategory::AudioCompressor));
            break;
        case ServerCommand::ReadGroup: {
            // A group that cannot be read now is answered by the end mark alone: the defaults
            // in its place would be written back by a viewer that edits them.
            std::optional<SettingsGroup> group = m_services.store.ReadIfReadable(*recognised.group);
            if (!group) {
                break;
            }
            // The code never leaves the station.
            if (*recognised.group == GroupKey::Password && group->Count() > 0) {
                group->values[0] = kAccessCodePlaceholder;
            }
            SendLines(GroupBlockLines(*group));
            break;
        }
        case ServerCommand::GetUserHistoryFileNames: {
            std::vector<std::string> names;
            for (const auto& file : m_services.history.ListUserHistoryFiles()) {
                names.push_back(file.filename().string());
            }
            SendLines(names);
            break;
        }
        case ServerCommand::ReadFromUserHistoryFile:
            if (const auto request = ParseReadFromUserHistoryFile(line)) {
                std::vector<std::string> page;
                // Only a file directly in the history folder may be read.
                const bool opened =
                    IsPlainFileName(request->fileName) &&
                    m_services.history.ReadUserHistoryPage(
                        m_services.history.Folder() / request->fileName, request->firstLine,
                        std::min<int>(request->lineCount, kMaxReplyLines), page);
                SendLine(opened ? "TRUE" : "FALSE");
                SendLines(page);
            }
            break;
        case ServerCommand::ReadModemLineDeviceFile:
        case ServerCommand::ReadModemPlaybackDeviceFile: {
            std::vector<std::string> devices;
            ReadDeviceList(m_services.settingsFolder,
                           recognised.command == ServerCommand::ReadModemLineDeviceFile
                               ? ModemList::LineDevices
                               : ModemList::PlaybackDevices,
                           m_services.locks, devices);
            SendLines(devices);
            break;
        }
        case ServerCommand::ReadRemoteUsersFile:
            SendLines(m_station.RemoteUsers());
            break;
        case ServerCommand::ReadVideoArchiveFile:
            SendLines(m_services.archive.ListArchive());
            break;
        case ServerCommand::VideoSwap: {
            const auto [from, to] = ParseVideoSwap(line);
            m_station.SwapCameras(from, to);
            break;
        }
    }
    SendEndMark();
}

}  // namespace vyra
