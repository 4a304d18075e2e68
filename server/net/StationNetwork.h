#pragma once

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/Cameras.h"
#include "server/net/ConnectionHistory.h"
#include "server/net/ControlServer.h"
#include "server/net/HttpServer.h"
#include "server/net/LiveService.h"
#include "server/net/UnauthenticatedConnections.h"
#include "server/net/VideoStream.h"

namespace vyra {

// The clocks the access guard counts wrong codes by, and that measure how long connections
// went without the access code.
struct NetworkClocks {
    AccessGuard::Clock access = [] { return std::chrono::steady_clock::now(); };
    UnauthenticatedConnections::Clock unauthenticated = [] {
        return std::chrono::steady_clock::now();
    };
};

// The station's network service: the listeners made from the INTERNET group, the registry of
// open connections, the broadcast to every viewer and the remote users list. UI thread only,
// except the frame sending of the video fan-outs.
class StationNetwork : public QObject, public VideoConnectionEvents, public HttpConnectionEvents {
    Q_OBJECT
public:
    StationNetwork(ControlServices services, StationRequests& station,
                   std::array<std::mutex*, kCameraCount> cameraLocks, NetworkClocks clocks = {},
                   QObject* parent = nullptr);
    ~StationNetwork() override;

    // Rebuilds every listener from the group; open connections keep running. The cameras' stream
    // limits change under the sixteen camera locks.
    void RestartListeners(const SettingsGroup& internet);
    // To every control connection and every browser's event stream; any thread.
    void BroadcastToViewers(const std::string& line);
    // To every browser's event stream alone: what the control protocol has no line for.
    void TellBrowsers(const std::string& line);
    // To every control connection that may see video now (no code is needed for video, or it
    // gave the code); user-interface thread.
    void TellVideoViewers(const std::string& line);
    // The PASSWORD group changed: its rights hold from now on, and browsers log in again.
    // When the code changed or a right was switched on, every connection and stream that
    // presented a former code, or none where one is needed now, is closed.
    void RefreshAccess();
    std::vector<std::string> RemoteUsers();
    // Closes the listeners, then every connection, each list under its lock.
    void CloseAll();

    VideoFanout& Fanout(int camera) { return *m_fanouts.at(camera - 1); }
    bool IsControlListening() const { return m_controlListener != nullptr; }
    bool IsVideoListening(int camera) const { return m_videoListeners.at(camera - 1) != nullptr; }

    void VideoConnected(int camera, const std::string& peerAddress, int peerPort) override;
    void VideoDisconnected(int camera, const std::string& peerAddress, int peerPort) override;
    void HttpConnected(const std::string& peerAddress, int peerPort) override;
    void HttpDisconnected(const std::string& peerAddress, int peerPort) override;

private:
    void AcceptControl(qintptr socketDescriptor);
    void CloseUnadmitted();
    // When descriptors run short, every listener makes room from the connections without the
    // code, and the station's screen says while one refuses connections all the same.
    void Guard(StationListener& listener);
    // Each connection that comes or goes is kept in the registry (control connections) and
    // goes to the user history.
    void RegisterControl(CInternetControlHandlerSocket* handler);
    void UnregisterControl(CInternetControlHandlerSocket* handler);
    // A connection that came or went, to the connections' history and as detail. channel:
    // "CONTROL", "HTTP", "VIDEO 01".
    void NoteConnection(const std::string& address, int port, const std::string& channel,
                        bool connected);

    ControlServices m_services;
    StationRequests& m_station;
    std::array<std::mutex*, kCameraCount> m_cameraLocks;
    AccessGuard m_access;
    std::uint64_t m_revocationsApplied = 0;
    QTimer m_burstWatch;  // ends a burst of wrong codes once it is over
    ConnectionHistory m_connectionHistory;
    // Writes the counts of strangers' connections once their minute is over.
    QTimer m_connectionCounts;
    // Before the connections: it outlives them.
    UnauthenticatedConnections m_unauthenticated;

    std::mutex m_controlListLock;
    std::vector<CInternetControlHandlerSocket*> m_controlHandlers;
    std::unique_ptr<CInternetControlListeningSocket> m_controlListener;
    int m_refusingListeners = 0;

    SettingsGroup m_internet;  // as of the last restart: the HTTP site and the viewer page
    HttpConnections m_httpConnections;
    std::unique_ptr<CInternetHTTPListeningSocket> m_httpListener;

    std::array<CameraStreamLimits, kCameraCount> m_limits;
    std::array<std::unique_ptr<VideoFanout>, kCameraCount> m_fanouts;
    std::array<std::unique_ptr<CInternetVideoListeningSocket>, kCameraCount> m_videoListeners;

    LiveService m_live;
};

}  // namespace vyra
