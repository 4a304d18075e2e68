#include "server/net/MjpegStream.h"

#include <memory>

#include "server/net/LiveRequests.h"
#include "server/net/VideoStream.h"

namespace vyra {
namespace {

// One camera's share of a browser's stream.
class MjpegLane : public VideoConnection {
public:
    MjpegLane(std::shared_ptr<MjpegStream> stream, int camera, const std::string& peerAddress,
              int peerPort, int rate, int quality, bool presentedCode, std::uint64_t codeEpoch)
        : VideoConnection(peerAddress, peerPort, rate, quality, presentedCode, codeEpoch),
          m_stream(std::move(stream)),
          m_camera(camera) {}

    bool CanTakeFrame() override { return m_stream->Sender().CanTake(); }

    bool OfferFrame(const SharedVideoFrame& frame) override {
        const MjpegPartHead head(frame->JpegLength(), m_camera);
        return m_stream->Sender().Offer(
            {frame, frame->JpegData(), frame->JpegLength(), head.Text(), kMjpegPartEnd});
    }

    // The stream goes with its first lane: a browser reopens it for the cameras it shows.
    void Shutdown() override { m_stream->Shutdown(); }

private:
    std::shared_ptr<MjpegStream> m_stream;
    const int m_camera;
};

}  // namespace

void MjpegStream::Start(int descriptor, const std::string& peerAddress, int peerPort,
                        const std::vector<Lane>& lanes, bool presentedCode, std::uint64_t codeEpoch,
                        const FanoutOf& fanoutOf) {
    auto stream = std::make_shared<MjpegStream>(descriptor);
    for (const Lane& lane : lanes) {
        auto connection =
            std::make_unique<MjpegLane>(stream, lane.camera, peerAddress, peerPort, lane.rate,
                                        lane.quality, presentedCode, codeEpoch);
        VideoFanout& fanout = fanoutOf(lane.camera);
        stream->m_lanes.emplace_back(&fanout, connection.get());
        fanout.Attach(std::move(connection));
    }
}

MjpegStream::MjpegStream(int descriptor)
    : m_sender(
          descriptor, [this] { End(); },
          [this](std::string_view received) { return OnReceived(received); }) {
    m_sender.Start();
}

MjpegStream::~MjpegStream() {
    Shutdown();
}

void MjpegStream::Shutdown() {
    m_sender.Shutdown();
}

bool MjpegStream::OnReceived(std::string_view received) {
    // A browser sends nothing after its request; whatever comes is dropped.
    if (received.empty()) {
        QMetaObject::invokeMethod(
            this, [this] { End(); }, Qt::QueuedConnection);
    }
    return !received.empty();
}

void MjpegStream::End() {
    if (m_ended) {
        return;
    }
    m_ended = true;
    Shutdown();
    // Each fan-out retires its lane; the last lane to go takes the stream with it, later.
    const auto lanes = m_lanes;
    for (const auto& [fanout, lane] : lanes) {
        fanout->Close(lane);
    }
}

}  // namespace vyra
