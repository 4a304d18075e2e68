#pragma once

#include <QObject>
#include <QTcpServer>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/jpeg/JpegCodec.h"
#include "server/net/AccessGuard.h"
#include "server/net/Listening.h"
#include "server/net/UnauthenticatedConnections.h"
#include "server/net/VideoConnection.h"
#include "server/net/VideoFrame.h"

namespace vyra {

class VideoConnection;

// Per camera limits from the INTERNET group, re-read at every listener restart; read by the
// streaming thread.
struct CameraStreamLimits {
    std::atomic<bool> enabled{true};       // entry 2+camera status exactly "ENABLED"
    std::atomic<int> highestFrameRate{1};  // value of entry 18+camera read as integer
    std::atomic<int> highestQuality{25};   // value of entry 34+camera read as integer
};

// What the main window hears of connections (history entries, remote users); called on the UI
// thread.
class VideoConnectionEvents {
public:
    virtual ~VideoConnectionEvents() = default;
    virtual void VideoConnected(int camera, const std::string& peerAddress, int peerPort) = 0;
    virtual void VideoDisconnected(int camera, const std::string& peerAddress, int peerPort) = 0;
};

// "VIDEO 03": how history lines and access codes name a camera's connections.
std::string VideoChannelName(int camera);

// One connection as the viewer last set it up.
struct VideoViewerState {
    std::string peerAddress;
    int peerPort = 0;
    int frameRate = 0;
    int quality = 0;
    std::uint64_t linesRead = 0;  // complete command lines, understood or not
};

// Makes an accepted descriptor ready for streaming: non-blocking, no delay for a frame's tail.
bool PrepareForStreaming(int descriptor);

// The JPEG qualities the fan-out encodes at; a viewer's quality is rounded up to one of them.
inline constexpr std::array<int, 4> kVideoQualitySteps = {25, 50, 75, 100};
int VideoQualityStep(int quality);

// One camera's video connections and its frame sending. Connections are added, closed and
// listed on the UI thread; frames come from the camera's streaming thread.
class VideoFanout {
public:
    // Without an access guard no connection has to present a code; the video port's
    // connections go to the unauthenticated ones until they presented it.
    VideoFanout(int camera, std::mutex& cameraLock, const CameraStreamLimits& limits,
                VideoConnectionEvents& events, AccessGuard* access = nullptr,
                UnauthenticatedConnections* unauthenticated = nullptr);
    // Closes what is left without telling the events: their receiver may be gone already.
    ~VideoFanout();
    VideoFanout(const VideoFanout&) = delete;
    VideoFanout& operator=(const VideoFanout&) = delete;

    int Camera() const { return m_camera; }

    // Streaming thread, camera lock already held by the engine. Each connection whose rate is
    // above 0 gets the frames whose counter is a multiple of capture rate / its rate, while the
    // camera is enabled. One encoding per quality step in use, shared by the connections; a
    // connection still busy with an earlier frame skips this one whole.
    void SendFrame(const std::uint8_t* bgr, std::uint32_t frameCounter, int captureFrameRate);

    // UI thread: a connection accepted by the camera's listener. Takes the camera lock.
    void Adopt(qintptr socketDescriptor);
    // UI thread: a viewer that came another way (a browser's stream). Takes the camera lock.
    void Attach(std::unique_ptr<VideoConnection> connection);
    // UI thread: ends a connection of this camera and reports it; nothing when it is not one.
    void Close(VideoConnection* connection);
    // UI thread: closes, and reports, each connection the access guard no longer admits: it
    // presented a former code, or none while video needs one.
    void CloseUnadmitted();
    // UI thread, at program exit: closes every connection and reports each one.
    void CloseAll();
    // UI thread; takes the camera lock. Peer address and port of each connection, oldest first.
    std::vector<std::pair<std::string, int>> Peers();
    // As Peers, with what each viewer asked for.
    std::vector<VideoViewerState> Viewers();

    // Total JPEG encodings done and frames handed to connections (whole or partly sent).
    std::uint64_t Encodings() const { return m_encodings; }
    std::uint64_t FramesQueued() const { return m_framesQueued; }

private:
    // One encoding of the picture, or nothing when it failed. The first encoding of a frame
    // converts its colours into m_planes, has the codec transform them and sets prepared; the
    // others start from that transform.
    SharedVideoFrame Encode(const std::uint8_t* bgr, int quality, bool& prepared);
    std::vector<std::unique_ptr<VideoConnection>> TakeAll();

    const int m_camera;
    std::mutex& m_cameraLock;
    const CameraStreamLimits& m_limits;
    VideoConnectionEvents& m_events;
    AccessGuard* m_access;
    UnauthenticatedConnections* m_unauthenticated;

    std::vector<std::unique_ptr<VideoConnection>> m_connections;  // camera lock

    // Streaming thread only (under the camera lock).
    JpegCodec m_codec;
    std::vector<std::uint8_t> m_planes;  // the frame being sent, converted for encoding
    VideoFramePool m_frames;

    // Closed connections wait here until the event loop is back: one of them may be the
    // notifier callback that asked for the closing.
    std::vector<std::unique_ptr<VideoConnection>> m_retired;
    QObject m_reaper;

    std::atomic<std::uint64_t> m_encodings{0};
    std::atomic<std::uint64_t> m_framesQueued{0};
};

// The video port of one camera; every accepted connection goes to the camera's fan-out.
class CInternetVideoListeningSocket : public StationListener {
public:
    explicit CInternetVideoListeningSocket(VideoFanout& fanout, QObject* parent = nullptr);

protected:
    void Take(qintptr socketDescriptor) override;

private:
    VideoFanout& m_fanout;
};

}  // namespace vyra
