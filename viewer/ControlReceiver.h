#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/SettingsCatalogue.h"
#include "viewer/ViewerCalls.h"

// The viewer's side of the control connection's byte stream, without the socket: lines become
// notifications for the viewer window or lines of the reply to the pending request, and the end
// mark stores that reply where the request said.
namespace vyra::viewer {

class ViewerState;

// The groups as the station sent them over one connection; they go with it. A group whose
// answer came without its whole block (the station could not read it) is none.
using GroupMirrors = std::array<std::optional<SettingsGroup>, kGroupCount>;

class ControlReceiver {
public:
    using Completed = std::function<void()>;

    ControlReceiver(ViewerState& state, GroupMirrors& groups);

    // The last request sent; its reply is the lines that arrive until the end mark.
    void SetPendingRequest(std::string request) { m_pendingRequest = std::move(request); }
    const std::string& PendingRequest() const { return m_pendingRequest; }

    // Takes the bytes in the order they came. A notification line updates the reported state
    // before notices hear of it; an end mark that completes the pending request calls completed.
    void Receive(std::string_view bytes, StationNotices& notices, const Completed& completed);

    // The most reply lines kept; later ones overwrite the last.
    static constexpr int kMaxReplyLines = 511;

private:
    void HandleLine(StationNotices& notices);
    bool HandleNotification(std::string_view line, StationNotices& notices);
    // "AccessCode Required/Accepted/Refused": told to the window, never a reply line.
    bool HandleAccessLine(std::string_view line, StationNotices& notices);
    // "MotionEvent NN Start/End ", "ClearMotionMarks " and "SetMotionMark ...": never reply
    // lines either.
    bool HandleMotionLine(std::string_view line, StationNotices& notices);
    void StoreReplyLine(std::string line);
    void CompleteRequest(const Completed& completed);

    ViewerState& m_state;
    GroupMirrors& m_groups;
    std::string m_pendingRequest;
    std::string m_currentLine;
    std::vector<std::string> m_replyLines;
    int m_replyCount = 0;
};

}  // namespace vyra::viewer
