#include "server/net/LiveService.h"

#include <unistd.h>

#include "protocol/ControlProtocol.h"
#include "protocol/VideoCommands.h"
#include "server/net/LiveRequests.h"
#include "server/net/MjpegStream.h"

namespace vyra {
namespace {

LiveAnswer Reply(std::string head) {
    LiveAnswer answer;
    answer.kind = LiveAnswer::Kind::Reply;
    answer.head = std::move(head);
    return answer;
}

// A whole response of a small body the page reads.
LiveAnswer ReplyWithBody(std::time_t now, std::string_view type, const std::string& body,
                         std::string cacheControl = "no-store") {
    return Reply(HttpHead(kHttpOk, now,
                          {{"Content-Type", std::string(type)},
                           {"Content-Length", std::to_string(body.size())},
                           {"Cache-Control", std::move(cacheControl)}}) +
                 body);
}

}  // namespace

LiveService::LiveService(StationRequests& station, AccessGuard& access, EventIndex& eventIndex,
                         const std::array<CameraStreamLimits, kCameraCount>& limits,
                         FanoutOf fanoutOf)
    : m_station(station),
      m_access(access),
      m_eventIndex(eventIndex),
      m_limits(limits),
      m_fanoutOf(std::move(fanoutOf)),
      m_sessions(kSessionLifetime) {}

LiveAnswer LiveService::Answer(const CInternetHTTPRequestInfo& request, int peerPort,
                               std::time_t now) {
    const LiveRecognition recognition = RecogniseLiveRequest(request);
    if (!recognition.live) {
        return {};
    }
    if (!recognition.refusal.empty()) {
        return Reply(HttpRefusal(recognition.refusal, now));
    }
    const LiveRequest& asked = recognition.request;
    const std::string* cookies = request.Header("COOKIE");
    const bool inSession = cookies != nullptr && m_sessions.IsOpen(SessionFromCookies(*cookies));
    m_access.Refresh();
    const std::string noStore = "no-store";
    switch (asked.route) {
        case LiveRequest::Route::Stream: {
            if (m_access.VideoNeedsCode() && !inSession) {
                return Reply(HttpRefusal(kHttpForbidden, now));
            }
            // The same limits as the video ports, read when the stream opens.
            std::vector<MjpegStream::Lane> lanes;
            for (const int camera : asked.cameras) {
                const CameraStreamLimits& limits = m_limits.at(camera - 1);
                lanes.push_back({camera, ClampVideoSetting(asked.rate, limits.highestFrameRate),
                                 ClampVideoSetting(asked.quality, limits.highestQuality)});
            }
            LiveAnswer answer;
            answer.kind = LiveAnswer::Kind::Stream;
            answer.head = HttpHead(kHttpOk, now,
                                   {{"Content-Type", "multipart/x-mixed-replace; boundary=" +
                                                         std::string(kMjpegBoundary)},
                                    {"Cache-Control", noStore},
                                    {"Connection", "close"}});
            // Sessions end whenever the code changes, so this one is of the code now.
            answer.startStream = [this, lanes, inSession, codeEpoch = m_access.CodeEpoch(),
                                  peer = request.peerAddress, peerPort](int descriptor) {
                if (!PrepareForStreaming(descriptor)) {
                    ::close(descriptor);
                    return;
                }
                MjpegStream::Start(descriptor, peer, peerPort, lanes, inSession, codeEpoch,
                                   m_fanoutOf);
            };
            return answer;
        }
        case LiveRequest::Route::Events: {
            LiveAnswer answer;
            answer.kind = LiveAnswer::Kind::Events;
            answer.head = HttpHead(kHttpOk, now,
                                   {{"Content-Type", "text/event-stream"},
                                    {"Cache-Control", noStore},
                                    {"Connection", "close"}});
            answer.events = m_station.StateReport();
            answer.events.push_back(StationClockLine(m_station.Now()));
            answer.events.push_back(AlarmStateEventLine(m_station.AlarmStateNow()));
            answer.presentedCode = inSession;
            if (!inSession && (m_access.SettingsNeedCode() || m_access.VideoNeedsCode())) {
                answer.events.emplace_back(kAccessRequired);
            }
            return answer;
        }
        case LiveRequest::Route::Press:
        case LiveRequest::Route::Seek: {
            // What the control port lets a connection without the code do, and no more.
            if (m_access.SettingsNeedCode() && !inSession) {
                return Reply(HttpRefusal(kHttpForbidden, now));
            }
            if (asked.route == LiveRequest::Route::Press) {
                m_station.PressButton(asked.argument);
            } else {
                m_station.SetPlaybackTime(*asked.time);
            }
            return Reply(HttpHead(kHttpNoContent, now, {{"Cache-Control", noStore}}));
        }
        case LiveRequest::Route::Sensor: {
            // An alarm input: always with the code, whatever the rights say, under the same
            // lock-out as every other code; only a sensor whose source is "http" takes it.
            if (!inSession &&
                !m_access.Present(request.peerAddress, peerPort, "HTTP", asked.argument)) {
                return Reply(HttpRefusal(kHttpForbidden, now));
            }
            if (!m_station.SignalHttpSensor(asked.sensor, asked.sensorOn)) {
                return Reply(HttpRefusal(kHttpNotFound, now));
            }
            return Reply(HttpHead(kHttpNoContent, now, {{"Cache-Control", noStore}}));
        }
        case LiveRequest::Route::Login: {
            if (!m_access.Present(request.peerAddress, peerPort, "HTTP", asked.argument)) {
                return Reply(HttpRefusal(kHttpForbidden, now));
            }
            const std::string token = m_sessions.Open();
            if (token.empty()) {
                return Reply(HttpRefusal(kHttpServiceUnavailable, now));
            }
            return Reply(
                HttpHead(kHttpNoContent, now,
                         {{"Set-Cookie", SessionCookie(token)}, {"Cache-Control", noStore}}));
        }
        case LiveRequest::Route::MotionEvents:
        case LiveRequest::Route::MotionSnapshot:
        case LiveRequest::Route::MotionNow:
        case LiveRequest::Route::MotionSettingsRead:
        case LiveRequest::Route::MotionSettingsWrite:
            return AnswerMotion(asked, inSession, request.peerAddress, now);
    }
    return {};
}

LiveAnswer LiveService::AnswerMotion(const LiveRequest& asked, bool inSession,
                                     const std::string& peerAddress, std::time_t now) {
    constexpr std::string_view kJson = "application/json";
    const bool writes = asked.route == LiveRequest::Route::MotionSettingsWrite;
    if (!inSession && (writes ? m_access.SettingsNeedCode() : m_access.VideoNeedsCode())) {
        return Reply(HttpRefusal(kHttpForbidden, now));
    }
    switch (asked.route) {
        case LiveRequest::Route::MotionEvents:
            return ReplyWithBody(now, kJson,
                                 MotionEventsJson(m_eventIndex.Find(IndexQueryOf(asked.events))));
        case LiveRequest::Route::MotionSnapshot: {
            const std::string jpeg = m_eventIndex.Snapshot(asked.eventId);
            if (jpeg.empty()) {
                return Reply(HttpRefusal(kHttpNotFound, now));
            }
            // The page asks again by another address when the event's peak changes.
            return ReplyWithBody(now, "image/jpeg", jpeg, "private, max-age=3600");
        }
        case LiveRequest::Route::MotionNow: {
            const CameraMotionNow seen = m_station.MotionNow(asked.camera);
            return ReplyWithBody(now, kJson, MotionNowJson(seen.on, seen.eventOpen, seen.latest));
        }
        case LiveRequest::Route::MotionSettingsRead:
            return ReplyWithBody(now, kJson, MotionSettingsJson(m_station.MotionSettingsNow()));
        default:
            break;
    }
    if (!m_station.ChangeMotionSettings(asked.motion.camera, asked.motion.settings,
                                        peerAddress)) {
        return Reply(HttpRefusal(kHttpInternalError, now));
    }
    return Reply(HttpHead(kHttpNoContent, now, {{"Cache-Control", "no-store"}}));
}

}  // namespace vyra
