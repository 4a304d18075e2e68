#pragma once

#include <QObject>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "server/net/SocketReactor.h"
#include "server/net/VideoFrame.h"

namespace vyra {

// One picture as a connection frames it: a short text of its own before it (copied), bytes of
// the shared frame, and a constant text after it. The frame keeps the bytes alive.
struct FramedPicture {
    SharedVideoFrame frame;
    const std::uint8_t* body = nullptr;
    std::size_t bodyLength = 0;
    std::string_view prefix;
    std::string_view suffix;  // must outlive the sending: a constant
};

// The sending side of a streaming connection on a non-blocking descriptor it owns. Pictures are
// offered from streaming threads and go straight to the socket, whole or not at all: what the
// socket does not take at once is sent from the socket reactor's thread once the socket has room,
// and pictures offered meanwhile are skipped whole, so a slow reader costs no memory and never
// holds up the offering thread. A socket found full is remembered until the reactor hears it has
// room again, so a reader that stopped costs no system call per picture.
class FrameSender : public QObject {
public:
    // Told on the UI thread once sending failed; the owner then ends the connection.
    using Failure = std::function<void()>;
    // Run on the reactor's thread with each piece the peer sent, and once with nothing when it
    // hung up or the connection failed; false: read nothing more from this connection.
    using Readable = std::function<bool(std::string_view received)>;

    FrameSender(int descriptor, Failure failure, Readable readable);
    ~FrameSender() override;
    FrameSender(const FrameSender&) = delete;
    FrameSender& operator=(const FrameSender&) = delete;

    // UI thread, once the owner is ready for its Readable: the reactor starts watching.
    void Start();

    int Descriptor() const { return m_descriptor; }

    // Any thread. Whether a picture offered now would go out: nothing is held back and the socket
    // was not found full. A picture nobody can take is not worth encoding.
    bool CanTake();
    // Any thread. True when the socket took the picture, or part of it and the rest is kept for
    // the UI thread to send. Never waits.
    bool Offer(const FramedPicture& picture);

    // UI thread: stops sending and reading, and closes the descriptor. Idempotent.
    void Shutdown();

private:
    static constexpr std::size_t kMaxPrefix = 160;

    // Reactor thread.
    bool OnReady(std::uint32_t events);
    // Reads a few pieces for the owner; true when bytes are left for another turn.
    bool ReadTurn();
    void OnWritable();
    // Send lock held: reports the failure to the UI thread, once.
    // error: what the failed call said, 0 when it was said already.
    void Fail(int error);
    void Tell(int error) const;
    // Send lock held: failed, shut down, still sending an earlier picture or found full.
    bool HoldsBack() const;
    // Send lock held: sends what is left of the pending picture; -1 with errno on failure.
    long SendPending();

    int m_descriptor;
    Failure m_failure;
    Readable m_readable;
    bool m_readingEnded = false;         // reactor thread
    SocketReactor::WatchId m_watch = 0;  // UI thread

    std::mutex m_sendLock;
    // The picture the socket has only partly taken, and how much of it went.
    FramedPicture m_pending;
    std::array<char, kMaxPrefix> m_prefix{};
    std::size_t m_pendingSent = 0;
    bool m_full = false;  // the last send found no room; cleared when the reactor hears of room
    bool m_failed = false;
    bool m_shutDown = false;
};

}  // namespace vyra
