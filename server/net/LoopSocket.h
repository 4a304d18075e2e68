#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vyra {

class LoopSocket;

// The connected sockets of the user-interface thread, watched through one epoll set and one
// notifier on it. Qt's event dispatcher goes over every notifier it has at every turn of the
// loop, so with one notifier per connection thousands of idle viewers would slow down every
// accept, timer and repaint of the station; the set costs the loop the same however many
// connections it holds. Used on the thread it was made on only.
class LoopSocketSet : public QObject {
public:
    // The set of the user-interface thread, made on first use.
    static LoopSocketSet& Shared();

    LoopSocketSet();
    ~LoopSocketSet() override;
    LoopSocketSet(const LoopSocketSet&) = delete;
    LoopSocketSet& operator=(const LoopSocketSet&) = delete;

    std::size_t Size() const { return m_sockets.size(); }

private:
    friend class LoopSocket;
    using Id = std::uint64_t;

    // 0 when epoll refused the descriptor.
    Id Add(int descriptor, LoopSocket* socket);
    void WatchWritable(Id id, int descriptor, bool writable);
    void Remove(Id id, int descriptor);
    void OnReady();
    // Runs `what` on a later turn of the loop unless the socket has gone by then.
    void Later(Id id, std::function<void(LoopSocket&)> what);

    int m_epoll = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unordered_map<Id, LoopSocket*> m_sockets;
    Id m_nextId = 1;
};

// One connected TCP socket of the user-interface thread, served by a LoopSocketSet: what comes
// in is handed to a callback, what goes out is sent at once and the rest kept until the peer
// takes it. Takes the descriptor over; closing it is the socket's business.
class LoopSocket {
public:
    using Received = std::function<void(std::string_view bytes)>;
    // The peer closed or reset the connection, a send failed, or EndAfterWriting's output is
    // out. Called from the event loop, never from inside a call of the socket's owner, once.
    using Ended = std::function<void()>;
    // Some of what was kept unsent went out.
    using Drained = std::function<void()>;

    explicit LoopSocket(int descriptor, LoopSocketSet& set = LoopSocketSet::Shared());
    ~LoopSocket();
    LoopSocket(const LoopSocket&) = delete;
    LoopSocket& operator=(const LoopSocket&) = delete;

    void SetReceived(Received received) { m_received = std::move(received); }
    void SetEnded(Ended ended) { m_ended = std::move(ended); }
    void SetDrained(Drained drained) { m_drained = std::move(drained); }

    // Watched by the set and not yet ended or closed.
    bool IsConnected() const { return m_id != 0 && !m_over; }
    int Descriptor() const { return m_descriptor; }
    // The peer, in dotted form (an IPv4 peer of a dual-stack socket as IPv4), and its port.
    const std::string& PeerAddress() const { return m_peerAddress; }
    int PeerPort() const { return m_peerPort; }

    void Write(std::string_view bytes);
    std::size_t Unsent() const { return m_unsent.size() - m_unsentStart; }
    // Nothing more is read or written; once what was written is out the connection ends.
    void EndAfterWriting();
    // Closes the descriptor now; nothing unsent goes out, no callback is called.
    void Close();

private:
    friend class LoopSocketSet;

    void OnEvents(std::uint32_t events);
    void Read();
    void Flush();
    // The connection is over: Ended is called from the loop.
    void Over();

    LoopSocketSet& m_set;
    int m_descriptor = -1;
    LoopSocketSet::Id m_id = 0;
    std::string m_peerAddress;
    int m_peerPort = 0;
    std::string m_unsent;
    std::size_t m_unsentStart = 0;  // what of m_unsent already went out
    bool m_watchingWritable = false;
    bool m_ending = false;  // EndAfterWriting was asked
    bool m_over = false;
    Received m_received;
    Ended m_ended;
    Drained m_drained;
};

}  // namespace vyra
