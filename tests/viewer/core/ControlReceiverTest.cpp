/*
 * Feeds a ControlReceiver the bytes of a control connection and checks where each line ends up. A
 * notification changes the shared ViewerState or calls the window's notices, while other lines
 * belong to the reply that the pending request waits for. The byte 4 ends a reply, clears the
 * request and calls the completion callback, so a request has to be set before its reply arrives.
 * Group replies fill mirrors kept apart from the state, and list replies go into the state. The
 * last test uses ViewerState alone, to show what it answers before and after a group is marked as
 * received.
 */
#include "viewer/ControlReceiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "protocol/ControlProtocol.h"
#include "protocol/StateTexts.h"
#include "viewer/ViewerCalls.h"
#include "viewer/ViewerState.h"

namespace vyra::viewer {
namespace {

// Expected times go through ToLocalTime, so they are local times and do not depend on the time
// zone of the machine.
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
    void MotionChanged(int camera) override { Note("MotionChanged " + std::to_string(camera)); }
    void ClearMotionMarks() override { Note("ClearMotionMarks"); }
    void SetMotionMark(int camera, int from, int to) override {
        Note("SetMotionMark " + std::to_string(camera) + " " + std::to_string(from) + "-" +
             std::to_string(to));
    }
    void AccessCode(AccessCodeAnswer answer) override {
        // The names are picked by the enum's numeric value, so their order must follow
        // AccessCodeAnswer. A value past the third makes at() throw instead of reading beyond the
        // array.
        constexpr std::array<const char*, 3> kNames = {"Required", "Accepted", "Refused"};
        Note(std::string("AccessCode ") + kNames.at(static_cast<std::size_t>(answer)));
    }

    std::vector<std::string> notices;

private:
    void Note(std::string notice) { notices.push_back(std::move(notice)); }
};

class ControlReceiverTest : public ::testing::Test {
protected:
    // The state is initialised before any bytes arrive, as its groups cannot be read until then.
    ControlReceiverTest() : m_receiver(m_state, m_groups) {
        m_state.Initialise("station.example", 2270);
    }

    // The callback only counts, so a test can tell how many replies have been completed.
    void Receive(std::string_view bytes) {
        m_receiver.Receive(bytes, m_log, [this] { ++m_completions; });
    }
    std::vector<std::string> List(MirrorList list) {
        std::vector<std::string> lines;
        m_state.ReadList(list, lines);
        return lines;
    }

    // The state and the mirrors must stay declared above the receiver, which is constructed from
    // both.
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
    // ClearTics is recognised even in the middle of a line, as "xxClearTicsyy" shows, whereas
    // BlankVideo must stand at the very start: one blank and an x before it are enough to have it
    // ignored.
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
        // The lines end in a carriage return and a line feed here and in a bare line feed
        // elsewhere, so both endings have to work.
        Receive(c.line + "\r\n");
        EXPECT_EQ(m_log.notices, c.notices) << c.line;
    }
    // Read after the whole table, so it also proves what the later lines left alone: "Sleeping"
    // did not replace the live state, and the playback time without its seconds did not replace
    // 9:05:07.
    const ReportedState& reported = m_state.Reported();
    EXPECT_EQ(reported.playbackState, PlaybackPause);
    EXPECT_EQ(reported.liveState, LiveCaptureShowDisplayWindow);
    EXPECT_EQ(reported.timePlayback, Local(2026, 12, 14, 9, 5, 7));
    EXPECT_EQ(reported.timeSliderStart, Local(2026, 12, 14, 0, 0, 0));
    EXPECT_EQ(reported.timeSliderEnd, Local(2026, 12, 14, 23, 59, 59));
}

