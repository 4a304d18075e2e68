#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/LineFramer.h"
#include "server/net/FrameSender.h"
#include "server/net/VideoConnection.h"
#include "server/net/VideoStream.h"

namespace vyra {

// A command line longer than this ends the connection.
inline constexpr std::size_t kMaxVideoCommandLine = 64 * 1024;

// One viewer's connection to a camera's video port, on a non-blocking descriptor of its own.
// Frames go out as header and JPEG; the commands are read on the socket reactor's thread, and
// what concerns the rest of the station (a code to check, the end) goes on to the UI thread.
class CInternetVideoHandlerSocket : public QObject, public VideoConnection {
public:
    // Asked on the UI thread when the connection must end; the owner then calls Shutdown.
    using CloseRequest = std::function<void(VideoConnection*)>;
    // Whether a code the peer (address, port) presented is right, as the access guard's count
    // of code changes then; nothing when it is not. UI thread.
    using CodeCheck =
        std::function<std::optional<std::uint64_t>(const std::string&, int, const std::string&)>;

    CInternetVideoHandlerSocket(int socketDescriptor, std::string peerAddress, int peerPort,
                                const CameraStreamLimits& limits, CloseRequest closeRequest,
                                CodeCheck codeCheck = nullptr);
    ~CInternetVideoHandlerSocket() override;

    bool CanTakeFrame() override;
    // Sends the whole frame or nothing of it.
    bool OfferFrame(const SharedVideoFrame& frame) override;
    void Shutdown() override;

private:
    // Reactor thread: what the viewer sent; false once the connection must end.
    bool OnReceived(std::string_view received);
    void OnLine(std::string_view line);

    // UI thread.
    void CheckCode(const std::string& code);
    void RequestClose();

    const CameraStreamLimits& m_limits;
    CloseRequest m_closeRequest;
    CodeCheck m_codeCheck;

    LineFramer m_framer{kMaxVideoCommandLine};  // reactor thread

    bool m_closeRequested = false;  // UI thread

    FrameSender m_sender;
};

}  // namespace vyra
