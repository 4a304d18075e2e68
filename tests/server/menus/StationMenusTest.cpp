/*
 * Drives the station's menu dialogs as a user would, by clicks, keys and tree selections, and
 * checks what reaches the files, the history and the main window. The fixture joins data classes
 * working on the test's folders to a Window that records the calls it gets, and hands both to the
 * dialogs in a MenuContext. Where a dialog opens a second one and waits for it, the answer is set
 * up with WhenModal beforehand. Test files are written before the dialog that shows them is built.
 */
#include "server/menus/StationMenuData.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ModalDriver.h"
#include "RecordingStation.h"
#include "StationFolderTest.h"
#include "ui/menus/Browsers.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "ui/menus/CMessageBoxDlg.h"
#include "ui/menus/CSettingsEditorDlg.h"

namespace fs = std::filesystem;

namespace vyra {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::WhenModal;

// The main window as the menus see it; it answers the remote users list.
// The window the menus report to, by the names of its calls, and the station behind it.
class Window : public MenuOwner, public testing_support::RecordingStation {
public:
    void GroupWritten(GroupKey group) override {
        messages.push_back("GroupWritten " + std::string(InfoOf(group).mixedName));
    }
    void SettingsMenuClosed() override { messages.push_back("SettingsMenuClosed"); }
    void SwitchSystem(bool on) override { messages.push_back(on ? "SystemOn" : "SystemOff"); }
    void CloseProgram() override { messages.push_back("CloseProgram"); }
    void RestartComputer() override { messages.push_back("RestartComputer"); }
    void ShutdownComputer() override { messages.push_back("ShutdownComputer"); }
    void PlayArchiveAt(std::time_t) override { messages.push_back("PlayArchiveAt"); }
    std::vector<std::string> messages;
};

// The station's data, with the history pages it is asked for counted.
class CountingData : public StationMenuData {
public:
    using StationMenuData::StationMenuData;
    bool ReadHistoryPage(const std::string& file, int first, int count,
                         std::vector<std::string>& lines) override {
        // The base call has to come first, because the entry made below counts the lines it
        // delivered.
        const bool read = StationMenuData::ReadHistoryPage(file, first, count, lines);
        pages.push_back(file + " " + std::to_string(first) + ": " + std::to_string(lines.size()));
        return read;
    }
    std::vector<std::string> pages;
};

class StationMenusTest : public testing_support::StationFolderTest {
protected:
    // Members are built in the order of their declaration. m_archive is given the address of
    // m_index, and m_data is given m_catalogue, m_archive and m_window, so m_data has to stay
    // declared after those three and m_archive after m_index.
    StationMenusTest()
        : m_catalogue(m_folders.settings / "NetworkCameraDevice.ini"),
          m_index(m_folders.video),
          m_archive(m_folders.video, m_locks.Of(LockId::VideoArchive), &m_index),
          m_data(m_store, m_history, m_locks, m_catalogue, m_archive, m_folders.settings,
                 m_window) {}

    // Camera 3's hour 14 in two halves and its hour 15, camera 4's hour 14.
    void MakeTheHoursRecordings() {
        for (const char* name : {"03_2024_05_17_14_00_00-2024_05_17_14_30_00.avi",
                                 "03_2024_05_17_14_30_00-2024_05_17_15_00_00.avi",
                                 "04_2024_05_17_14_00_00-2024_05_17_15_00_00.avi",
                                 "03_2024_05_17_15_00_00-2024_05_17_16_00_00.avi"}) {
            // The stream is a temporary, so the file is closed at the end of the statement.
            // Camera, start and end are told by the name alone; the content is the same for all
            // four.
            std::ofstream(m_folders.video / name) << "frames";
        }
    }
    void WriteDay(const std::string& date, int lines) {
        std::ofstream day(m_folders.history / (date + "_UserHistory.ini"));
        for (int i = 0; i < lines; ++i) {
            day << date << "_TOUCHSCREEN_VIDEO_09:00:" << (i % 60 < 10 ? "0" : "") << i % 60
                << " ENTRY " << i << "\r\n";
        }
    }
    // Counts lines rather than occurrences: a line holding the text twice still adds one.
    int Logged(const std::string& text) {
        int count = 0;
        for (const std::string& line : HistoryLines()) {
            count += line.find(text) != std::string::npos;
        }
        return count;
    }

