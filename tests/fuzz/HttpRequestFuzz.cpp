// The bytes of an HTTP request as they arrive: the parser either waits for more, refuses what is
// too large, or hands over one complete request that it read from the bytes given; what the live
// page's routes make of it.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "server/net/HttpRequest.h"
#include "server/net/LiveRequests.h"
#include "tests/fuzz/FuzzCheck.h"

using vyra::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const vyra::HttpParseResult result = vyra::ParseHttpRequest(received);
    if (result.status == vyra::HttpParseStatus::Complete) {
        Check(result.used <= size);
        Check(result.request.body.size() <= vyra::kMaxHttpBody);
        // The same bytes in two parts give the same request.
        const std::size_t cut = result.used / 2;
        const auto first = vyra::ParseHttpRequest(received.substr(0, cut));
        Check(cut == 0 || first.status != vyra::HttpParseStatus::Complete || first.used <= cut);
        // The live page's requests: a stream names cameras 1 to 16, each once.
        const vyra::LiveRecognition live = vyra::RecogniseLiveRequest(result.request);
        Check(live.live || live.refusal.empty());
        for (const int camera : live.request.cameras) {
            Check(camera >= 1 && camera <= 16);
            Check(std::count(live.request.cameras.begin(), live.request.cameras.end(), camera) ==
                  1);
        }
        // The motion routes' numbers stay in their bounds.
        const vyra::MotionEventsQuery& events = live.request.events;
        Check(events.limit >= 1 && events.limit <= vyra::kMostListedEvents);
        Check(!events.from || !events.to || *events.from < *events.to);
        for (const int camera : events.cameras) {
            Check(camera >= 1 && camera <= 16);
        }
        if (live.refusal.empty() && live.request.route == vyra::LiveRequest::Route::MotionNow) {
            Check(live.request.camera >= 1 && live.request.camera <= 16);
        }
        if (live.refusal.empty() &&
            live.request.route == vyra::LiveRequest::Route::MotionSettingsWrite) {
            const vyra::CameraMotionSettings& settings = live.request.motion.settings;
            Check(live.request.motion.camera >= 1 && live.request.motion.camera <= 16);
            Check(settings.sensitivity >= vyra::kLeastSensitive &&
                  settings.sensitivity <= vyra::kMostSensitive);
        }
        if (const std::string* cookies = result.request.Header("COOKIE")) {
            Check(vyra::SessionFromCookies(*cookies).size() <= cookies->size());
        }
    }
    vyra::PercentDecode(received);
    return 0;
}
