#pragma once

#include <QObject>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/Cameras.h"
#include "server/net/ControlServer.h"
#include "server/net/HttpServer.h"
#include "server/net/LiveService.h"
#include "server/net/UnauthenticatedConnections.h"
#include "server/net/VideoStream.h"

namespace vyra {

// The station's network service: the listeners made from the INTERNET group, the registry of
// open connections, the broadcast to every viewer and the remote users list. UI thread only,
// except the frame sending of the video fan-outs.
class StationNetwork : public QObject, public VideoConnectionEvents, public HttpConnectionEvents {
    Q_OBJECT
public:
    // The clock measures how long connections went without the access code.
    StationNetwork(
        ControlServices services, StationRequests& station,
        std::array<std::mutex*, kCameraCount> cameraLocks,
        UnauthenticatedConnections::Clock clock = [] { return std::chrono::steady_clock::now(); },
        QObject* parent = nullptr);
    ~StationNetwork() override;

    // Rebuilds every listener from the group; open connections keep running. The cameras' stream
    // limits change under the sixteen camera locks.
    void RestartListeners(const SettingsGroup& internet);
    // To every control connection and every browser's event stream; any thread.
    void BroadcastToViewers(const std::string& line);
    // The PASSWORD group changed: its rights hold from now on, and browsers log in again.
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
    // When descriptors run short, every listener makes room from the connections without the
    // code, and the station's screen says while one refuses connections all the same.
    void Guard(StationListener& listener);
    // Each connection that comes or goes is kept in the registry (control connections) and
    // goes to the user history.
    void RegisterControl(CInternetControlHandlerSocket* handler);
    void UnregisterControl(CInternetControlHandlerSocket* handler);
    // camera 0: an HTTP connection.
    void LogPeerEvent(int camera, const std::string& address, int port, bool connected);
    // The user history's entry of a connection that came or went, and the same as detail.
    void NoteConnection(const std::string& address, const std::string& text);

    ControlServices m_services;
    StationRequests& m_station;
    std::array<std::mutex*, kCameraCount> m_cameraLocks;
    AccessGuard m_access;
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
