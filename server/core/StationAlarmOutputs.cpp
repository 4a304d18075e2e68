/*
 * Supplies the alarm deliveries with the host's name, a camera's current picture as JPEG bytes and
 * a switch for the siren tone. The picture and siren parts are callbacks that refer to the live
 * controller and to this object, so both must outlive the deliveries.
 */
#include "server/core/StationAlarmOutputs.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/jpeg/JpegCodec.h"
#include "protocol/Cameras.h"

namespace vyra {
namespace {

constexpr int kAlarmPictureQuality = 85;

std::string StationName() {
    std::array<char, 256> name{};
    // One byte is held back from the zero-filled buffer, so even a cut name ends in a null.
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return "VYRA";
    }
    return name.data();
}

// The camera's live picture as a JPEG; copied out under the engine's lock, encoded outside it.
std::string CurrentJpeg(LiveController& live, int camera) {
    if (camera < 1 || camera > kCameraCount) {
        return {};
    }
    CaptureEngine& engine = live.Engine(camera);
    std::vector<std::uint8_t> bgr;
    int width = 0;
    int height = 0;
    {
        const std::lock_guard lock(engine.ImageLock());
        const QImage& image = engine.CurrentImage();
        if (image.isNull() || image.format() != QImage::Format_BGR888) {
            return {};
        }
        width = image.width();
        height = image.height();
        bgr.resize(static_cast<std::size_t>(width) * height * 3);
        // QImage may pad its scan lines to four bytes: at width 35 a row has 105 bytes of pixels
        // but can take up 108. Copying row by row leaves the gaps out.
        for (int row = 0; row < height; ++row) {
            std::memcpy(bgr.data() + static_cast<std::size_t>(row) * width * 3,
                        image.constScanLine(row), static_cast<std::size_t>(width) * 3);
        }
    }
    std::vector<std::uint8_t> jpeg;
    if (!JpegCodec().EncodeBgr(bgr.data(), width, height, kAlarmPictureQuality, jpeg)) {
        return {};
    }
    return std::string(jpeg.begin(), jpeg.end());
}

}  // namespace

StationAlarmOutputs::StationAlarmOutputs(StationServices& services, LiveController& live)
    : m_tone(services.sirenSink) {
    m_deliveries = std::make_unique<AlarmDeliveries>(AlarmDeliveryParts{
        services.store, services.history, services.events, services.locks, StationName(),
        [&live](int camera) { return CurrentJpeg(live, camera); },
        [this](bool on, std::string& error) {
            // The comma expression makes switching off count as success, so the listener hears of
            // every off, but of an on only when the tone started.
            const bool switched = on ? m_tone.SwitchOn(error) : (m_tone.SwitchOff(), true);
            if (switched && m_sirenListener) {
                m_sirenListener(on);
            }
            return switched;
        }});
}

}  // namespace vyra