// A camera is seen moving from its Start line to its End line, and the slider's marks come as
// lines of their own; a line of these words that is not exactly one of them changes nothing,
// and none of them is a reply line.
TEST_F(ControlReceiverTest, MotionLinesMarkTheCameraAndTheSliderAndNothingElse) {
    struct Case {
        std::string line;
        std::vector<std::string> notices;
        std::array<bool, kCameraCount> motion;
    };
    auto moving = [](std::initializer_list<int> cameras) {
        std::array<bool, kCameraCount> motion{};
        for (int camera : cameras) {
            // Cameras count from 1 and the array from 0, so camera 16 is element 15.
            motion[camera - 1] = true;
        }
        return motion;
    };
    // The last column is the state after the line, and it carries over to the next case, so the
    // order matters. Camera 16 starts in the second case and stays moving to the end, because its
    // later End lines are malformed. A camera number needs two digits from 01 to 16, and a mark
    // must not start below 0 or end before it starts.
    const std::vector<Case> cases = {
        {"MotionEvent 01 Start ", {"MotionChanged 1"}, moving({1})},
        {"MotionEvent 16 Start ", {"MotionChanged 16"}, moving({1, 16})},
        {"MotionEvent 01 End ", {"MotionChanged 1"}, moving({16})},
        {"MotionEvent 17 Start ", {}, moving({16})},
        {"MotionEvent 00 Start ", {}, moving({16})},
        {"MotionEvent 3 Start ", {}, moving({16})},
        {"MotionEvent 02 Begin ", {}, moving({16})},
        {"MotionEvent 16 End extra", {}, moving({16})},
        {"MotionEvent 16", {}, moving({16})},
        {"xMotionEvent 16 End ", {}, moving({16})},
        {"ClearMotionMarks ", {"ClearMotionMarks"}, moving({16})},
        {"SetMotionMark 02 10 40 ", {"SetMotionMark 2 10-40"}, moving({16})},
        {"SetMotionMark 02 40 10 ", {}, moving({16})},
        {"SetMotionMark 17 10 40 ", {}, moving({16})},
        {"SetMotionMark 02 -1 40 ", {}, moving({16})},
        {"SetMotionMark 02 10 ", {}, moving({16})},
    };
    // A reply is awaited throughout, so a motion line that was not recognised as a notification
    // could end up in the list of users.
    m_receiver.SetPendingRequest("ReadRemoteUsersFile");
    for (const Case& c : cases) {
        m_log.notices.clear();
        // A copy taken before the line arrives, to show that motion lines leave the live state and
        // the playback time as they were.
        const ReportedState before = m_state.Reported();
        Receive(c.line + "\n");
        EXPECT_EQ(m_log.notices, c.notices) << c.line;
        EXPECT_EQ(m_state.Reported().motion, c.motion) << c.line;
        EXPECT_EQ(m_state.Reported().liveState, before.liveState) << c.line;
        EXPECT_EQ(m_state.Reported().timePlayback, before.timePlayback) << c.line;
    }
    // The Start and End lines came amid the pending reply without becoming part of it.
    Receive("10.0.0.2_5000 CONTROL\n\x04");
    EXPECT_EQ(m_completions, 1);
    const std::vector<std::string> users = List(MirrorList::RemoteUsers);
    EXPECT_EQ(std::count(users.begin(), users.end(), "10.0.0.2_5000 CONTROL"), 1) << users.size();
    // Counts only well-formed notifications among the reply's lines. The malformed ones are not in
    // the condition, so their place is left open, and the size is printed above if that check
    // fails.
    EXPECT_EQ(std::count_if(users.begin(), users.end(),
                            [](const std::string& line) {
                                return line == "MotionEvent 01 Start " ||
                                       line == "MotionEvent 01 End " ||
                                       line == "ClearMotionMarks " ||
                                       line == "SetMotionMark 02 10 40 ";
                            }),
              0);
}

TEST_F(ControlReceiverTest, AGroupReplyFillsTheMirrorAndNotificationsStayOutOfIt) {
    m_receiver.SetPendingRequest("ReadLayoutFile");
    SettingsGroup layout = ReadDefaults(GroupKey::Layout, "");
    // Changes one value from its default, so a mirror that merely held the defaults would not pass
    // the comparison.
    layout.values[1] = "RED";
    std::string reply;
    const std::vector<std::string> lines = GroupBlockLines(layout);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        reply += lines[i] + "\n";
        // The two notifications are put in after the fifth line of the block, and so well inside
        // it.
        if (i == 4) {
            // The station's state report may arrive in the middle of a reply.
            reply += "SetNewPlaybackState PlaybackNone \nClearTics \n";
        }
    }
    Receive(reply);
    // All the lines have arrived but the end mark has not, so the request must still be open; the
    // single byte sent next completes it.
    EXPECT_EQ(m_completions, 0);
    Receive("\x04");
    EXPECT_EQ(m_completions, 1);
    EXPECT_TRUE(m_receiver.PendingRequest().empty());
    // Both notifications reached the window, and the equality below shows that neither was taken
    // for a line of the group.
    EXPECT_EQ(m_log.notices.size(), 2u);

    // The texts live with the connection; the shared state only knows they came.
    ASSERT_TRUE(m_groups[static_cast<int>(GroupKey::Layout)].has_value());
    EXPECT_EQ(*m_groups[static_cast<int>(GroupKey::Layout)], layout);
    EXPECT_TRUE(m_state.IsReceived(GroupKey::Layout));
}

