/*
 * Checks LoopSocket over a connected pair of Unix sockets, with the test reading and writing the
 * far end by hand. Both ends live on one thread, so RunUntil turns the event loop while its
 * condition does the peer's share of the work. The cases cover output the peer is slow to take, an
 * end asked for while output still waits, and an end that comes from the peer; each counts how
 * often the ended callback ran.
 */
#include "server/net/LoopSocket.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "EventLoopWait.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vyra {
namespace {

using namespace std::chrono_literals;

// A LoopSocket on one end of a connected pair; the test is the peer on the other.
class LoopSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        // Small buffers, so that a few hundred KiB do not fit and must wait for the peer.
        const int size = 16 * 1024;
        ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::fcntl(pair[1], F_SETFL, O_NONBLOCK);
        m_peer = pair[1];
        m_socket = std::make_unique<LoopSocket>(pair[0]);
        m_socket->SetReceived([this](std::string_view bytes) { m_received += bytes; });
        m_socket->SetEnded([this] {
            ++m_ends;
            // Closing from inside the callback is part of what is tested: the socket must bear
            // being closed by its owner while it reports its end.
            m_socket->Close();
        });
    }
    void TearDown() override {
        // The socket goes first, while the members its callbacks write to still exist.
        m_socket.reset();
        if (m_peer >= 0) {
            ::close(m_peer);
        }
    }

    // Reads what has come to the peer; false once the socket closed its end.
    bool PeerReads() {
        char bytes[4096];
        const ssize_t got = ::recv(m_peer, bytes, sizeof bytes, 0);
        if (got > 0) {
            m_peerGot.append(bytes, static_cast<std::size_t>(got));
        }
        // Zero is the peer's end of stream. A result of -1, which the non-blocking socket gives
        // when nothing has come yet, counts as still open.
        return got != 0;
    }

    static std::string Pattern(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // The i / 4096 term shifts the letters from one block to the next, so swapped blocks
            // show: byte 0 is 'a', byte 4096 is 'v'.
            bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
        }
        return bytes;
    }

    int m_peer = -1;
    std::unique_ptr<LoopSocket> m_socket;
    std::string m_received;
    std::string m_peerGot;
    int m_ends = 0;
};

TEST_F(LoopSocketTest, WhatThePeerCannotTakeAtOnceGoesOutInOrderAsItReads) {
    const std::string sent = Pattern(512 * 1024);
    for (std::size_t at = 0; at < sent.size(); at += 1000) {
        m_socket->Write(std::string_view(sent).substr(at, 1000));
    }
    EXPECT_GT(m_socket->Unsent(), 0u);
    ASSERT_TRUE(RunUntil([&] {
        PeerReads();
        return m_peerGot.size() >= sent.size();
    }));
    EXPECT_EQ(m_peerGot.size(), sent.size());
    EXPECT_TRUE(m_peerGot == sent);
    EXPECT_EQ(m_socket->Unsent(), 0u);
    EXPECT_TRUE(m_socket->IsConnected());
    EXPECT_EQ(m_ends, 0);
}

TEST_F(LoopSocketTest, EndingAfterWritingSendsEverythingFirstAndEndsFromTheLoopOnce) {
    const std::string sent = Pattern(256 * 1024);
    m_socket->Write(sent);
    m_socket->EndAfterWriting();
    // Must be dropped; the size check below would see its bytes.
    m_socket->Write("not after the end");
    // Its owner may still be inside its own call: the end comes later.
    EXPECT_EQ(m_ends, 0);
    ASSERT_TRUE(RunUntil([&] { return !PeerReads(); }));
    EXPECT_EQ(m_peerGot.size(), sent.size());
    EXPECT_TRUE(m_peerGot == sent);
    EXPECT_EQ(m_ends, 1);
}

TEST_F(LoopSocketTest, APeerThatClosesEndsTheSocketOnceAfterWhatItSent) {
    const std::string request = Pattern(100 * 1024);
    std::size_t written = 0;
    ASSERT_TRUE(RunUntil([&] {
        const ssize_t now =
            ::send(m_peer, request.data() + written, request.size() - written, MSG_NOSIGNAL);
        // A full buffer makes send return -1, which counts as nothing written, and the next pass
        // tries the same bytes again.
        written += now > 0 ? static_cast<std::size_t>(now) : 0;
        return written == request.size();
    }));
    ::close(m_peer);
    // Keeps TearDown from closing the descriptor a second time.
    m_peer = -1;
    ASSERT_TRUE(RunUntil([&] { return m_ends > 0; }));
    EXPECT_EQ(m_received.size(), request.size());
    EXPECT_TRUE(m_received == request);
    EXPECT_FALSE(m_socket->IsConnected());
    // One more turn of the loop gives a wrongly repeated end the chance to show.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_ends, 1);
}

}  // namespace
}  // namespace vyra
