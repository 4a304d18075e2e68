/*
 * Carries the viewer's control connection: requests and uploads go out as text, and the bytes that
 * come back run through m_receiver, which raises notices for the owner and reports when a request
 * is complete. m_requester is the one party waiting for an answer, so a new request takes the
 * place of the one before. An owner that leaves before the connection does must call Detach, after
 * which neither notices nor completions reach it.
 */
#include "viewer/CControlSocket.h"

#include <array>
#include <mutex>

#include "protocol/ControlProtocol.h"
#include "viewer/ViewerState.h"

namespace vyra::viewer {
namespace {

constexpr std::size_t kReceiveBytes = 8192;

// The station's notices go to the connection's owner for as long as it has one.
class NoticesToOwner final : public StationNotices {
public:
    // Refers to the connection's own pointer and does not copy it, so an owner that detaches
    // during one notice gets none of those that follow from the same bytes.
    explicit NoticesToOwner(ConnectionOwner* const& owner) : m_owner(owner) {}

    void BlankVideo(int camera) override { Pass(&StationNotices::BlankVideo, camera); }
    void ClearTics() override { Pass(&StationNotices::ClearTics); }
    void SetTic(int position) override { Pass(&StationNotices::SetTic, position); }
    void SliderStartChanged() override { Pass(&StationNotices::SliderStartChanged); }
    void SliderEndChanged() override { Pass(&StationNotices::SliderEndChanged); }
    void PlaybackTimeChanged() override { Pass(&StationNotices::PlaybackTimeChanged); }
    void NewLiveState() override { Pass(&StationNotices::NewLiveState); }
    void NewPlaybackState() override { Pass(&StationNotices::NewPlaybackState); }
    void AccessCode(AccessCodeAnswer answer) override { Pass(&StationNotices::AccessCode, answer); }
    void MotionChanged(int camera) override { Pass(&StationNotices::MotionChanged, camera); }
    void ClearMotionMarks() override { Pass(&StationNotices::ClearMotionMarks); }
    void SetMotionMark(int camera, int from, int to) override {
        Pass(&StationNotices::SetMotionMark, camera, from, to);
    }

private:
    template <typename... Arguments>
    void Pass(void (StationNotices::*notice)(Arguments...), Arguments... arguments) {
        if (m_owner != nullptr) {
            (m_owner->*notice)(arguments...);
        }
    }

    ConnectionOwner* const& m_owner;
};

}  // namespace

CControlSocket::CControlSocket(ViewerState& state, ConnectionOwner* owner)
    : m_state(state), m_owner(owner), m_receiver(state, m_groups) {
    m_state.SetControlConnection(this);
}

CControlSocket::~CControlSocket() {
    std::lock_guard guard(m_state.RequestLock());
    if (m_owner != nullptr) {
        m_owner->ControlConnectionGone();
    }
    // A newer connection may have registered itself in the meantime, and its entry must stay.
    if (m_state.ControlConnection() == this) {
        m_state.SetControlConnection(nullptr);
    }
}

void CControlSocket::Detach() {
    m_owner = nullptr;
    m_requester = {};
}

void CControlSocket::SendRequest(std::string_view request, Requester requester) {
    // Requester and pending request are both set before the write, so the answer finds them in
    // place. The request is remembered without the line end it is sent with.
    m_requester = std::move(requester);
    m_receiver.SetPendingRequest(std::string(request));
    Write(std::string(request) + "\n");
}

// Sends a header line, the group's lines and then the byte 4 as the end mark, with no line end
// after it. m_requester and the pending request are left alone.
void CControlSocket::SendUpload(GroupKey key, const SettingsGroup& group) {
    Write("Write" + std::string(InfoOf(key).mixedName) + "File \n");
    for (const std::string& line : GroupBlockLines(group)) {
        Write(line + "\n");
    }
    Write("\x04");
}

void CControlSocket::SendLine(std::string_view line) {
    Write(std::string(line) + "\n");
}

const std::optional<SettingsGroup>& CControlSocket::GroupMirror(GroupKey key) const {
    return m_groups[static_cast<int>(key)];
}

void CControlSocket::OnConnectFinished(bool connected) {
    if (m_owner != nullptr) {
        m_owner->ControlConnectDone();
    }
    // A copy, since the callback may send a new request or detach, and either replaces m_requester
    // while it is in use.
    const Requester requester = m_requester;
    requester.Lose();
    if (connected) {
        // Requests that went with an earlier connection will never complete: their windows
        // start afresh.
        for (const Requester& waiting : m_state.TakeWaitingRequesters()) {
            // The current requester is passed over: it was told just above, or has asked anew
            // since.
            if (waiting.object != m_requester.object) {
                waiting.Lose();
            }
        }
    }
}

void CControlSocket::OnReadyRead() {
    std::array<char, kReceiveBytes> bytes;
    // Checked before each read, because handling the last bytes may have closed the connection. An
    // answer of 20000 bytes takes at least three rounds.
    while (!IsClosed()) {
        const qint64 count = m_socket.read(bytes.data(), static_cast<qint64>(bytes.size()));
        if (count < 0) {
            Shutdown();
            return;
        }
        if (count == 0) {
            return;
        }
        NoticesToOwner notices(m_owner);
        m_receiver.Receive(std::string_view(bytes.data(), static_cast<std::size_t>(count)), notices,
                           [this] {
                               const Requester requester = m_requester;
                               // Forgotten before it is completed, so that an entry the completion
                               // makes for the same object is kept.
                               m_state.ForgetWaitingRequester(requester.object);
                               requester.Complete();
                           });
    }
}

}  // namespace vyra::viewer