TEST_F(ControlReceiverTest, AGroupAnswerWithoutItsWholeBlockLeavesNoGroup) {
    const SettingsGroup delays = ReadDefaults(GroupKey::AlarmDelay, "");
    // Builds an answer from the first lines of the block and the end mark. With 0 it is the end
    // mark alone, with 14 the last line is missing, and with 15 the block is whole.
    auto block = [&](std::size_t lineCount) {
        std::string reply;
        const std::vector<std::string> lines = GroupBlockLines(delays);
        for (std::size_t i = 0; i < lineCount; ++i) {
            reply += lines[i] + "\n";
        }
        return reply + "\x04";
    };
    struct Case {
        const char* name;
        std::string reply;
        bool whole;
    };
    // In this order: a group once whole is not kept when a later answer comes without it.
    const std::vector<Case> cases = {
        {"the end mark alone (the station could not read it)", block(0), false},
        {"the whole block", block(15), true},
        {"a block cut short", block(14), false},
        {"the whole block again", block(15), true},
        {"the end mark alone after a whole block", block(0), false},
    };
    for (const Case& c : cases) {
        m_receiver.SetPendingRequest("ReadAlarmDelayFile");
        Receive(c.reply);
        // The mirror is looked at after every answer, because one without a whole block has to
        // empty it again, not leave the earlier group in place.
        const std::optional<SettingsGroup>& mirror =
            m_groups[static_cast<int>(GroupKey::AlarmDelay)];
        EXPECT_EQ(mirror.has_value(), c.whole) << c.name;
        if (mirror) {
            EXPECT_EQ(*mirror, delays) << c.name;
        }
        // Being received means that the station has answered, not that a group came, so it holds
        // for the incomplete answers too.
        EXPECT_TRUE(m_state.IsReceived(GroupKey::AlarmDelay)) << "answered: " << c.name;
    }
    // Incomplete answers also complete their request; otherwise a caller would go on waiting for a
    // group that is not coming.
    EXPECT_EQ(m_completions, static_cast<int>(cases.size()));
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
        // The same two lines are sent each time, so the request alone decides which list they go
        // to.
        Receive("one\ntwo\n\x04");
        EXPECT_THAT(List(c.list), testing::ElementsAre("one", "two")) << c.request;
    }
    EXPECT_EQ(m_completions, static_cast<int>(cases.size()));
    // The archive listing is not taken for the VIDEO group.
    SettingsGroup video;
    m_state.ReadGroup(GroupKey::Video, video);
    // The request for the archive also has Video in its name, but the group must still read as its
    // defaults.
    EXPECT_EQ(video, ReadDefaults(GroupKey::Video, "station.example"));
}

TEST_F(ControlReceiverTest, AHistoryPageSaysWhetherTheFileOpened) {
    m_receiver.SetPendingRequest("ReadFromUserHistoryFile 2026_12_15.txt 0 64 ");
    // The first line says whether the file opened and is not part of the page, so three lines sent
    // give a page of two.
    Receive("TRUE\nline 1\nline 2\n\x04");
    EXPECT_TRUE(m_state.Reported().lastHistoryReadOpened);
    EXPECT_THAT(List(MirrorList::UserHistoryPage), testing::ElementsAre("line 1", "line 2"));

    m_receiver.SetPendingRequest("ReadFromUserHistoryFile gone.txt 0 64 ");
    Receive("FALSE\n\x04");
    EXPECT_FALSE(m_state.Reported().lastHistoryReadOpened);
    // The earlier page must be gone: a file that did not open gives an empty page, not the lines
    // of the one before.
    EXPECT_THAT(List(MirrorList::UserHistoryPage), testing::IsEmpty());

    // The end mark alone (a refused request) leaves the answer as it was.
    m_receiver.SetPendingRequest("ReadFromUserHistoryFile x.txt -1 64 ");
    Receive("\x04");
    EXPECT_FALSE(m_state.Reported().lastHistoryReadOpened);
    // The refused request counts as completed like the other two.
    EXPECT_EQ(m_completions, 3);
}

