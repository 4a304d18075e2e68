/*
 * Opens and closes the station's listeners, hands their connections to the parts that serve them
 * and keeps the access rules and connection history common to all. RestartListeners applies new
 * settings; RefreshAccess applies changed codes and closes connections that are no longer
 * admitted. Control handlers sit in a list under m_controlListLock, because lines may be sent to
 * them from other threads, while browser events must go out on the UI thread. Connections of all
 * kinds report their coming and going through NoteConnection.
 */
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

// How often a burst of wrong codes is looked at to see whether it is over.
constexpr std::chrono::seconds kBurstWatchPeriod{10};

// The pattern must take the port first and then, if it wants it, the camera, both as int; an
// argument it does not use is ignored. Longer text is cut at 95 characters.
std::string Formatted(const char* pattern, int port, int camera = 0) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, port, camera);
    return text;
}

// How soon after its minute a count of strangers' connections is written, at the latest.
constexpr std::chrono::seconds kConnectionCountsPeriod{5};

// The status of entry 0 switches the whole group, so an entry counts as on only when both are
// enabled.
bool SwitchedOn(const SettingsGroup& internet, int entry) {
    return internet.statuses[0] == kStatusEnabled && internet.statuses[entry] == kStatusEnabled;
}

// Keeps a listener that listens on the port already, so that the connections waiting in its
// queue are not reset by a new socket; otherwise replaces it, or closes it when switched off.
template <typename Listener, typename Make>
void Relisten(std::unique_ptr<Listener>& listener, bool on, int port, Make make) {
    // Port 0 or less never matches, so such a setting goes on to replace the listener.
    if (on && listener && listener->isListening() && port > 0 && listener->serverPort() == port) {
        return;
    }
    // The old socket has to be gone before the new one listens, since both may want the same port.
    listener.reset();
    if (!on) {
        return;
    }
    listener = make();
    if (!listener->ListenOn(static_cast<quint16>(port))) {
        // Left empty after a failure, so the next call starts with a new listener.
        listener.reset();
    }
}

}  // namespace

StationNetwork::StationNetwork(ControlServices services, StationRequests& station,
                               std::array<std::mutex*, kCameraCount> cameraLocks, NetworkClocks clocks,
                               QObject* parent)
    : QObject(parent),
      m_services(services),
      m_station(station),
      m_cameraLocks(cameraLocks),
      m_access(m_services.store, m_services.history, m_services.events, std::move(clocks.access)),
      m_connectionHistory(m_services.history),
      m_unauthenticated(m_access, std::move(clocks.unauthenticated)),
      m_httpConnections(
          [this] {
              // Reads m_internet when it is called, not now, so a call after RestartListeners gets
              // the new host name and port.
              return HttpSite{m_services.programFolder,
                              m_internet.values.at(InternetEntries::kHostName),
                              ToInteger(m_internet.values.at(InternetEntries::kHttpPort))};
          },
          *this),
      m_live(station, m_access, m_services.eventIndex, m_limits,
             [this](int camera) -> VideoFanout& { return *m_fanouts.at(camera - 1); }) {
    // Every right code goes through the guard, whichever port it came to.
    m_access.SetCodeAccepted(
        [this](const std::string& peerAddress) { m_connectionHistory.CodeAccepted(peerAddress); });
    // m_live already holds a lambda that dereferences these fan-outs, so they must all be made
    // before a request can reach it.
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        m_fanouts[camera - 1] =
            std::make_unique<VideoFanout>(camera, *m_cameraLocks[camera - 1], m_limits[camera - 1],
                                          *this, &m_access, &m_unauthenticated);
    }
    m_httpConnections.SetLiveRoutes(&m_live);
    // Revocations up to here count as applied; RefreshAccess acts only when the count has moved
    // on.
    m_revocationsApplied = m_access.Revocations();
    connect(&m_burstWatch, &QTimer::timeout, this, [this] { m_access.Tick(); });
    m_burstWatch.start(kBurstWatchPeriod);
    // Runs only while counts are waiting: NoteConnection starts it, and it stops itself once a
    // flush leaves none.
    connect(&m_connectionCounts, &QTimer::timeout, this, [this] {
        m_connectionHistory.Flush();
        if (!m_connectionHistory.CountsPending()) {
            m_connectionCounts.stop();
        }
    });
    m_httpConnections.SetUnauthenticated(&m_unauthenticated);
}

StationNetwork::~StationNetwork() {
    // Done here, while the members still stand, because connections that close may report back to
    // this object.
    CloseAll();
}

void StationNetwork::RefreshAccess() {
    m_access.Refresh();
    m_connectionHistory.ForgetCodes();
    // Sessions end at every refresh, whereas connections are closed only if the revocation count
    // has changed.
    m_live.EndSessions();
    // Counted rather than seen here: a code presented meanwhile may have read the change first.
    if (m_access.Revocations() != m_revocationsApplied) {
        m_revocationsApplied = m_access.Revocations();
        CloseUnadmitted();
    }
}

