#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace vyra::testing_support {

// A camera on the loopback interface that serves one picture over and over as an MJPEG stream
// (multipart/x-mixed-replace), to one client at a time, 25 pictures a second. Port 0 takes
// a free one; a camera that is switched off and on again is a new server on the old port.
class MjpegServer {
public:
    explicit MjpegServer(std::string jpeg, int port = 0);
    ~MjpegServer();
    MjpegServer(const MjpegServer&) = delete;
    MjpegServer& operator=(const MjpegServer&) = delete;

    std::string Url() const;
    int Port() const { return m_port; }
    // A camera that hangs: after this many pictures on a connection it sends nothing more but
    // keeps the connection open. For connections made from then on.
    void HangAfter(int pictures) { m_hangAfter = pictures; }
    // A camera that is there but will not stream: connections from then on get this status
    // ("404 Not Found") and are closed. Empty: streams again.
    void AnswerWith(std::string status);

private:
    void Serve();
    void ServeClient(int client);
    void Hang(int client);

    std::string m_jpeg;
    int m_listener = -1;
    int m_stopEvent = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_hangAfter{-1};  // -1: never
    std::mutex m_statusLock;
    std::string m_status;  // under the lock
    std::thread m_thread;
};

// A plain grey 320 x 240 picture, as such a camera would send it.
std::string GreyJpeg();

}  // namespace vyra::testing_support
