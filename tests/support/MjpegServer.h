#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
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
    // From now on every picture is taken when it is sent and carries the camera's clock of that
    // moment (StampedJpeg), as a camera's own time stamp would: a reader that lags behind sees
    // old stamps.
    void StampPictures() { m_stamped = true; }
    // The camera's clock: picture intervals since the server started.
    std::uint32_t ClockNow() const;
    static constexpr std::chrono::milliseconds kPictureInterval{40};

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
    std::atomic<bool> m_stamped{false};
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::mutex m_statusLock;
    std::string m_status;  // under the lock
    std::thread m_thread;
};

// A plain grey 320 x 240 picture, as such a camera would send it.
std::string GreyJpeg();

// A 320 x 240 picture that carries a number in sixteen bars, the highest bit on the left, white
// for 1 in the upper half and the other way round in the lower half, so that a picture of
// anything else is not read as a number. Bars this wide survive JPEG at any quality.
std::string StampedJpeg(std::uint16_t stamp);
// The number a 320 x 240 blue-green-red picture carries; nothing for any other picture.
std::optional<std::uint16_t> ReadPictureStamp(const std::uint8_t* bgr);

}  // namespace vyra::testing_support