void StationNetwork::CloseUnadmitted() {
    std::vector<CInternetControlHandlerSocket*> handlers;
    {
        std::lock_guard guard(m_controlListLock);
        // Works on a copy, because closing a handler can lead to UnregisterControl, which takes
        // this lock and erases from the list. The copied pointers stay valid meanwhile, as
        // handlers are deleted through deleteLater.
        handlers = m_controlHandlers;
    }
    // A control connection is where a viewer learns which code it needs, for the video ports
    // too.
    const bool controlNeedsCode = m_access.SettingsNeedCode() || m_access.VideoNeedsCode();
    for (CInternetControlHandlerSocket* handler : handlers) {
        // Judged by the code presented and the epoch it belongs to, so a connection that needs no
        // code under the present settings can stay.
        if (!m_access.Admits(handler->PresentedCode(), handler->CodeEpoch(), controlNeedsCode)) {
            handler->Close();
        }
    }
    for (auto& fanout : m_fanouts) {
        fanout->CloseUnadmitted();
    }
}

void StationNetwork::RestartListeners(const SettingsGroup& internet) {
    // Stored first, since the HTTP site lambda reads its host name and port from here.
    m_internet = internet;
    m_access.Refresh();
    {
        // The frame senders read the camera switches and limits while they change.
        std::array<std::unique_lock<std::mutex>, kCameraCount> cameraLocks;
        // All locks are held together, so no sender sees some cameras with new limits and others
        // with old ones. They are taken in camera order; code that takes several must keep that
        // order or risk a deadlock.
        for (int camera = 1; camera <= kCameraCount; ++camera) {
            cameraLocks[camera - 1] = std::unique_lock(*m_cameraLocks[camera - 1]);
        }
        for (int camera = 1; camera <= kCameraCount; ++camera) {
            CameraStreamLimits& limits = m_limits[camera - 1];
            // The camera's own switch alone; the group's switch is applied to the listeners below.
            limits.enabled =
                internet.statuses[InternetEntries::VideoPort(camera)] == kStatusEnabled;
            limits.highestFrameRate =
                ToInteger(internet.values[InternetEntries::FrameRate(camera)]);
            limits.highestQuality = ToInteger(internet.values[InternetEntries::Quality(camera)]);
        }
    }
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        const int portEntry = InternetEntries::VideoPort(camera);
        // Relisten calls the lambda before it returns, so capturing the loop's variables by
        // reference is sound.
        Relisten(m_videoListeners[camera - 1], SwitchedOn(internet, portEntry),
                 ToInteger(internet.values[portEntry]), [&] {
                     auto listener =
                         std::make_unique<CInternetVideoListeningSocket>(*m_fanouts[camera - 1]);
                     // Set up before Relisten calls ListenOn, so the callbacks are in place for
                     // the first connection.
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
                 // Each new listener needs its own connection to the slot; a listener that was
                 // kept still has the one it got when made.
                 connect(listener.get(), &CInternetControlListeningSocket::Accepted, this,
                         &StationNetwork::AcceptControl);
                 Guard(*listener);
                 return listener;
             });

    std::vector<std::string> videoPorts;
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        // Ports go in for switched-off cameras too, so that index 0 stays camera 1 and so on.
        videoPorts.push_back(internet.values[InternetEntries::VideoPort(camera)]);
    }
    WriteViewerPage(m_services.programFolder / kViewerPageName,
                    internet.values[InternetEntries::kHostName],
                    internet.values[InternetEntries::kControlPort], videoPorts,
                    m_services.locks.Of(LockId::ViewerPage));
    // Shares the viewer page's lock, so writing either page keeps the other waiting.
    WriteLivePage(m_services.programFolder / kLivePageName,
                  m_services.locks.Of(LockId::ViewerPage));
}

