#include "server/net/VideoStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "protocol/Cameras.h"
#include "server/engine/FrameThinning.h"
#include "server/net/VideoHandlerSocket.h"

namespace vyra {
namespace {

constexpr const auto& kQualitySteps = kVideoQualitySteps;
constexpr int kStreamingSendBuffer = 256 * 1024;  // the kernel doubles it for its own use

// Rounds up to a step: 25 and below give index 0, 26 gives 1, 75 gives 2 and 76 gives 3.
// kVideoQualitySteps must therefore have at least four entries, in rising order.
std::size_t QualityStepIndex(int quality) {
    if (quality <= 25) {
        return 0;
    }
    if (quality <= 50) {
        return 1;
    }
    return quality <= 75 ? 2 : 3;
}

// The peer as dotted text; an IPv4 viewer reaching a dual-stack socket shows as plain IPv4.
bool PeerOf(int descriptor, std::string& address, int& port) {
    // Large enough for either address family; which one it is shows only after the call.
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return false;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(&peer);
        ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
        port = ntohs(ipv4->sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        // A mapped address holds the IPv4 address in the last four of its sixteen bytes, hence the
        // offset of 12.
        if (IN6_IS_ADDR_V4MAPPED(&ipv6->sin6_addr)) {
            ::inet_ntop(AF_INET, &ipv6->sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &ipv6->sin6_addr, text, sizeof text);
        }
        port = ntohs(ipv6->sin6_port);
    } else {
        return false;
    }
    address = text;
    return true;
}

}  // namespace

// Non-blocking mode is the one requirement, because frames are offered while the camera's list is
// in use and a write must not wait there. The socket options only tune the connection, so their
// results are not checked.
bool PrepareForStreaming(int descriptor) {
    // The present flags are read first so that setting O_NONBLOCK keeps the others.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
        return false;
    }
    // A frame goes out in one write; waiting to coalesce its tail only adds delay.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A fixed send buffer, well over a second of the largest pictures at the highest rate: left
    // to grow by itself, the buffer of a viewer that stopped reading swells to megabytes, holding
    // the station's memory and seconds of stale pictures, and takes new ones for many seconds.
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &kStreamingSendBuffer,
                 sizeof kStreamingSendBuffer);
    return true;
}

std::string VideoChannelName(int camera) {
    char name[16];
    std::snprintf(name, sizeof name, "VIDEO %02d", camera);
    return name;
}

int VideoQualityStep(int quality) {
    return kQualitySteps[QualityStepIndex(quality)];
}

VideoFanout::VideoFanout(int camera, std::mutex& cameraLock, const CameraStreamLimits& limits,
                         VideoConnectionEvents& events, AccessGuard* access,
                         UnauthenticatedConnections* unauthenticated)
    : m_camera(camera),
      m_cameraLock(cameraLock),
      m_limits(limits),
      m_events(events),
      m_access(access),
      m_unauthenticated(unauthenticated),
      m_planes(JpegCodec::Yuv420Bytes(kFrameWidth, kFrameHeight)),
      m_frames(JpegCodec::MaxEncodedBytes(kFrameWidth, kFrameHeight)) {}

VideoFanout::~VideoFanout() {
    // Unlike CloseAll this reports no disconnects, since the receiver of the events may itself be
    // going away.
    for (auto& connection : TakeAll()) {
        connection->Shutdown();
    }
    m_retired.clear();
}

void VideoFanout::SendFrame(const std::uint8_t* bgr, std::uint32_t frameCounter,
                            int captureFrameRate) {
    if (!bgr || !m_limits.enabled || m_connections.empty()) {
        return;
    }
    const bool codeNeeded = m_access != nullptr && m_access->VideoNeedsCode();
    const auto due = [&](const VideoConnection& connection) {
        const int rate = connection.FrameRate();
        if (rate <= 0 || (codeNeeded && !connection.PresentedCode())) {
            return false;
        }
        return IsFrameDue(frameCounter, captureFrameRate, rate);
    };
    // This frame's encodings, made on first need; the steps share one colour conversion and
    // one transform.
    std::array<SharedVideoFrame, kQualitySteps.size()> encoded;
    std::array<bool, kQualitySteps.size()> tried{};
    bool prepared = false;

    for (const auto& connection : m_connections) {
        if (!due(*connection)) {
            continue;
        }
        const std::size_t index = QualityStepIndex(connection->Quality());
        if (!tried[index]) {
            // A step is encoded for the first of its due connections that can take the frame:
            // viewers that stopped reading cost no encoding.
            if (!connection->CanTakeFrame()) {
                continue;
            }
            tried[index] = true;
            encoded[index] = Encode(bgr, kQualitySteps[index], prepared);
        }
        if (encoded[index] && connection->OfferFrame(encoded[index])) {
            ++m_framesQueued;
        }
    }
}

SharedVideoFrame VideoFanout::Encode(const std::uint8_t* bgr, int quality, bool& prepared) {
    if (!prepared) {
        prepared = m_codec.BgrToYuv420(bgr, kFrameWidth, kFrameHeight, m_planes.data()) &&
                   m_codec.PrepareYuv420(m_planes.data(), kFrameWidth, kFrameHeight);
        if (!prepared) {
            return nullptr;
        }
    }
    std::shared_ptr<VideoFrame> frame = m_frames.Take();
    const std::size_t length =
        m_codec.EncodePreparedInto(quality, frame->JpegArea(), frame->JpegCapacity());
    if (length == 0) {
        return nullptr;
    }
    ++m_encodings;
    frame->SetJpegLength(length);
    return frame;
}

