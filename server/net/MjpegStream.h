#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "server/net/FrameSender.h"
#include "server/net/VideoConnection.h"

namespace vyra {

class VideoFanout;

// One browser's picture stream on the HTTP port: one connection that carries the pictures of
// one or more cameras as the parts of a multipart JPEG stream. Each camera's fan-out sees its
// lane as one more viewer, so the browser shares the fan-out's encodings; the lanes share the
// connection, and a picture still going out makes the others skip theirs whole.
class MjpegStream : public QObject {
public:
    struct Lane {
        int camera;
        int rate;     // as the connection gets it: clamped to the camera's limit
        int quality;  // likewise
    };
    using FanoutOf = std::function<VideoFanout&(int camera)>;

    // UI thread. Takes the descriptor (non-blocking, the response head sent) and attaches a lane
    // to the fan-out of each camera. The stream lives as long as one of its lanes. codeEpoch:
    // the access guard's count of code changes when the browser's session began.
    static void Start(int descriptor, const std::string& peerAddress, int peerPort,
                      const std::vector<Lane>& lanes, bool presentedCode, std::uint64_t codeEpoch,
                      const FanoutOf& fanoutOf);

    explicit MjpegStream(int descriptor);
    ~MjpegStream() override;

    FrameSender& Sender() { return m_sender; }
    // UI thread: no more pictures; closes the connection. Idempotent.
    void Shutdown();

private:
    // Reactor thread: what the browser sent; false once it went.
    bool OnReceived(std::string_view received);
    // UI thread. The browser went or sending failed: every lane leaves its fan-out.
    void End();

    FrameSender m_sender;
    std::vector<std::pair<VideoFanout*, VideoConnection*>> m_lanes;
    bool m_ended = false;
};

}  // namespace vyra