void StationNetwork::AcceptControl(qintptr socketDescriptor) {
    auto* handler =
        new CInternetControlHandlerSocket(socketDescriptor, m_services, m_station, m_access, this);
    if (!handler->IsOpen()) {
        // Nothing is connected or registered yet, so the handler can be deleted on the spot.
        delete handler;
        return;
    }
    // Connected before the handler is registered, so that no close after that goes unnoticed.
    connect(handler, &CInternetControlHandlerSocket::Closed, this,
            [this](CInternetControlHandlerSocket* closed) {
                // Taken out first, because the entry's lambdas hold the bare handler pointer. The
                // deletion is put off, since the signal comes from the handler itself.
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
        // Counts refusing listeners across all ports, so each must report only changes. If two
        // refuse, the count goes to 1 and raises the notice, then to 2 in silence; when one
        // recovers it falls to 1 without a new notice, and at 0 the notice is cleared.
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
    // Noted under the list's lock, so the history sees connections in the list's order.
    // NoteConnection must therefore never take that lock itself.
    NoteConnection(handler->PeerAddress(), handler->PeerPort(), "CONTROL", true);
}

void StationNetwork::UnregisterControl(CInternetControlHandlerSocket* handler) {
    std::lock_guard guard(m_controlListLock);
    const auto found = std::find(m_controlHandlers.begin(), m_controlHandlers.end(), handler);
    // A handler no longer in the list is not noted as disconnected a second time.
    if (found == m_controlHandlers.end()) {
        return;
    }
    m_controlHandlers.erase(found);
    NoteConnection(handler->PeerAddress(), handler->PeerPort(), "CONTROL", false);
}

void StationNetwork::NoteConnection(const std::string& address, int port,
                                    const std::string& channel, bool connected) {
    if (connected) {
        m_connectionHistory.Connected(address, port, channel);
    } else {
        m_connectionHistory.Disconnected(address, port, channel);
    }
    // A running timer is left alone: starting it again at every connection would put the flush off
    // for as long as they keep coming.
    if (!m_connectionCounts.isActive() && m_connectionHistory.CountsPending()) {
        m_connectionCounts.start(kConnectionCountsPeriod);
    }
    log::Detail(log::Category::Net, [&] {
        return address + ": PORT " + std::to_string(port) + " " + channel +
               (connected ? " CONNECTED" : " DISCONNECTED");
    });
}

void StationNetwork::HttpConnected(const std::string& peerAddress, int peerPort) {
    NoteConnection(peerAddress, peerPort, "HTTP", true);
}

void StationNetwork::HttpDisconnected(const std::string& peerAddress, int peerPort) {
    NoteConnection(peerAddress, peerPort, "HTTP", false);
}

void StationNetwork::VideoConnected(int camera, const std::string& peerAddress, int peerPort) {
    NoteConnection(peerAddress, peerPort, VideoChannelName(camera), true);
}

void StationNetwork::VideoDisconnected(int camera, const std::string& peerAddress, int peerPort) {
    NoteConnection(peerAddress, peerPort, VideoChannelName(camera), false);
}

void StationNetwork::BroadcastToViewers(const std::string& line) {
    {
        std::lock_guard guard(m_controlListLock);
        // The lock keeps handlers from leaving the list during the loop, so SendLine must not come
        // back to UnregisterControl on this thread.
        for (CInternetControlHandlerSocket* handler : m_controlHandlers) {
            handler->SendLine(line);
        }
    }
    // The event streams belong to the UI thread.
    if (QThread::currentThread() == thread()) {
        m_httpConnections.SendEvent(line);
    } else {
        // The line is copied into the lambda, which runs after this call has returned.
        QMetaObject::invokeMethod(
            this, [this, line] { m_httpConnections.SendEvent(line); }, Qt::QueuedConnection);
    }
}

void StationNetwork::TellVideoViewers(const std::string& line) {
    std::lock_guard guard(m_controlListLock);
    for (CInternetControlHandlerSocket* handler : m_controlHandlers) {
        // Measured by the video rule rather than the control one: a viewer whose code does not
        // open the video ports is passed over.
        if (m_access.Admits(handler->PresentedCode(), handler->CodeEpoch(),
                            m_access.VideoNeedsCode())) {
            handler->SendLine(line);
        }
    }
}

void StationNetwork::TellBrowsers(const std::string& line) {
    // Does not change threads as BroadcastToViewers does, so it has to be called on the UI thread.
    m_httpConnections.SendEvent(line);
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
            // Port 51000 on camera 3 adds "_51000 VIDEO 03" to the address.
            lines.push_back(address + Formatted("_%d VIDEO %02d", port, camera));
        }
    }
    return lines;
}

void StationNetwork::CloseAll() {
    // The listeners go first, so no new connection arrives while the present ones are being
    // closed.
    m_controlListener.reset();
    m_httpListener.reset();
    for (auto& listener : m_videoListeners) {
        listener.reset();
    }
    std::vector<CInternetControlHandlerSocket*> handlers;
    {
        std::lock_guard guard(m_controlListLock);
        // A copy for the same reason as in CloseUnadmitted.
        handlers = m_controlHandlers;
    }
    for (CInternetControlHandlerSocket* handler : handlers) {
        handler->Close();
    }
    m_httpConnections.CloseAll();
    for (auto& fanout : m_fanouts) {
        fanout->CloseAll();
    }
    // Stopped only now, because the disconnections above can start the timer again through
    // NoteConnection. The flush comes last so that it includes them.
    m_connectionCounts.stop();
    m_connectionHistory.Flush(true);
}

}  // namespace vyra