void VideoFanout::Adopt(qintptr socketDescriptor) {
    const int descriptor = static_cast<int>(socketDescriptor);
    std::string address;
    int port = 0;
    if (!PeerOf(descriptor, address, port) || !PrepareForStreaming(descriptor)) {
        ::close(descriptor);
        return;
    }
    auto connection = std::make_unique<CInternetVideoHandlerSocket>(
        descriptor, address, port, m_limits, [this](VideoConnection* closing) { Close(closing); },
        CInternetVideoHandlerSocket::CodeCheck(
            [this, name = VideoChannelName(m_camera)](const std::string& peer, int peerPort,
                                                       const std::string& code) {
                if (m_access == nullptr || !m_access->Present(peer, peerPort, name, code)) {
                    return std::optional<std::uint64_t>();
                }
                return std::optional(m_access->CodeEpoch());
            }));
    VideoConnection* adopted = connection.get();
    Attach(std::move(connection));
    if (m_unauthenticated != nullptr) {
        m_unauthenticated->Add(
            adopted,
            {address, UnauthenticatedConnections::HeldWhile::VideoNeedsCode,
             [adopted] { return adopted->PresentedCode(); }, [this, adopted] { Close(adopted); }});
    }
}

void VideoFanout::Attach(std::unique_ptr<VideoConnection> connection) {
    // Copied now, because the pointer is empty once it has moved into the list.
    const std::string address = connection->PeerAddress();
    const int port = connection->PeerPort();
    {
        std::lock_guard guard(m_cameraLock);
        m_connections.push_back(std::move(connection));
    }
    // Told after the lock is released, since a listener that asks for Peers or Viewers would need
    // the same lock.
    m_events.VideoConnected(m_camera, address, port);
}

void VideoFanout::Close(VideoConnection* connection) {
    std::unique_ptr<VideoConnection> closing;
    {
        // Once out of the list the streaming thread cannot reach it any more.
        std::lock_guard guard(m_cameraLock);
        const auto found =
            std::find_if(m_connections.begin(), m_connections.end(),
                         [connection](const auto& entry) { return entry.get() == connection; });
        if (found == m_connections.end()) {
            return;
        }
        closing = std::move(*found);
        m_connections.erase(found);
    }
    if (m_unauthenticated != nullptr) {
        m_unauthenticated->Remove(connection);
    }
    closing->Shutdown();
    m_events.VideoDisconnected(m_camera, closing->PeerAddress(), closing->PeerPort());
    m_retired.push_back(std::move(closing));
    if (m_retired.size() == 1) {
        QTimer::singleShot(0, &m_reaper, [this] { m_retired.clear(); });
    }
}

std::vector<std::unique_ptr<VideoConnection>> VideoFanout::TakeAll() {
    std::vector<std::unique_ptr<VideoConnection>> taken;
    {
        std::lock_guard guard(m_cameraLock);
        taken = std::exchange(m_connections, {});
    }
    for (const auto& connection : taken) {
        if (m_unauthenticated != nullptr) {
            m_unauthenticated->Remove(connection.get());
        }
    }
    return taken;
}

void VideoFanout::CloseUnadmitted() {
    if (m_access == nullptr) {
        return;
    }
    std::vector<VideoConnection*> unadmitted;
    {
        std::lock_guard guard(m_cameraLock);
        for (const auto& connection : m_connections) {
            if (!m_access->Admits(connection->PresentedCode(), connection->CodeEpoch(),
                                  m_access->VideoNeedsCode())) {
                unadmitted.push_back(connection.get());
            }
        }
    }
    for (VideoConnection* connection : unadmitted) {
        Close(connection);
    }
}

// The connections are destroyed when the loop ends, without passing through m_retired, so this
// must not be called from within one of them. A second call finds an empty list and reports
// nothing.
void VideoFanout::CloseAll() {
    for (auto& connection : TakeAll()) {
        connection->Shutdown();
        m_events.VideoDisconnected(m_camera, connection->PeerAddress(), connection->PeerPort());
    }
}

std::vector<std::pair<std::string, int>> VideoFanout::Peers() {
    std::vector<std::pair<std::string, int>> peers;
    std::lock_guard guard(m_cameraLock);
    peers.reserve(m_connections.size());
    for (const auto& connection : m_connections) {
        peers.emplace_back(connection->PeerAddress(), connection->PeerPort());
    }
    return peers;
}

std::vector<VideoViewerState> VideoFanout::Viewers() {
    std::vector<VideoViewerState> viewers;
    std::lock_guard guard(m_cameraLock);
    viewers.reserve(m_connections.size());
    for (const auto& connection : m_connections) {
        // Rate and quality are the viewer's current settings, not the rate it really receives or
        // the step its pictures are encoded at.
        viewers.push_back({connection->PeerAddress(), connection->PeerPort(),
                           connection->FrameRate(), connection->Quality(),
                           connection->LinesRead()});
    }
    return viewers;
}

// Connections belong to the fan-out, so a listener can be closed or replaced without ending them;
// the fan-out must outlive the listener.
CInternetVideoListeningSocket::CInternetVideoListeningSocket(VideoFanout& fanout, QObject* parent)
    : StationListener(parent), m_fanout(fanout) {}

void CInternetVideoListeningSocket::Take(qintptr socketDescriptor) {
    m_fanout.Adopt(socketDescriptor);
}

}  // namespace vyra
