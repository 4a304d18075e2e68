#include "viewer/ControlReceiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <ctime>

#include "protocol/ControlProtocol.h"
#include "protocol/StateTexts.h"
#include "viewer/ViewerCalls.h"
#include "viewer/ViewerState.h"

namespace vyra::viewer {
namespace {

std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
    return ToLocalTime(CalendarTime{year, month, day, hour, minute, second});
}

// The notices in the order they came, by name and with their parameter.
class NoticeLog : public StationNotices {
public:
    void BlankVideo(int camera) override { Note("BlankVideo " + std::to_string(camera)); }
    void ClearTics() override { Note("ClearTics"); }
    void SetTic(int position) override { Note("SetTic " + std::to_string(position)); }
    void SliderStartChanged() override { Note("SliderStartChanged"); }
    void SliderEndChanged() override { Note("SliderEndChanged"); }
    void PlaybackTimeChanged() override { Note("PlaybackTimeChanged"); }
    void NewLiveState() override { Note("NewLiveState"); }
    void NewPlaybackState() override { Note("NewPlaybackState"); }
    void AccessCode(AccessCodeAnswer answer) override {
        constexpr std::array<const char*, 3> kNames = {"Required", "Accepted", "Refused"};
        Note(std::string("AccessCode ") + kNames.at(static_cast<std::size_t>(answer)));
    }

    std::vector<std::string> notices;

private:
    void Note(std::string notice) { notices.push_back(std::move(notice)); }
};

class ControlReceiverTest : public ::testing::Test {
protected:
    ControlReceiverTest() : m_groups(EmptyGroupMirrors()), m_receiver(m_state, m_groups) {
        m_state.Initialise("station.example", 2270);
    }

    void Receive(std::string_view bytes) {
        m_receiver.Receive(bytes, m_log, [this] { ++m_completions; });
    }
    std::vector<std::string> List(MirrorList list) {
        std::vector<std::string> lines;
        m_state.ReadList(list, lines);
        return lines;
    }

    ViewerState m_state;
    GroupMirrors m_groups;
    ControlReceiver m_receiver;
    NoticeLog m_log;
    int m_completions = 0;
};

TEST_F(ControlReceiverTest, NotificationLinesSetTheStateAndTellTheWindow) {
    struct Case {
        std::string line;
        std::vector<std::string> notices;
    };
    const std::vector<Case> cases = {
        {"BlankVideo 03 ", {"BlankVideo 3"}},
        {"SetTic 800 ", {"SetTic 800"}},
        {"ClearTics ", {"ClearTics"}},
        {"xxClearTicsyy", {"ClearTics"}},
        {"SetNewPlaybackState PlaybackPause ", {"NewPlaybackState"}},
        {"SetNewLiveState LiveCaptureShowDisplayWindow ", {"NewLiveState"}},
        {"m_timePlayback 2026 12 14 9 5 7 ", {"PlaybackTimeChanged"}},
        {"m_timeSliderStart 2026 12 14 0 0 0 ", {"SliderStartChanged"}},
        {"m_timeSliderEnd 2026 12 14 23 59 59 ", {"SliderEndChanged"}},
        // The word must lead and the parameters must be there.
        {" xBlankVideo 03 ", {}},
        {"BlankVideo ", {}},
        {"m_timePlayback 2026 12 14 9 5 ", {}},
        // An unknown state leaves the state alone and still tells the window.
        {"SetNewLiveState Sleeping ", {"NewLiveState"}},
        {std::string(kAccessRequired), {"AccessCode Required"}},
        {std::string(kAccessAccepted), {"AccessCode Accepted"}},
        {std::string(kAccessRefused), {"AccessCode Refused"}},
        {"AccessCode Maybe ", {}},
    };
    for (const Case& c : cases) {
        m_log.notices.clear();
        Receive(c.line + "\r\n");
        EXPECT_EQ(m_log.notices, c.notices) << c.line;
    }
    const ReportedState& reported = m_state.Reported();
    EXPECT_EQ(reported.playbackState, PlaybackPause);
    EXPECT_EQ(reported.liveState, LiveCaptureShowDisplayWindow);
    EXPECT_EQ(reported.timePlayback, Local(2026, 12, 14, 9, 5, 7));
    EXPECT_EQ(reported.timeSliderStart, Local(2026, 12, 14, 0, 0, 0));
    EXPECT_EQ(reported.timeSliderEnd, Local(2026, 12, 14, 23, 59, 59));
}

TEST_F(ControlReceiverTest, AGroupReplyFillsTheMirrorAndNotificationsStayOutOfIt) {
    m_receiver.SetPendingRequest("ReadLayoutFile");
    SettingsGroup layout = ReadDefaults(GroupKey::Layout, "");
    layout.values[1] = "RED";
    std::string reply;
    const std::vector<std::string> lines = GroupBlockLines(layout);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        reply += lines[i] + "\n";
        if (i == 4) {
            // The station's state report may arrive in the middle of a reply.
            reply += "SetNewPlaybackState PlaybackNone \nClearTics \n";
        }
    }
    Receive(reply);
    EXPECT_EQ(m_completions, 0);
    Receive("\x04");
    EXPECT_EQ(m_completions, 1);
    EXPECT_TRUE(m_receiver.PendingRequest().empty());
    EXPECT_EQ(m_log.notices.size(), 2u);

