#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "protocol/LineFramer.h"
#include "server/net/VideoFrame.h"
#include "server/net/VideoStream.h"

namespace vyra {

// A command line longer than this ends the connection.
inline constexpr std::size_t kMaxVideoCommandLine = 64 * 1024;

// One viewer's video connection on a non-blocking descriptor of its own. Frames are offered
// from the camera's streaming thread and go straight to the socket; the commands are read, and
// what the socket did not take at once is sent, on the UI thread.
class CInternetVideoHandlerSocket : public QObject {
public:
    // Asked on the UI thread when the connection must end; the owner then calls Shutdown.
    using CloseRequest = std::function<void(CInternetVideoHandlerSocket*)>;
    // Whether a code the peer (address, port) presented is right; UI thread.
    using CodeCheck = std::function<bool(const std::string&, int, const std::string&)>;

    CInternetVideoHandlerSocket(int socketDescriptor, std::string peerAddress, int peerPort,
                                const CameraStreamLimits& limits, CloseRequest closeRequest,
                                CodeCheck codeCheck = nullptr);
    ~CInternetVideoHandlerSocket() override;
    CInternetVideoHandlerSocket(const CInternetVideoHandlerSocket&) = delete;
    CInternetVideoHandlerSocket& operator=(const CInternetVideoHandlerSocket&) = delete;

    const std::string& PeerAddress() const { return m_peerAddress; }
    int PeerPort() const { return m_peerPort; }
    int FrameRate() const { return m_frameRate; }
    int Quality() const { return m_quality; }
    std::uint64_t LinesRead() const { return m_linesRead; }
    // The right access code came; a wrong one closes the connection.
    bool PresentedCode() const { return m_presentedCode; }

    // Streaming thread. Whether a frame offered now would go out: nothing is held back and the
    // socket has room. A frame nobody can take is not worth encoding.
    bool CanTakeFrame();
    // Streaming thread. Sends the whole frame or nothing of it: true when the socket took the
    // frame, or part of it and the rest is kept for the UI thread to send. Never waits.
    bool OfferFrame(const SharedVideoFrame& frame);

    // UI thread: stops the notifiers and closes the descriptor. Idempotent.
    void Shutdown();

private:
    void OnReadable();
    void OnWritable();
    void OnLine(std::string_view line);
    void UpdateWriteNotifier();
    // Send lock held: failed, shut down or still sending an earlier frame.
    bool HoldsBack() const;
    void RequestClose();

    int m_descriptor;
    const std::string m_peerAddress;
    const int m_peerPort;
    const CameraStreamLimits& m_limits;
    CloseRequest m_closeRequest;
    CodeCheck m_codeCheck;
    std::atomic<bool> m_presentedCode{false};

    std::atomic<int> m_frameRate{1};
    std::atomic<int> m_quality{25};
    std::atomic<std::uint64_t> m_linesRead{0};

    // UI thread only.
    QSocketNotifier m_readNotifier;
    QSocketNotifier m_writeNotifier;
    LineFramer m_framer{kMaxVideoCommandLine};
    bool m_closeRequested = false;

    // The frame the socket has only partly taken, and how much of it went.
    std::mutex m_sendLock;
    SharedVideoFrame m_pendingFrame;
    std::size_t m_pendingSent = 0;
    bool m_failed = false;
    bool m_shutDown = false;
};

}  // namespace vyra