TEST_F(ControlReceiverTest, RepliesKeepAtMost511LinesAndStrayEndMarksAreIgnored) {
    // With no request pending there is nothing to complete, so the line and the end mark pass
    // without calling the callback.
    Receive("not a reply\n\x04");
    EXPECT_EQ(m_completions, 0);

    m_receiver.SetPendingRequest("ReadVideoArchiveFile");
    std::string reply;
    for (int i = 0; i < 600; ++i) {
        reply += "entry " + std::to_string(i) + "\n";
    }
    Receive(reply + "\x04");
    const std::vector<std::string> archive = List(MirrorList::VideoArchive);
    // Of the 600 lines the first 511 are kept, entry 0 to entry 510, and the remaining 89 are
    // dropped without disturbing the end of the reply.
    ASSERT_EQ(archive.size(), 511u);
    EXPECT_EQ(archive.back(), "entry 510");

    // A swap's reply carries nothing but completes the request.
    m_receiver.SetPendingRequest("VideoSwap 01 02");
    Receive("\x04");
    // Two completions, for the archive and the swap; the stray end mark at the beginning added
    // none. The swap also leaves the archive list from the earlier reply untouched.
    EXPECT_EQ(m_completions, 2);
    EXPECT_THAT(List(MirrorList::VideoArchive), testing::SizeIs(511));
}

TEST(ViewerStateTest, GroupsReadAsTheViewersDefaultsUntilTheStationSendsThem) {
    ViewerState state;
    SettingsGroup internet;
    // Before Initialise there is no host name to build defaults from, so the read reports failure.
    EXPECT_FALSE(state.ReadGroup(GroupKey::Internet, internet)) << "not initialised";

    state.Initialise("cameras.example", 2270);
    ASSERT_TRUE(state.ReadGroup(GroupKey::Internet, internet));
    EXPECT_EQ(internet.values[0], "cameras.example");
    EXPECT_EQ(internet.values[1], "2269");
    EXPECT_EQ(internet.values[2], "2270");
    EXPECT_EQ(internet.values[3], "2271");
    // Checks the far end of a run of ports: index 18 is fifteen past index 3, just as 2286 is
    // fifteen past 2271.
    EXPECT_EQ(internet.values[18], "2286");
    EXPECT_EQ(internet.values[19], "01");
    EXPECT_EQ(internet.values[35], "25");

    SettingsGroup history;
    ASSERT_TRUE(state.ReadGroup(GroupKey::History, history));
    EXPECT_EQ(history.labels[0], "USER HISTORY");
    EXPECT_EQ(history.statuses[0], "ENABLED");

    EXPECT_EQ(state.ReadGroupToEdit(GroupKey::History), history) << "never asked: the defaults";

    // Received over a connection that has gone: its texts went with it. The menus are drawn in
    // the default colours, and there is nothing an editor may send back.
    state.MarkReceived(GroupKey::Layout);
    SettingsGroup layout;
    // For display a group marked as received but without its texts still reads successfully, as
    // the defaults.
    ASSERT_TRUE(state.ReadGroup(GroupKey::Layout, layout));
    EXPECT_EQ(layout, ReadDefaults(GroupKey::Layout, "cameras.example"));
    // Contrast with History above, which was never received and may be edited from its defaults.
    // Here the station has its own settings, and an editor opened on defaults could overwrite
    // them.
    EXPECT_FALSE(state.ReadGroupToEdit(GroupKey::Layout).has_value());

    EXPECT_EQ(state.Reported().playbackState, PlaybackNone);
    // Until the station reports a time, the playback time is the fixed reference time.
    EXPECT_EQ(state.Reported().timePlayback, ViewerState::ReferenceTime());
}

}  // namespace
}  // namespace vyra::viewer
