#include "server/net/StationNetwork.h"

#include <QThread>

#include <cstdio>

#include "platform/log/Log.h"
#include "protocol/GroupEntries.h"
#include "protocol/Tokens.h"
#include "server/net/LivePage.h"
#include "server/net/LiveRequests.h"
#include "server/net/ViewerPage.h"

namespace vyra {
namespace {

std::string Formatted(const char* pattern, int port, int camera = 0) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, port, camera);
    return text;
}

bool SwitchedOn(const SettingsGroup& internet, int entry) {
    return internet.statuses[0] == kStatusEnabled && internet.statuses[entry] == kStatusEnabled;
}

// Keeps a listener that listens on the port already, so that the connections waiting in its
// queue are not reset by a new socket; otherwise replaces it, or closes it when switched off.
template <typename Listener, typename Make>
void Relisten(std::unique_ptr<Listener>& listener, bool on, int port, Make make) {
    if (on && listener && listener->isListening() && port > 0 && listener->serverPort() == port) {
        return;
    }
    listener.reset();
    if (!on) {
        return;
    }
    listener = make();
    if (!listener->ListenOn(static_cast<quint16>(port))) {
        listener.reset();
    }
}

}  // namespace

StationNetwork::StationNetwork(ControlServices services, StationRequests& station,
                               std::array<std::mutex*, kCameraCount> cameraLocks,
                               UnauthenticatedConnections::Clock clock, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_station(station),
      m_cameraLocks(cameraLocks),
      m_access(m_services.store, m_services.history),
      m_unauthenticated(m_access, std::move(clock)),
      m_httpConnections(
          [this] {
              return HttpSite{m_services.programFolder,
                              m_internet.values.at(InternetEntries::kHostName),
                              ToInteger(m_internet.values.at(InternetEntries::kHttpPort))};
          },
          *this),
      m_live(station, m_access, m_limits,
             [this](int camera) -> VideoFanout& { return *m_fanouts.at(camera - 1); }) {
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        m_fanouts[camera - 1] =
            std::make_unique<VideoFanout>(camera, *m_cameraLocks[camera - 1], m_limits[camera - 1],
                                          *this, &m_access, &m_unauthenticated);
    }
    m_httpConnections.SetLiveRoutes(&m_live);
    m_httpConnections.SetUnauthenticated(&m_unauthenticated);
}

StationNetwork::~StationNetwork() {
    CloseAll();
}

void StationNetwork::RefreshAccess() {
    m_access.Refresh();
    m_live.EndSessions();
}

void StationNetwork::RestartListeners(const SettingsGroup& internet) {
    m_internet = internet;
    m_access.Refresh();
    {
        // The frame senders read the camera switches and limits while they change.
        std::array<std::unique_lock<std::mutex>, kCameraCount> cameraLocks;
        for (int camera = 1; camera <= kCameraCount; ++camera) {
            cameraLocks[camera - 1] = std::unique_lock(*m_cameraLocks[camera - 1]);
        }
        for (int camera = 1; camera <= kCameraCount; ++camera) {
            CameraStreamLimits& limits = m_limits[camera - 1];
            limits.enabled =
                internet.statuses[InternetEntries::VideoPort(camera)] == kStatusEnabled;
            limits.highestFrameRate =
                ToInteger(internet.values[InternetEntries::FrameRate(camera)]);
            limits.highestQuality = ToInteger(internet.values[InternetEntries::Quality(camera)]);
        }
    }
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        const int portEntry = InternetEntries::VideoPort(camera);
        Relisten(m_videoListeners[camera - 1], SwitchedOn(internet, portEntry),
                 ToInteger(internet.values[portEntry]), [&] {
                     auto listener =
                         std::make_unique<CInternetVideoListeningSocket>(*m_fanouts[camera - 1]);
                     Guard(*listener);
                     return listener;
                 });
    }
    Relisten(m_httpListener, SwitchedOn(internet, InternetEntries::kHttpPort),
             ToInteger(internet.values[InternetEntries::kHttpPort]), [&] {
                 auto listener = std::make_unique<CInternetHTTPListeningSocket>(m_httpConnections);
                 Guard(*listener);
                 return listener;
             });
    Relisten(m_controlListener, SwitchedOn(internet, InternetEntries::kControlPort),
             ToInteger(internet.values[InternetEntries::kControlPort]), [&] {
                 auto listener = std::make_unique<CInternetControlListeningSocket>();
                 connect(listener.get(), &CInternetControlListeningSocket::Accepted, this,
                         &StationNetwork::AcceptControl);
                 Guard(*listener);
                 return listener;
             });

    std::vector<std::string> videoPorts;
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        videoPorts.push_back(internet.values[InternetEntries::VideoPort(camera)]);
    }
    WriteViewerPage(m_services.programFolder / kViewerPageName,
                    internet.values[InternetEntries::kHostName],
                    internet.values[InternetEntries::kControlPort], videoPorts,
                    m_services.locks.Of(LockId::ViewerPage));
    WriteLivePage(m_services.programFolder / kLivePageName,
                  m_services.locks.Of(LockId::ViewerPage));
}

