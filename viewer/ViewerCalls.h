#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

// What the viewer's connections, requests and child windows tell the viewer window, as calls.
namespace vyra::viewer {

class CVideoSocket;

// What the station says of the access code on the control connection.
enum class AccessCodeAnswer : int { Required, Accepted, Refused };

// What the station's lines on the control connection say; the reported state is updated before
// the call.
class StationNotices {
public:
    virtual ~StationNotices() = default;
    virtual void BlankVideo(int camera) = 0;
    virtual void ClearTics() = 0;
    virtual void SetTic(int position) = 0;
    virtual void SliderStartChanged() = 0;
    virtual void SliderEndChanged() = 0;
    virtual void PlaybackTimeChanged() = 0;
    virtual void NewLiveState() = 0;
    virtual void NewPlaybackState() = 0;
    virtual void AccessCode(AccessCodeAnswer answer) = 0;
    // A camera's motion event started or ended (ReportedState::motion).
    virtual void MotionChanged(int camera) = 0;
    // The slider's motion event marks: cleared, then one by one (positions of the slider).
    virtual void ClearMotionMarks() = 0;
    virtual void SetMotionMark(int camera, int from, int to) = 0;
};

// The window that made the connections: what the station says, and each connection's end of its
// connect attempt and its going.
class ConnectionOwner : public StationNotices {
public:
    virtual void ControlConnectDone() = 0;
    virtual void ControlConnectionGone() = 0;
    virtual void VideoConnectDone() = 0;
    // The connection is named because an earlier one of the same camera may go after its
    // successor was made.
    virtual void VideoConnectionGone(const CVideoSocket& connection) = 0;
};

// The window that opened the settings menu or the full screen hears that they are gone.
class ChildWindowOwner {
public:
    virtual ~ChildWindowOwner() = default;
    virtual void SettingsMenuClosed() = 0;
    virtual void FullScreenClosed() = 0;
};

// Who sent a request and what it hears: completed once the reply is in and stored, lost when a
// new control connection is made first (the request went with the old one). A requester that
// has gone hears nothing.
struct Requester {
    QPointer<QObject> object;
    std::function<void()> completed;
    std::function<void()> lost;

    // Each call works on a copy: what is called may send the next request, which replaces this.
    void Complete() const { Call(completed); }
    void Lose() const { Call(lost); }

private:
    void Call(const std::function<void()>& call) const {
        if (object && call) {
            const std::function<void()> copy = call;
            copy();
        }
    }
};

}  // namespace vyra::viewer
