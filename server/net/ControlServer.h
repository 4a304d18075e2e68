#pragma once

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/DeviceCatalogue.h"
#include "protocol/LineFramer.h"
#include "server/api/StationRequests.h"
#include "server/engine/VideoArchive.h"
#include "server/events/EventIndex.h"
#include "server/events/StationEvents.h"
#include "server/net/AccessGuard.h"
#include "server/net/Listening.h"
#include "server/settings/SettingsStore.h"

namespace vyra {

// What a control connection reads and writes besides the main window.
struct ControlServices {
    SettingsStore& store;
    UserHistory& history;
    ProcessLocks& locks;
    const DeviceCatalogue& catalogue;
    VideoArchive& archive;
    std::filesystem::path settingsFolder;
    std::filesystem::path programFolder;
    StationEvents& events;
    // The cameras' and the station's events, for the browsers' lists and snapshots.
    EventIndex& eventIndex;
};

// At most this many lines go into one reply.
inline constexpr std::size_t kMaxReplyLines = 511;
// A viewer that does not read its replies is cut off before its output grows past this.
inline constexpr qint64 kMaxUnsentControlBytes = 4 * 1024 * 1024;

// One viewer's control connection: cuts the byte stream into lines, carries out each command
// against the station and the settings, and sends the replies. Lives on the UI thread.
class CInternetControlHandlerSocket : public QObject {
    Q_OBJECT
public:
    CInternetControlHandlerSocket(qintptr socketDescriptor, ControlServices& services,
                                  StationRequests& station, AccessGuard& access,
                                  QObject* parent = nullptr);
    ~CInternetControlHandlerSocket() override;

    bool IsOpen() const;
    const std::string& PeerAddress() const { return m_peerAddress; }
    int PeerPort() const { return m_peerPort; }
    // The right access code came on this connection, and which code that was, as the access
    // guard counts its changes.
    bool PresentedCode() const { return m_presentedCode; }
    std::uint64_t CodeEpoch() const { return m_codeEpoch; }
    // One line and its LF, as it is, in order with the replies.
    void SendLine(const std::string& line);
    // Shuts the connection down; the handler then removes itself.
    void Close();

signals:
    void Closed(CInternetControlHandlerSocket* handler);

private:
    void OnReceive();
    void OnLine(const std::string& line);
    void CarryOut(const std::string& line);
    void PresentCode(const std::string& code);
    // Whether the settings and everything but the state report are open to this connection.
    bool MayUseSettings();
    // The code it presented is the code now.
    bool HoldsCode() const;
    // Once the reply went out; nothing more is read.
    void CloseAfterReply();
    void CompleteUpload();
    void ResetUpload();
    void SendEndMark();
    void SendLines(const std::vector<std::string>& lines);

    QTcpSocket m_socket;
    ControlServices& m_services;
    StationRequests& m_station;
    AccessGuard& m_access;
    bool m_presentedCode = false;  // the right code, for as long as the connection lasts
    std::uint64_t m_codeEpoch = 0;
    int m_refusedCodes = 0;
    LineFramer m_framer;
    std::string m_peerAddress;
    int m_peerPort = 0;
    std::string m_uploadHeader;
    std::vector<std::string> m_uploadLines;
    std::size_t m_uploadBytes = 0;  // of the upload's lines so far
    bool m_closing = false;
    bool m_ending = false;  // the last reply is going out
};

// The control port: every accepted connection becomes a handler.
class CInternetControlListeningSocket : public StationListener {
    Q_OBJECT
public:
    explicit CInternetControlListeningSocket(QObject* parent = nullptr) : StationListener(parent) {}

signals:
    void Accepted(qintptr socketDescriptor);

protected:
    void Take(qintptr socketDescriptor) override { emit Accepted(socketDescriptor); }
};

}  // namespace vyra
