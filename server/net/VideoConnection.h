#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "server/net/VideoFrame.h"

namespace vyra {

// One viewer of one camera as the camera's fan-out sees it: what it asked for and where its
// pictures go. Rate, quality and the code are set on the UI thread and read by the streaming
// thread; a stale value only affects one frame.
class VideoConnection {
public:
    // codeEpoch: the access guard's count of code changes when the code was presented.
    VideoConnection(std::string peerAddress, int peerPort, int frameRate, int quality,
                    bool presentedCode, std::uint64_t codeEpoch = 0)
        : m_peerAddress(std::move(peerAddress)),
          m_peerPort(peerPort),
          m_frameRate(frameRate),
          m_quality(quality),
          m_presentedCode(presentedCode),
          m_codeEpoch(codeEpoch) {}
    virtual ~VideoConnection() = default;
    VideoConnection(const VideoConnection&) = delete;
    VideoConnection& operator=(const VideoConnection&) = delete;

    const std::string& PeerAddress() const { return m_peerAddress; }
    int PeerPort() const { return m_peerPort; }
    int FrameRate() const { return m_frameRate; }
    int Quality() const { return m_quality; }
    std::uint64_t LinesRead() const { return m_linesRead; }
    // The right access code came with the connection.
    bool PresentedCode() const { return m_presentedCode; }
    // UI thread: which code that was, as the access guard counts its changes.
    std::uint64_t CodeEpoch() const { return m_codeEpoch; }

    // Streaming thread. Whether a frame offered now would go out; a frame nobody can take is not
    // worth encoding.
    virtual bool CanTakeFrame() = 0;
    // Streaming thread. True when the frame went out whole or its rest is queued; never waits.
    virtual bool OfferFrame(const SharedVideoFrame& frame) = 0;
    // UI thread: no more frames; closes what the connection holds. Idempotent.
    virtual void Shutdown() = 0;

protected:
    const std::string m_peerAddress;
    const int m_peerPort;
    std::atomic<int> m_frameRate;
    std::atomic<int> m_quality;
    std::atomic<std::uint64_t> m_linesRead{0};
    std::atomic<bool> m_presentedCode;
    std::uint64_t m_codeEpoch;  // UI thread
};

}  // namespace vyra
