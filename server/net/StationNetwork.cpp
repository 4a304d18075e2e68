#include "server/net/StationNetwork.h"

#include <cstdio>

#include "protocol/Tokens.h"

namespace vyra {
namespace {

constexpr int kPortEntry = 2;        // + camera: the camera's video port and switch
constexpr int kFrameRateEntry = 18;  // + camera: highest frame rate
constexpr int kQualityEntry = 34;    // + camera: highest quality

std::string Formatted(const char* pattern, int port, int camera = 0) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, port, camera);
    return text;
}

bool SwitchedOn(const SettingsGroup& internet, int entry) {
    return internet.statuses[0] == kStatusEnabled && internet.statuses[entry] == kStatusEnabled;
}

}  // namespace

StationNetwork::StationNetwork(ControlServices services, MainWindowLink& window,
                               std::array<std::mutex*, kVideoPorts> cameraLocks, QObject* parent)
    : QObject(parent), m_services(services), m_window(window), m_cameraLocks(cameraLocks) {
    for (int camera = 1; camera <= kVideoPorts; ++camera) {
        m_fanouts[camera - 1] = std::make_unique<VideoFanout>(camera, *m_cameraLocks[camera - 1],
                                                              m_limits[camera - 1], *this);
    }
}

StationNetwork::~StationNetwork() {
    CloseAll();
}

void StationNetwork::RestartListeners(const SettingsGroup& internet) {
    for (int camera = 1; camera <= kVideoPorts; ++camera) {
        CameraStreamLimits& limits = m_limits[camera - 1];
        limits.enabled = internet.statuses[kPortEntry + camera] == kStatusEnabled;
        limits.highestFrameRate = ToInteger(internet.values[kFrameRateEntry + camera]);
        limits.highestQuality = ToInteger(internet.values[kQualityEntry + camera]);

        auto& listener = m_videoListeners[camera - 1];
        listener.reset();
        if (SwitchedOn(internet, kPortEntry + camera)) {
            listener = std::make_unique<CInternetVideoListeningSocket>(*m_fanouts[camera - 1]);
            if (!listener->ListenOn(
                    static_cast<quint16>(ToInteger(internet.values[kPortEntry + camera])))) {
                listener.reset();
            }
        }
    }

    m_controlListener.reset();
    if (SwitchedOn(internet, 2)) {
        m_controlListener = std::make_unique<CInternetControlListeningSocket>();
        connect(m_controlListener.get(), &CInternetControlListeningSocket::Accepted, this,
                &StationNetwork::AcceptControl);
        if (!m_controlListener->listen(QHostAddress::Any,
                                       static_cast<quint16>(ToInteger(internet.values[2])))) {
            m_controlListener.reset();
        }
    }
}

void StationNetwork::AcceptControl(qintptr socketDescriptor) {
    auto* handler = new CInternetControlHandlerSocket(socketDescriptor, m_services, m_window, this);
    if (!handler->IsOpen()) {
        delete handler;
        return;
    }
    connect(handler, &CInternetControlHandlerSocket::Closed, this,
            [this](CInternetControlHandlerSocket* closed) {
                m_window.SendMessage(WM_CONTROL_DISCONNECTED, reinterpret_cast<WPARAM>(closed));
                closed->deleteLater();
            });
    m_window.SendMessage(WM_CONTROL_CONNECTED, reinterpret_cast<WPARAM>(handler));
}

void StationNetwork::RegisterControl(CInternetControlHandlerSocket* handler) {
    std::lock_guard guard(m_controlListLock);
    m_controlHandlers.push_back(handler);
    m_services.history.AppendUserHistory(
        handler->PeerAddress(), "INTERNET",
        Formatted("PORT %d CONTROL CONNECTED", handler->PeerPort()));
}

void StationNetwork::UnregisterControl(CInternetControlHandlerSocket* handler) {
    std::lock_guard guard(m_controlListLock);
    const auto found = std::find(m_controlHandlers.begin(), m_controlHandlers.end(), handler);
    if (found == m_controlHandlers.end()) {
        return;
    }
    m_controlHandlers.erase(found);
    m_services.history.AppendUserHistory(
        handler->PeerAddress(), "INTERNET",
        Formatted("PORT %d CONTROL DISCONNECTED", handler->PeerPort()));
}

void StationNetwork::LogVideoEvent(int camera, const std::string& peerAddress, int peerPort,
                                   bool connected) {
    m_services.history.AppendUserHistory(
        peerAddress, "INTERNET",
        Formatted(connected ? "PORT %d VIDEO %02d CONNECTED" : "PORT %d VIDEO %02d DISCONNECTED",
                  peerPort, camera));
}

void StationNetwork::VideoConnected(int camera, const std::string& peerAddress, int peerPort) {
    PeerEvent event{camera, peerAddress, peerPort};
    m_window.SendMessage(WM_VIDEO_CONNECTED, reinterpret_cast<WPARAM>(&event));
}

void StationNetwork::VideoDisconnected(int camera, const std::string& peerAddress, int peerPort) {
    PeerEvent event{camera, peerAddress, peerPort};
    m_window.SendMessage(WM_VIDEO_DISCONNECTED, reinterpret_cast<WPARAM>(&event));
}

void StationNetwork::BroadcastToViewers(const std::string& line) {
    std::lock_guard guard(m_controlListLock);
    for (CInternetControlHandlerSocket* handler : m_controlHandlers) {
        handler->SendLine(line);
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
    for (int camera = 1; camera <= kVideoPorts; ++camera) {
        for (const auto& [address, port] : m_fanouts[camera - 1]->Peers()) {
            lines.push_back(address + Formatted("_%d VIDEO %02d", port, camera));
        }
    }
    return lines;
}

void StationNetwork::CloseAll() {
    m_controlListener.reset();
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
    for (auto& fanout : m_fanouts) {
        fanout->CloseAll();
    }
}

}  // namespace vyra
