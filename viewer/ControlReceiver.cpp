#include "viewer/ControlReceiver.h"

#include <array>
#include <ctime>
#include <optional>

#include "protocol/ControlProtocol.h"
#include "protocol/StateTexts.h"
#include "protocol/Tokens.h"
#include "viewer/ViewerState.h"

namespace vyra::viewer {
namespace {

// Ends a reply however many lines it has; Receive acts on it even in the middle of a line.
constexpr char kEndMark = 0x04;

// Where the reply to a request goes, found by the first of these words the request contains.
struct Destination {
    enum class Kind { Group, List, HistoryPage, Swap };
    std::string_view word;
    Kind kind;
    GroupKey group = GroupKey::AlarmCall;
    MirrorList list = MirrorList::RemoteUsers;
};

constexpr Destination Group(std::string_view word, GroupKey key) {
    return {word, Destination::Kind::Group, key};
}

// AlarmCall merely fills the place before list; CompleteRequest looks at group only for the Group
// kind.
constexpr Destination List(std::string_view word, MirrorList list) {
    return {word, Destination::Kind::List, GroupKey::AlarmCall, list};
}

// The search runs from the top and accepts the word anywhere in the request, so where one word
// contains another the longer must stand first. The words RequestFor builds for the menus must be
// found here, or their replies are dropped and their requests do not complete.
constexpr std::array<Destination, 26> kDestinations = {{
    List("GetUserHistoryFileNames", MirrorList::UserHistoryFileNames),
    List("ReadAvailableAudioCaptureSourceFile", MirrorList::AvailableAudioCaptureSources),
    List("ReadAvailableAudioCompressorFile", MirrorList::AvailableAudioCompressors),
    List("ReadAvailableVideoCaptureSourceFile", MirrorList::AvailableVideoCaptureSources),
    List("ReadAvailableVideoCompressorFile", MirrorList::AvailableVideoCompressors),
    Group("ReadAlarmCallFile", GroupKey::AlarmCall),
    Group("ReadAlarmDelayFile", GroupKey::AlarmDelay),
    Group("ReadAlarmEmailFile", GroupKey::AlarmEmail),
    Group("ReadAlarmSensorFile", GroupKey::AlarmSensor),
    Group("ReadAlarmSirenFile", GroupKey::AlarmSiren),
    Group("ReadAlarmSMSFile", GroupKey::AlarmSms),
    Group("ReadAlarmStateFile", GroupKey::AlarmState),
    Group("ReadAudioFile", GroupKey::Audio),
    Group("ReadHistoryFile", GroupKey::History),
    Group("ReadInternetFile", GroupKey::Internet),
    Group("ReadLayoutFile", GroupKey::Layout),
    Group("ReadModemFile", GroupKey::Modem),
    List("ReadModemLineDeviceFile", MirrorList::ModemLineDevices),
    List("ReadModemPlaybackDeviceFile", MirrorList::ModemPlaybackDevices),
    Group("ReadPasswordFile", GroupKey::Password),
    List("ReadRemoteUsersFile", MirrorList::RemoteUsers),
    Group("ReadShutdownFile", GroupKey::Shutdown),
    {"ReadFromUserHistoryFile", Destination::Kind::HistoryPage},
    List("ReadVideoArchiveFile", MirrorList::VideoArchive),
    Group("ReadVideoFile", GroupKey::Video),
    {"VideoSwap", Destination::Kind::Swap},
}};

// Lines are reply data only while a request that is answered with lines is pending.
std::optional<Destination> DestinationOf(std::string_view request, bool includeSwap) {
    // An empty request contains none of the words, so once CompleteRequest has cleared it, stray
    // lines and further end marks find no destination.
    for (const Destination& destination : kDestinations) {
        if ((includeSwap || destination.kind != Destination::Kind::Swap) &&
            request.find(destination.word) != std::string_view::npos) {
            return destination;
        }
    }
    return std::nullopt;
}

// The six fields of a time line as a local time, daylight saving as the system decides.
std::time_t LocalTime(TokenReader& tokens) {
    CalendarTime time;
    // The reader must already be past the line's word. The pointers stand in the order the fields
    // are sent: a line ending in "14 30 0" gives hour 14, minute 30 and second 0.
    for (int* field :
         {&time.year, &time.month, &time.day, &time.hour, &time.minute, &time.second}) {
        *field = ToInteger(tokens.Next());
    }
    return ToLocalTime(time);
}

// The words as they stand in the stream, some spelled differently from the enumerators.
// HandleNotification turns None away before IsComplete could compare with its empty word.
std::string_view WordOf(ViewerNotification notification) {
    switch (notification) {
        case ViewerNotification::BlankVideo:
            return "BlankVideo";
        case ViewerNotification::SetTic:
            return "SetTic";
        case ViewerNotification::ClearTics:
            return "ClearTics";
        case ViewerNotification::TimePlayback:
            return "m_timePlayback";
        case ViewerNotification::TimeSliderStart:
            return "m_timeSliderStart";
        case ViewerNotification::TimeSliderEnd:
            return "m_timeSliderEnd";
        case ViewerNotification::SetNewPlaybackState:
            return "SetNewPlaybackState";
        case ViewerNotification::SetNewLiveState:
            return "SetNewLiveState";
        case ViewerNotification::None:
            break;
    }
    return {};
}

int ParameterCount(ViewerNotification notification) {
    switch (notification) {
        case ViewerNotification::TimePlayback:
        case ViewerNotification::TimeSliderStart:
        case ViewerNotification::TimeSliderEnd:
            return 6;
        case ViewerNotification::ClearTics:
        case ViewerNotification::None:
            return 0;
        default:
            return 1;
    }
}

// Whether the line starts with the word and carries its parameters.
bool IsComplete(std::string_view line, ViewerNotification notification) {
    TokenReader tokens(line);
    if (tokens.Next() != WordOf(notification)) {
        return false;
    }
    std::string_view token;
    // With m_timePlayback and only five numbers, the sixth pass finds no token and the line counts
    // as incomplete.
    for (int i = 0; i < ParameterCount(notification); ++i) {
        if (!tokens.Next(" ", token)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Both references must outlive the receiver. One slot more than kMaxReplyLines is allotted, for
// StoreReplyLine to write surplus lines into.
ControlReceiver::ControlReceiver(ViewerState& state, GroupMirrors& groups)
    : m_state(state), m_groups(groups), m_replyLines(kMaxReplyLines + 1) {}

void ControlReceiver::Receive(std::string_view bytes, StationNotices& notices,
                              const Completed& completed) {
    for (char byte : bytes) {
        switch (byte) {
            case kEndMark:
                CompleteRequest(completed);
                break;
            case '\r':
                break;
            case '\n':
                HandleLine(notices);
                m_currentLine.clear();
                break;
            default:
                m_currentLine.push_back(byte);
        }
    }
}

void ControlReceiver::HandleLine(StationNotices& notices) {
    if (HandleAccessLine(m_currentLine, notices) || HandleMotionLine(m_currentLine, notices) ||
        HandleNotification(m_currentLine, notices)) {
        return;
    }
    if (DestinationOf(m_pendingRequest, false)) {
        StoreReplyLine(m_currentLine);
    }
}

bool ControlReceiver::HandleAccessLine(std::string_view line, StationNotices& notices) {
    std::optional<AccessCodeAnswer> answer;
    if (line == kAccessRequired) {
        answer = AccessCodeAnswer::Required;
    } else if (line == kAccessAccepted) {
        answer = AccessCodeAnswer::Accepted;
    } else if (line == kAccessRefused) {
        answer = AccessCodeAnswer::Refused;
    }
    if (answer) {
        notices.AccessCode(*answer);
    }
    return answer.has_value();
}

bool ControlReceiver::HandleMotionLine(std::string_view line, StationNotices& notices) {
    if (const std::optional<MotionEventChange> change = ParseMotionEventLine(line)) {
        m_state.Reported().motion[change->camera - 1] = change->started;
        notices.MotionChanged(change->camera);
        return true;
    }
    if (line == kClearMotionMarks) {
        notices.ClearMotionMarks();
        return true;
    }
    if (const std::optional<MotionMarkLine> mark = ParseSetMotionMarkLine(line)) {
        notices.SetMotionMark(mark->camera, mark->from, mark->to);
        return true;
    }
    return false;
}

bool ControlReceiver::HandleNotification(std::string_view line, StationNotices& notices) {
    const ViewerNotification notification = RecogniseViewerNotification(line);
    if (notification == ViewerNotification::None) {
        return false;
    }
    if (notification == ViewerNotification::ClearTics) {
        notices.ClearTics();
        return true;
    }
    if (!IsComplete(line, notification)) {
        return true;
    }
    TokenReader tokens(line);
    tokens.Next();
    ReportedState& reported = m_state.Reported();
    switch (notification) {
        case ViewerNotification::BlankVideo:
            notices.BlankVideo(ToInteger(tokens.Next()));
            break;
        case ViewerNotification::SetTic:
            notices.SetTic(ToInteger(tokens.Next()));
            break;
        case ViewerNotification::TimePlayback:
            reported.timePlayback = LocalTime(tokens);
            notices.PlaybackTimeChanged();
            break;
        case ViewerNotification::TimeSliderStart:
            reported.timeSliderStart = LocalTime(tokens);
            notices.SliderStartChanged();
            break;
        case ViewerNotification::TimeSliderEnd:
            reported.timeSliderEnd = LocalTime(tokens);
            notices.SliderEndChanged();
            break;
        case ViewerNotification::SetNewPlaybackState:
            reported.playbackState =
                PlaybackStateFromName(tokens.Next()).value_or(reported.playbackState);
            notices.NewPlaybackState();
            break;
        case ViewerNotification::SetNewLiveState:
            reported.liveState = LiveStateFromName(tokens.Next()).value_or(reported.liveState);
            notices.NewLiveState();
            break;
        default:
            break;
    }
    return true;
}

void ControlReceiver::StoreReplyLine(std::string line) {
    m_replyLines[m_replyCount] = std::move(line);
    m_replyCount = std::min(m_replyCount + 1, kMaxReplyLines);
}

void ControlReceiver::CompleteRequest(const Completed& completed) {
    const auto destination = DestinationOf(m_pendingRequest, true);
    if (!destination) {
        return;
    }
    const std::vector<std::string> lines(m_replyLines.begin(), m_replyLines.begin() + m_replyCount);
    switch (destination->kind) {
        case Destination::Kind::Group: {
            std::lock_guard guard(m_state.EntryLock(destination->group));
            const int count = InfoOf(destination->group).entryCount;
            // The end mark alone, or a block cut short, is no group: nothing of it may be taken
            // for the station's settings and sent back.
            std::optional<SettingsGroup>& mirror = m_groups[static_cast<int>(destination->group)];
            mirror.reset();
            if (lines.size() == static_cast<std::size_t>(3 * count)) {
                mirror = GroupFromBlock(lines, count);
            }
            m_state.MarkReceived(destination->group);
            break;
        }
        case Destination::Kind::List:
            m_state.StoreList(destination->list, lines);
            break;
        case Destination::Kind::HistoryPage: {
            std::lock_guard guard(m_state.EntryLock(MirrorList::UserHistoryPage));
            if (!lines.empty()) {
                m_state.Reported().lastHistoryReadOpened = lines.front() != "FALSE";
            }
            m_state.StoreList(MirrorList::UserHistoryPage,
                              lines.empty()
                                  ? std::vector<std::string>()
                                  : std::vector<std::string>(lines.begin() + 1, lines.end()));
            break;
        }
        case Destination::Kind::Swap:
            break;
    }
    m_currentLine.clear();
    m_pendingRequest.clear();
    std::fill(m_replyLines.begin(), m_replyLines.begin() + m_replyCount + 1, std::string());
    m_replyCount = 0;
    if (completed) {
        completed();
    }
}

}  // namespace vyra::viewer