    DeviceCatalogue m_catalogue;
    EventIndex m_index;
    VideoArchive m_archive;
    Window m_window;
    CountingData m_data;
    MenuContext m_context{m_data, m_window, nullptr};
};

TEST_F(StationMenusTest, EditorsWriteAsTheTouchScreenAndEveryChangeIsLogged) {
    {
        CAlarmCallMenuDlg call(m_context, {0, 0});
        call.IndexList()->setCurrentIndex(2);
        // Set up before EditLabel, which opens the keyboard and comes back only once it is closed;
        // without an answer in place the test would hang there.
        WhenModal<CKeyboardMenuDlg>([](CKeyboardMenuDlg& keyboard) {
            QTest::keyClicks(&keyboard, "anna");
            QTest::keyClick(&keyboard, Qt::Key_Return);
        });
        call.EditLabel();
        call.ExitButton()->click();
    }
    EXPECT_EQ(m_store.ReadAlarmCallSettings().labels[2], "anna");
    EXPECT_THAT(HistoryLines(),
                Contains("2026_12_14_TOUCHSCREEN_ALARMCALL_09:05:07 LABEL CHANGED TO \"anna\""));
    EXPECT_THAT(m_window.messages, ElementsAre("GroupWritten AlarmCall"));

    // DEFAULTS in the INTERNET editor: the editor's own labels of the rate and quality entries.
    m_store.WriteInternetSettings(m_store.ReadInternetSettings(), kTouchscreenUser);
    // Counted after the write above, so that the difference taken below holds only what DEFAULTS
    // and EXIT add to the history.
    const int before = Logged("LABEL CHANGED");
    {
        CInternetMenuDlg internet(m_context, {0, 0});
        internet.DefaultsButton()->click();
        internet.ExitButton()->click();
    }
    EXPECT_EQ(Logged("LABEL CHANGED") - before, 32);
    EXPECT_EQ(m_store.ReadInternetSettings().labels[19], "VIDEO 01 INTERNET FRAMERATE");
    EXPECT_EQ(m_store.ReadInternetSettings().values[0], "198.51.100.7");
    EXPECT_EQ(m_window.messages.back(), "GroupWritten Internet");
}

TEST_F(StationMenusTest, AGroupWhoseFileCannotBeReadIsNotWrittenOver) {
    const fs::path value = m_folders.settings / "ALARMDELAYValue.ini";
    // The real file has to go first, because create_symlink fails if the name is already taken.
    fs::remove(value);
    // A file that exists and cannot be opened, whoever runs the test.
    fs::create_symlink(value.filename(), value);
    // The link made above names itself: its target is its own file name, looked up in its own
    // folder. Opening it therefore fails with too many levels of links, even for an administrator,
    // while the entry itself is there.
    CAlarmDelayMenuDlg delays(m_context, {0, 0});
    WhenModal<CMessageBoxDlg>([](CMessageBoxDlg& box) {
        EXPECT_EQ(box.Line(0), "THE STATION COULD NOT READ");
        box.OkButton()->click();
    });
    delays.exec();
    // is_symlink looks at the link and does not follow it. Had the dialog written the group by
    // replacing the file, an ordinary file would stand here.
    EXPECT_TRUE(fs::is_symlink(value)) << "not replaced";
    EXPECT_TRUE(m_window.messages.empty());
}

TEST_F(StationMenusTest, TheUserHistoryLoadsPageByPageAndDeletesWholeDays) {
    WriteDay("2026_12_14", 130);
    WriteDay("2026_12_13", 3);
    CUserHistoryMenuDlg browser(m_context, {0, 0});
    // Loading goes on after the constructor has returned, so the event loop has to run until it is
    // done; the limit is ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.Loading(); }, 10000));
    // The newer day is read first. Each page starts where the last one ended, 64 lines at a time,
    // and a page without lines ends the day: 130 lines give 64, 64, 2 and 0, and the day of 3
    // lines gives 3 and 0.
    EXPECT_THAT(
        m_data.pages,
        ElementsAre("2026_12_14_UserHistory.ini 0: 64", "2026_12_14_UserHistory.ini 64: 64",
                    "2026_12_14_UserHistory.ini 128: 2", "2026_12_14_UserHistory.ini 130: 0",
                    "2026_12_13_UserHistory.ini 0: 3", "2026_12_13_UserHistory.ini 3: 0"));
    // The path runs from year, month and day through user and group to the entry, whose text
    // begins with the time.
    ASSERT_TRUE(browser.Select({"2026", "12", "14", "TOUCHSCREEN", "VIDEO", "09:00:05 ENTRY 5"}));

    WhenModal<CMessageBoxDlg>([](CMessageBoxDlg& box) {
        EXPECT_EQ(box.Line(1), "CREATED BY TOUCHSCREEN");
        EXPECT_EQ(box.Line(2), "ON THE DAY OF 12/14/2026");
        EXPECT_EQ(box.Line(3), "AT TIME 09:00:05");
        box.OkButton()->click();
    });
    browser.Details();

    WhenModal<CMessageBoxDlg>([](CMessageBoxDlg& box) {
        EXPECT_EQ(box.Line(0), "DELETE HISTORY");
        EXPECT_EQ(box.Line(1), "FOR THE DAY OF 12/14/2026 ?");
        box.OkButton()->click();
    });
    // An entry is still selected, yet the question names the whole day, and the day's file goes
    // with all its 130 lines.
    browser.Delete();
    EXPECT_FALSE(fs::exists(m_folders.history / "2026_12_14_UserHistory.ini"));
    EXPECT_TRUE(fs::exists(m_folders.history / "2026_12_13_UserHistory.ini"));
    // Deleting starts a new load, so the tree may be counted only after this second wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.Loading(); }, 10000));
    EXPECT_EQ(browser.Tree()->topLevelItemCount(), 1) << "rebuilt from the day that is left";
}

TEST_F(StationMenusTest, TheArchiveDeletesACamerasHourAndSparesTheOthers) {
    MakeTheHoursRecordings();
    CVideoArchiveMenuDlg archive(m_context, {0, 0});
    // The path ends at the camera, so the deletion covers both half-hour recordings of camera 3
    // within hour 14.
    ASSERT_TRUE(archive.Select({"2024", "05", "17", "14", "VIDEO 03"}));
    WhenModal<CMessageBoxDlg>([](CMessageBoxDlg& box) {
        EXPECT_EQ(box.Line(2), "AT HOUR 14");
        EXPECT_EQ(box.Line(3), "FROM VIDEO 03 ?");
        box.OkButton()->click();
    });
    archive.Delete();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(m_folders.video)) {
        left.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, and ElementsAre compares by position.
    std::sort(left.begin(), left.end());
    // Camera 3's hour 15 and camera 4's hour 14 stay. The event index lies in the same folder and
    // is still open, with two companion files whose names continue its own; digits sort ahead of
    // the letter E, so these three come last.
    EXPECT_THAT(left, ElementsAre("03_2024_05_17_15_00_00-2024_05_17_16_00_00.avi",
                                  "04_2024_05_17_14_00_00-2024_05_17_15_00_00.avi",
                                  EventIndex::kFileName, testing::StartsWith("Events.sqlite-"),
                                  testing::StartsWith("Events.sqlite-")));
    EXPECT_FALSE(archive.Select({"2024", "05", "17", "14", "VIDEO 03"})) << "the tree is rebuilt";

    // PLAY asks the main window only for a recording.
    ASSERT_TRUE(archive.Select({"2024", "05", "17", "14"}));
    archive.Play();
    EXPECT_TRUE(m_window.messages.empty());
    // The path above stopped at the hour and sent nothing; this one goes down to a single
    // recording.
    ASSERT_TRUE(archive.Select({"2024", "05", "17", "14", "VIDEO 04", "14:00:00  1 HOUR"}));
    archive.Play();
    EXPECT_THAT(m_window.messages, ElementsAre("PlayArchiveAt"));
}

TEST_F(StationMenusTest, TheArchiveShowsTheEventsOfEachHourAndRecording) {
    MakeTheHoursRecordings();
    // Camera 3 gets two events in the first half of hour 14 and one in the second, cameras 4 and 5
    // one each.
    for (const auto& [camera, minute] : {std::pair{3, 10}, {3, 20}, {3, 40}, {4, 5}, {5, 5}}) {
        m_index.Record(kMotionEventKind, camera,
                       testing_support::LocalMoment(2024, 5, 17, 14, minute, 0), "");
    }
    CVideoArchiveMenuDlg archive(m_context, {0, 0});
    // A path that cannot be selected gives its own text, so that a missing node is not mistaken
    // for one whose event column is empty.
    const auto shown = [&](const std::vector<std::string>& path) {
        return archive.Select(path) ? archive.Tree()->currentItem()->text(1).toStdString()
                                    : "no such node";
    };
    // Three events of camera 3 and one of camera 4.
    EXPECT_EQ(shown({"2024", "05", "17", "14"}), "4 EVENTS") << "camera 5 has no recording";
    EXPECT_EQ(shown({"2024", "05", "17", "14", "VIDEO 03", "14:00:00  30 MIN"}), "2 EVENTS");
    EXPECT_EQ(shown({"2024", "05", "17", "14", "VIDEO 03", "14:30:00  30 MIN"}), "1 EVENT");
    EXPECT_EQ(shown({"2024", "05", "17", "14", "VIDEO 04", "14:00:00  1 HOUR"}), "1 EVENT");
    // The node exists, but an hour without events shows an empty column rather than a zero.
    EXPECT_EQ(shown({"2024", "05", "17", "15"}), "");
    EXPECT_EQ(shown({"2024", "05", "17", "15", "VIDEO 03", "15:00:00  1 HOUR"}), "");
}

TEST_F(StationMenusTest, RemoteUsersAreShownByAddress) {
    // Each entry is address, underscore, port and use. The address becomes the top node and the
    // rest its child, so four entries make two nodes, the first with three children.
    m_window.remoteUsers = {"192.0.2.4_51000 CONTROL", "192.0.2.4_51001 VIDEO 01",
                            "192.0.2.4_51002 VIDEO 01", "198.51.100.9_4000 HTTP"};
    CRemoteUsersMenuDlg users(m_context, {0, 0});
    ASSERT_EQ(users.Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(users.Tree()->topLevelItem(0)->text(0), "192.0.2.4");
    EXPECT_EQ(users.Tree()->topLevelItem(0)->childCount(), 3);
    EXPECT_EQ(users.Tree()->topLevelItem(0)->child(1)->text(0), "51001 VIDEO 01");
}

}  // namespace
}  // namespace vyra
