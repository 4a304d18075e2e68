#pragma once

#include <array>
#include <functional>

#include "protocol/Cameras.h"
#include "server/api/StationRequests.h"
#include "server/events/EventIndex.h"
#include "server/net/AccessGuard.h"
#include "server/net/HttpServer.h"
#include "server/net/LiveRequests.h"
#include "server/net/LiveSessions.h"
#include "server/net/VideoStream.h"

namespace vyra {

// What the live page asks of the station over the HTTP port: each camera's pictures from its
// fan-out, the state lines, the presses and seeks the control port takes, and the access code,
// under the same rights and lock-out. UI thread.
class LiveService : public LiveRoutes {
public:
    using FanoutOf = std::function<VideoFanout&(int camera)>;
    LiveService(StationRequests& station, AccessGuard& access, EventIndex& eventIndex,
                const std::array<CameraStreamLimits, kCameraCount>& limits, FanoutOf fanoutOf);

    LiveAnswer Answer(const CInternetHTTPRequestInfo& request, int peerPort,
                      std::time_t now) override;
    // The access code or its rights changed: every browser presents the code again.
    void EndSessions() { m_sessions.CloseAll(); }

private:
    // The event list, snapshots, what the detector sees and the motion settings: read with the
    // rights pictures need, changed with those settings need.
    LiveAnswer AnswerMotion(const LiveRequest& asked, bool inSession,
                            const std::string& peerAddress, std::time_t now);

    StationRequests& m_station;
    AccessGuard& m_access;
    EventIndex& m_eventIndex;
    const std::array<CameraStreamLimits, kCameraCount>& m_limits;
    FanoutOf m_fanoutOf;
    LiveSessions m_sessions;
};

}  // namespace vyra