    // The texts live with the connection; the shared state only knows they came.
    EXPECT_EQ(m_groups[static_cast<int>(GroupKey::Layout)], layout);
    EXPECT_TRUE(m_state.IsReceived(GroupKey::Layout));
}

TEST_F(ControlReceiverTest, ListRepliesGoWhereTheirRequestSays) {
    struct Case {
        std::string request;
        MirrorList list;
    };
    const std::vector<Case> cases = {
        {"ReadVideoArchiveFile", MirrorList::VideoArchive},
        {"ReadRemoteUsersFile", MirrorList::RemoteUsers},
        {"GetUserHistoryFileNames", MirrorList::UserHistoryFileNames},
        {"ReadAvailableVideoCaptureSourceFile", MirrorList::AvailableVideoCaptureSources},
        {"ReadModemLineDeviceFile", MirrorList::ModemLineDevices},
    };
    for (const Case& c : cases) {
        m_receiver.SetPendingRequest(c.request);
        Receive("one\ntwo\n\x04");
        EXPECT_THAT(List(c.list), testing::ElementsAre("one", "two")) << c.request;
    }
    EXPECT_EQ(m_completions, static_cast<int>(cases.size()));
    // The archive listing is not taken for the VIDEO group.
    SettingsGroup video;
    m_state.ReadGroup(GroupKey::Video, video);
    EXPECT_EQ(video, ReadDefaults(GroupKey::Video, "station.example"));
}

TEST_F(ControlReceiverTest, AHistoryPageSaysWhetherTheFileOpened) {
    m_receiver.SetPendingRequest("ReadFromUserHistoryFile 2026_12_15.txt 0 64 ");
    Receive("TRUE\nline 1\nline 2\n\x04");
    EXPECT_TRUE(m_state.Reported().lastHistoryReadOpened);
    EXPECT_THAT(List(MirrorList::UserHistoryPage), testing::ElementsAre("line 1", "line 2"));

    m_receiver.SetPendingRequest("ReadFromUserHistoryFile gone.txt 0 64 ");
    Receive("FALSE\n\x04");
    EXPECT_FALSE(m_state.Reported().lastHistoryReadOpened);
    EXPECT_THAT(List(MirrorList::UserHistoryPage), testing::IsEmpty());

    // The end mark alone (a refused request) leaves the answer as it was.
    m_receiver.SetPendingRequest("ReadFromUserHistoryFile x.txt -1 64 ");
    Receive("\x04");
    EXPECT_FALSE(m_state.Reported().lastHistoryReadOpened);
    EXPECT_EQ(m_completions, 3);
}

TEST_F(ControlReceiverTest, RepliesKeepAtMost511LinesAndStrayEndMarksAreIgnored) {
    Receive("not a reply\n\x04");
    EXPECT_EQ(m_completions, 0);

    m_receiver.SetPendingRequest("ReadVideoArchiveFile");
    std::string reply;
    for (int i = 0; i < 600; ++i) {
        reply += "entry " + std::to_string(i) + "\n";
    }
    Receive(reply + "\x04");
    const std::vector<std::string> archive = List(MirrorList::VideoArchive);
    ASSERT_EQ(archive.size(), 511u);
    EXPECT_EQ(archive.back(), "entry 510");

    // A swap's reply carries nothing but completes the request.
    m_receiver.SetPendingRequest("VideoSwap 01 02");
    Receive("\x04");
    EXPECT_EQ(m_completions, 2);
    EXPECT_THAT(List(MirrorList::VideoArchive), testing::SizeIs(511));
}

TEST(ViewerStateTest, GroupsReadAsTheViewersDefaultsUntilTheStationSendsThem) {
    ViewerState state;
    SettingsGroup internet;
    EXPECT_FALSE(state.ReadGroup(GroupKey::Internet, internet)) << "not initialised";

    state.Initialise("cameras.example", 2270);
    ASSERT_TRUE(state.ReadGroup(GroupKey::Internet, internet));
    EXPECT_EQ(internet.values[0], "cameras.example");
    EXPECT_EQ(internet.values[1], "2269");
    EXPECT_EQ(internet.values[2], "2270");
    EXPECT_EQ(internet.values[3], "2271");
    EXPECT_EQ(internet.values[18], "2286");
    EXPECT_EQ(internet.values[19], "01");
    EXPECT_EQ(internet.values[35], "25");

    SettingsGroup history;
    ASSERT_TRUE(state.ReadGroup(GroupKey::History, history));
    EXPECT_EQ(history.labels[0], "USER HISTORY");
    EXPECT_EQ(history.statuses[0], "ENABLED");

    // Received over a connection that has gone: empty texts until it comes again.
    state.MarkReceived(GroupKey::Layout);
    SettingsGroup layout;
    ASSERT_TRUE(state.ReadGroup(GroupKey::Layout, layout));
    EXPECT_EQ(layout, SettingsGroup(InfoOf(GroupKey::Layout).entryCount));

    EXPECT_EQ(state.Reported().playbackState, PlaybackNone);
    EXPECT_EQ(state.Reported().timePlayback, ViewerState::ReferenceTime());
}

}  // namespace
}  // namespace vyra::viewer