void StationNetwork::AcceptControl(qintptr socketDescriptor) {
    auto* handler =
        new CInternetControlHandlerSocket(socketDescriptor, m_services, m_station, m_access, this);
    if (!handler->IsOpen()) {
        delete handler;
        return;
    }
    connect(handler, &CInternetControlHandlerSocket::Closed, this,
            [this](CInternetControlHandlerSocket* closed) {
                m_unauthenticated.Remove(closed);
                UnregisterControl(closed);
                closed->deleteLater();
            });
    RegisterControl(handler);
    m_unauthenticated.Add(
        handler, {handler->PeerAddress(), UnauthenticatedConnections::HeldWhile::BothNeedCode,
                  [handler] { return handler->PresentedCode(); }, [handler] { handler->Close(); }});
}

void StationNetwork::Guard(StationListener& listener) {
    listener.SetMakeRoom(
        [this] { return m_unauthenticated.CloseOldest(kUnauthenticatedShedBatch); });
    listener.SetRefusing([this](bool refusing) {
        m_refusingListeners += refusing ? 1 : -1;
        if (m_refusingListeners == 0) {
            m_services.events.Clear(NoticeId::ConnectionsRefused);
        } else if (refusing && m_refusingListeners == 1) {
            const std::string text = "CONNECTIONS REFUSED: NO DESCRIPTORS LEFT FOR VIEWERS";
            m_services.events.Show(NoticeId::ConnectionsRefused, text);
            m_services.events.Raise({"CONNECTIONS REFUSED", 0, text, {}});
        }
    });
}

void StationNetwork::RegisterControl(CInternetControlHandlerSocket* handler) {
    std::lock_guard guard(m_controlListLock);
    m_controlHandlers.push_back(handler);
    NoteConnection(handler->PeerAddress(),
                   Formatted("PORT %d CONTROL CONNECTED", handler->PeerPort()));
}

void StationNetwork::UnregisterControl(CInternetControlHandlerSocket* handler) {
    std::lock_guard guard(m_controlListLock);
    const auto found = std::find(m_controlHandlers.begin(), m_controlHandlers.end(), handler);
    if (found == m_controlHandlers.end()) {
        return;
    }
    m_controlHandlers.erase(found);
    NoteConnection(handler->PeerAddress(),
                   Formatted("PORT %d CONTROL DISCONNECTED", handler->PeerPort()));
}

void StationNetwork::LogPeerEvent(int camera, const std::string& address, int port,
                                  bool connected) {
    const char* pattern =
        camera == 0
            ? (connected ? "PORT %d HTTP CONNECTED" : "PORT %d HTTP DISCONNECTED")
            : (connected ? "PORT %d VIDEO %02d CONNECTED" : "PORT %d VIDEO %02d DISCONNECTED");
    NoteConnection(address, Formatted(pattern, port, camera));
}

void StationNetwork::NoteConnection(const std::string& address, const std::string& text) {
    m_services.history.AppendUserHistory(address, "INTERNET", text);
    log::Detail(log::Category::Net, [&] { return address + ": " + text; });
}

void StationNetwork::HttpConnected(const std::string& peerAddress, int peerPort) {
    LogPeerEvent(0, peerAddress, peerPort, true);
}

void StationNetwork::HttpDisconnected(const std::string& peerAddress, int peerPort) {
    LogPeerEvent(0, peerAddress, peerPort, false);
}

void StationNetwork::VideoConnected(int camera, const std::string& peerAddress, int peerPort) {
    LogPeerEvent(camera, peerAddress, peerPort, true);
}

void StationNetwork::VideoDisconnected(int camera, const std::string& peerAddress, int peerPort) {
    LogPeerEvent(camera, peerAddress, peerPort, false);
}

void StationNetwork::BroadcastToViewers(const std::string& line) {
    {
        std::lock_guard guard(m_controlListLock);
        for (CInternetControlHandlerSocket* handler : m_controlHandlers) {
            handler->SendLine(line);
        }
    }
    // The event streams belong to the UI thread.
    if (QThread::currentThread() == thread()) {
        m_httpConnections.SendEvent(line);
    } else {
        QMetaObject::invokeMethod(
            this, [this, line] { m_httpConnections.SendEvent(line); }, Qt::QueuedConnection);
    }
}

std::vector<std::string> StationNetwork::RemoteUsers() {
    std::vector<std::string> lines;
    {
        std::lock_guard guard(m_controlListLock);
        for (CInternetControlHandlerSocket* handler : m_controlHandlers) {
            lines.push_back(handler->PeerAddress() + "_" + std::to_string(handler->PeerPort()) +
                            " CONTROL");
        }
    }
    for (const auto& [address, port] : m_httpConnections.Peers()) {
        lines.push_back(address + "_" + std::to_string(port) + " HTTP");
    }
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        for (const auto& [address, port] : m_fanouts[camera - 1]->Peers()) {
            lines.push_back(address + Formatted("_%d VIDEO %02d", port, camera));
        }
    }
    return lines;
}

void StationNetwork::CloseAll() {
    m_controlListener.reset();
    m_httpListener.reset();
    for (auto& listener : m_videoListeners) {
        listener.reset();
    }
    std::vector<CInternetControlHandlerSocket*> handlers;
    {
        std::lock_guard guard(m_controlListLock);
        handlers = m_controlHandlers;
    }
    for (CInternetControlHandlerSocket* handler : handlers) {
        handler->Close();
    }
    m_httpConnections.CloseAll();
    for (auto& fanout : m_fanouts) {
        fanout->CloseAll();
    }
}

}  // namespace vyra
