/*
 * Drives the menu dialogs as a user would and compares what they show with what they leave behind.
 * A test fills the in-memory data, builds a dialog on the shared context, presses its buttons, and
 * then looks at the texts, the stored groups and the window's logged calls. Where a step opens a
 * modal dialog, WhenModal is given its handler beforehand, because the step does not return until
 * that dialog is closed. Several tests also pin down when a change is written: at once, at EXIT,
 * or not at all.
 */
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeMenuData.h"
#include "ModalDriver.h"
#include "ui/menus/Browsers.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "ui/menus/CMessageBoxDlg.h"
#include "ui/menus/CSettingsEditorDlg.h"
#include "ui/menus/NavigationMenus.h"

namespace vyra {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing_support::WhenModal;

class MenusTest : public ::testing::Test {
protected:
    // The data and the window are declared before the context because members are built in
    // declaration order and the context is made from both.
    testing_support::FakeMenuData m_data;
    testing_support::RecordingWindow m_window;
    MenuContext m_context{m_data, m_window, nullptr};
};

TEST_F(MenusTest, AMenuFillsItsPlaceInTheLayoutColours) {
    SettingsGroup layout = m_data.ReadGroup(GroupKey::Layout);
    // The expectations below show the use of four of these values: the second colours the window,
    // the third the label text, the fourth a button's background and the fifth its text. "gray" is
    // chosen because it is not a known name here, and so has to come out as black.
    layout.values = {"5", "RED", "YELLOW", "BLUE", "gray"};
    m_data.groups[GroupKey::Layout] = layout;
    CAlarmMenuDlg menu(m_context, {10, 20});
    EXPECT_EQ(menu.geometry(), QRect(10, 20, 640, 480));
    EXPECT_EQ(menu.palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_EQ(menu.Colours().labelText, QColor(Qt::yellow));
    MenuButton* alerts = menu.Button("ALERTS");
    ASSERT_NE(alerts, nullptr);
    EXPECT_EQ(alerts->BackgroundColour(), QColor(Qt::blue));
    EXPECT_EQ(alerts->TextColour(), QColor(Qt::black)) << "an unknown name is black";
    EXPECT_EQ(alerts->geometry(), QRect(5, 290, 630, 90));
    const QImage drawn = menu.grab().toImage();
    // Samples the drawn picture, not just the reported colour. The point lies 200 pixels right of
    // the centre, inside a button that reaches about 315 pixels to either side, and away from the
    // middle where a caption could cover the background.
    EXPECT_EQ(drawn.pixelColor(alerts->geometry().center() + QPoint(200, 0)), QColor(Qt::blue));
}

TEST_F(MenusTest, TheMessageBoxShowsFourLinesAndTellsOkFromCancel) {
    CMessageBoxDlg box(m_context, {0, 0}, {"DELETE VIDEO", "FOR THE YEAR 2024 ?", "", ""});
    EXPECT_EQ(box.Line(0), "DELETE VIDEO");
    EXPECT_EQ(box.Line(1), "FOR THE YEAR 2024 ?");
    // The four lines have the indexes 0 to 3, so 4 is past the end and has to read as empty text.
    EXPECT_EQ(box.Line(4), "");
    // The handler is set before ShowMessageBox, which returns only after the box has been
    // answered: false for CANCEL here, true for OK below.
    WhenModal<CMessageBoxDlg>([](CMessageBoxDlg& shown) { shown.CancelButton()->click(); });
    EXPECT_FALSE(ShowMessageBox(m_context, {0, 0}, {"ONLY ONE LINE", "", "", ""}));
    WhenModal<CMessageBoxDlg>([](CMessageBoxDlg& shown) {
        EXPECT_EQ(shown.Line(0), "ONLY ONE LINE");
        shown.OkButton()->click();
    });
    EXPECT_TRUE(ShowMessageBox(m_context, {0, 0}, {"ONLY ONE LINE", "", "", ""}));
}

TEST_F(MenusTest, TheArchiveSaysWhoseRecordingsItKeptBecauseTheyAreBeingWritten) {
    // One recording is enough to give the tree a 2024 node that can be selected.
    m_data.archive = {"2024_05_17_14_VIDEO 03_14:00:00  1 HOUR"};
    struct Case {
        std::vector<int> kept;
        std::array<QString, 4> said;
    };
    // Two cameras fit on one line. Sixteen are split 6, 6 and 4, which uses the three lines left
    // under the heading, and the word VIDEO stands only before the first number.
    const Case cases[] = {
        {{3, 7}, {"KEPT WHILE RECORDING:", "VIDEO 03 07", "", ""}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {"KEPT WHILE RECORDING:", "VIDEO 01 02 03 04 05 06", "07 08 09 10 11 12",
          "13 14 15 16"}},
    };
    for (const Case& c : cases) {
        m_data.keptCameras = c.kept;
        CVideoArchiveMenuDlg archive(m_context, {0, 0});
        ASSERT_TRUE(archive.Select({"2024"}));
        std::array<QString, 4> said;
        // Delete shows two boxes in turn, a confirmation and then the report. The handler for the
        // second is set from within the first, so that each box meets its own handler although
        // both have the same type.
        WhenModal<CMessageBoxDlg>([&said](CMessageBoxDlg& confirmation) {
            confirmation.OkButton()->click();
            WhenModal<CMessageBoxDlg>([&said](CMessageBoxDlg& box) {
                for (int i = 0; i < 4; ++i) {
                    said[i] = box.Line(i);
                }
                box.OkButton()->click();
            });
        });
        archive.Delete();
        EXPECT_EQ(said, c.said);
    }
    // The data outlives both rounds of the loop, so the pattern for the selected year appears once
    // for each case.
    EXPECT_THAT(m_data.deletedPatterns, ElementsAre("*_2024_*", "*_2024_*"));
}

TEST_F(MenusTest, EditorsStepAroundTheirEntriesAndToggleTheStatus) {
    m_data.devices[DeviceCategory::VideoCaptureSource] = {"None", "test://ball", "/dev/video0"};
    CVideoMenuDlg video(m_context, {0, 0});
    EXPECT_EQ(video.IndexList()->currentText(), "01");
    EXPECT_EQ(video.LabelField()->text(), "LIVE CAPTURE SOURCE 01");
    // Stepping back from the first entry wraps to the last, 64, and the step forward below wraps
    // from there to 01.
    video.PreviousButton()->click();
    EXPECT_EQ(video.IndexList()->currentText(), "64");
    EXPECT_EQ(video.LabelField()->text(), "DISPLAY FRAME RATE 16");
    EXPECT_EQ(video.ValueField()->currentText(), "02");
    video.NextButton()->click();
    EXPECT_EQ(video.IndexList()->currentText(), "01");
    // A choice list: the catalogue's sources; picking one changes the value.
    EXPECT_EQ(video.ValueField()->count(), 3);
    // Setting the index from code does not make a QComboBox emit activated, which Qt keeps for a
    // user's choice. The signal is therefore emitted by hand, and the group's value is expected to
    // follow it.
    video.ValueField()->setCurrentIndex(1);
    emit video.ValueField()->activated(1);
    EXPECT_EQ(video.Group().values[0], "test://ball");
    video.StatusButton()->click();
    EXPECT_EQ(video.StatusButton()->text(), "DISABLED");
    video.StatusButton()->click();
    EXPECT_EQ(video.StatusButton()->text(), "ENABLED");

    // The controls carry the numbers of the dialog they stand for.
    EXPECT_EQ(video.objectName(), "1485");
    EXPECT_EQ(video.ExitButton()->objectName(), "1478");
    EXPECT_EQ(video.ValueField()->objectName(), "1483");

    CAlarmSirenMenuDlg siren(m_context, {0, 0});
    // The step forward ends on entry 01, and the siren's value field is disabled, so it offers
    // nothing to edit there.
    siren.NextButton()->click();
    EXPECT_EQ(siren.IndexList()->currentText(), "01");
    EXPECT_FALSE(siren.ValueField()->isEnabled());
}

TEST_F(MenusTest, KeypadValuesAreClampedToTheirRange) {
    struct Case {
        GroupKey group;
        int entry;  // as the index list counts
        std::string stored;
    };
    // Every case types 0, so the stored value shows the lower bound of the range: the delay and
    // the sensor entry are raised to 1, while the port keeps 0.
    const Case cases[] = {{GroupKey::AlarmDelay, 1, "1"},  // 1..36000: 0 becomes 1
                          {GroupKey::Internet, 2, "0"},    // a port: 0 stays
                          {GroupKey::AlarmSensor, 1, "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(InfoOf(c.group).upperKey);
        // Held by the common base class, so that the same steps below serve all three editors.
        std::unique_ptr<CSettingsEditorDlg> editor;
        if (c.group == GroupKey::AlarmDelay) {
            editor = std::make_unique<CAlarmDelayMenuDlg>(m_context, QPoint());
        } else if (c.group == GroupKey::Internet) {
            editor = std::make_unique<CInternetMenuDlg>(m_context, QPoint());
        } else {
            editor = std::make_unique<CAlarmSensorMenuDlg>(m_context, QPoint());
        }
        // The case counts entries from 1 but the list's index and the values count from 0, so
        // entry 2 is index 1.
        editor->IndexList()->setCurrentIndex(c.entry - 1);
        WhenModal<CNumberKeypadMenuDlg>([](CNumberKeypadMenuDlg& keypad) {
            // Clears whatever number the keypad opened with, so that the 0 typed next stands
            // alone.
            for (int i = 0; i < 6; ++i) {
                keypad.Key("CLEAR")->click();
            }
            keypad.Key("0")->click();
            keypad.Key("OK")->click();
        });
        editor->EditValue();
        // The clamped number has to reach both the group, which is what gets written, and the
        // field the user sees.
        EXPECT_EQ(editor->Group().values[c.entry - 1], c.stored);
        EXPECT_EQ(editor->ValueField()->currentText().toStdString(), c.stored);
    }
}

TEST_F(MenusTest, SetArmsAndDisarmsWithTheTypedCodeAndSaysAWrongOne) {
    // The default state is disarmed, as the button's caption confirms.
    SettingsGroup state = ReadDefaults(GroupKey::AlarmState, "");
    m_data.groups[GroupKey::AlarmState] = state;
    CAlarmMenuDlg menu(m_context, QPoint());
    EXPECT_NE(menu.Button("SET: DISARMED"), nullptr);
    // No modal handler is set here because arming asks for no code: the press goes straight to
    // SetAlarm.
    menu.Button("SET: DISARMED")->click();
    EXPECT_EQ(m_data.alarmCalls, std::vector<std::string>{"arm"});

    state.values[0] = "ARMED";
    m_data.groups[GroupKey::AlarmState] = state;
    // The menu is already open when the state changes in the data, so it is told to show it anew.
    // The button is found by its caption, which is why the lookup below uses "SET: ARMED".
    menu.ShowAlarmState();
    // Makes the next SetAlarm report a wrong code, which the menu has to pass on in a message box.
    m_data.alarmAnswer = AlarmSetAnswer::WrongCode;
    bool toldWrong = false;
    WhenModal<CNumberKeypadMenuDlg>([&](CNumberKeypadMenuDlg& keypad) {
        for (const char* digit : {"4", "2"}) {
            keypad.Key(digit)->click();
        }
        keypad.Key("OK")->click();
        // Set from within the keypad's handler, because the box can appear only after the code has
        // been entered and sent. The flag proves that it did appear, since a handler that never
        // ran would fail nothing by itself.
        WhenModal<CMessageBoxDlg>([&](CMessageBoxDlg& box) {
            toldWrong = true;
            box.OkButton()->click();
        });
    });
    menu.Button("SET: ARMED")->click();
    // The refused attempt is in the log too, with the digits 4 and 2 joined into one code.
    EXPECT_EQ(m_data.alarmCalls, (std::vector<std::string>{"arm", "disarm 42"}));
    EXPECT_TRUE(toldWrong);
}

TEST_F(MenusTest, AContactLabelIsTypedOnTheKeyboardAndWrittenByExit) {
    CAlarmCallMenuDlg call(m_context, {0, 0});
    // Two steps forward lead from entry 01 to 03, which is why the keyboard asks for LABEL 03 and
    // the text ends up in labels[2].
    call.NextButton()->click();
    call.NextButton()->click();
    WhenModal<CKeyboardMenuDlg>([](CKeyboardMenuDlg& keyboard) {
        EXPECT_EQ(keyboard.FieldText(), "ENTER LABEL 03");
        QTest::keyClicks(&keyboard, "anna");
        keyboard.KeyOf(KeyboardKey::Kind::Ok)->click();
    });
    call.EditLabel();
    EXPECT_EQ(call.LabelField()->text(), "anna");
    call.ExitButton()->click();
    // One write and one notice to the window cover the whole edit, however many keys were typed.
    EXPECT_THAT(m_data.writes, ElementsAre(GroupKey::AlarmCall));
    EXPECT_EQ(m_data.groups[GroupKey::AlarmCall].labels[2], "anna");
    EXPECT_THAT(m_window.calls, ElementsAre("GroupWritten AlarmCall"));
}

TEST_F(MenusTest, TheSystemToggleActsAtOnceAndExitWritesTheGroup) {
    CShutdownMenuDlg system(m_context, {0, 0});
    EXPECT_EQ(system.Toggle()->text(), "SYSTEM ENABLED");
    system.Toggle()->click();
    EXPECT_EQ(system.Toggle()->text(), "SYSTEM DISABLED");
    system.Toggle()->click();
    EXPECT_EQ(system.Toggle()->text(), "SYSTEM ENABLED");
    // The window hears of each press as it happens, while the group stays unwritten until EXIT.
    EXPECT_THAT(m_window.calls, ElementsAre("SwitchSystem off", "SwitchSystem on"));
    EXPECT_TRUE(m_data.writes.empty()) << "the SHUTDOWN group waits for EXIT";
    system.ExitButton()->click();
    EXPECT_THAT(m_data.writes, ElementsAre(GroupKey::Shutdown));
    // Two presses brought the switch back to where it began, so EXIT writes ENABLED.
    EXPECT_EQ(m_data.groups[GroupKey::Shutdown].statuses[0], "ENABLED");

    CShutdownMenuDlg closing(m_context, {0, 0});
    closing.Button("CLOSE PROGRAM")->click();
    EXPECT_EQ(m_window.calls.back(), "CloseProgram");
    // Pressing the button also ends the dialog as accepted, with no need for EXIT.
    EXPECT_EQ(closing.result(), QDialog::Accepted);
}

TEST_F(MenusTest, DefaultsRestoreTheFactorySettingsAndNotifyInOrder) {
    auto* settings = new CSettingsMenuDlg(m_context, {0, 0});
    WhenModal<CMessageBoxDlg>([](CMessageBoxDlg& box) {
        EXPECT_EQ(box.Line(0), "RESTORE FACTORY SETTINGS ?");
        // Cancelling must restore nothing, and must notify nobody either: a call logged here would
        // show up in the exact list compared below.
        box.CancelButton()->click();
    });
    settings->Button("DEFAULTS")->click();
    EXPECT_EQ(m_data.restores, 0);
    WhenModal<CMessageBoxDlg>([](CMessageBoxDlg& box) { box.OkButton()->click(); });
    settings->Button("DEFAULTS")->click();
    EXPECT_EQ(m_data.restores, 1);
    // The comparison is strict about order and number. SettingsMenuClosed stands between the
    // Password and Shutdown notices, so the groups do not come as one unbroken run.
    EXPECT_THAT(
        m_window.calls,
        ElementsAreArray({"GroupWritten AlarmCall", "GroupWritten AlarmEmail",
                          "GroupWritten AlarmSensor", "GroupWritten AlarmSiren",
                          "GroupWritten AlarmState", "GroupWritten AlarmDelay",
                          "GroupWritten AlarmSMS", "GroupWritten Video", "GroupWritten History",
                          "GroupWritten Internet", "GroupWritten Password", "SettingsMenuClosed",
                          "GroupWritten Shutdown", "GroupWritten Layout", "GroupWritten Modem"}));
    delete settings;
}

TEST_F(MenusTest, TheHistorySwitchIsWrittenOnlyByTheHistoryMenusExit) {
    auto* settings = new CSettingsMenuDlg(m_context, {0, 0});
    settings->Button("HISTORY")->click();
    // A second press while the history menu is already open must still leave one that can be used.
    settings->Button("HISTORY")->click();
    ASSERT_NE(settings->HistoryMenu(), nullptr);
    EXPECT_EQ(settings->HistoryMenu()->Toggle()->text(), "USER HISTORY ENABLED");
    settings->HistoryMenu()->Toggle()->click();
    EXPECT_EQ(settings->HistoryMenu()->Toggle()->text(), "USER HISTORY DISABLED");
    // Leaving by the settings menu drops the change.
    m_window.calls.clear();
    delete settings;
    QTest::qWait(0);
    // Objects released with deleteLater go away when their DeferredDelete event is handled. No
    // event loop is running in the test body, so these events are sent explicitly before the
    // results are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_data.writes.empty());
    // The window is told about the History group although nothing was written: the notice goes
    // with the menu's closing, not with a write.
    EXPECT_THAT(m_window.calls, ElementsAre("SettingsMenuClosed", "GroupWritten History"));

    settings = new CSettingsMenuDlg(m_context, {0, 0});
    settings->OpenHistoryMenu();
    settings->HistoryMenu()->Toggle()->click();
    settings->HistoryMenu()->ExitButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A single write in the whole test, made by the history menu's EXIT, shows that the dropped
    // change above never reached the data.
    EXPECT_THAT(m_data.writes, ElementsAre(GroupKey::History));
    EXPECT_EQ(m_data.groups[GroupKey::History].statuses[0], "DISABLED");
    // Once the history menu is deleted the settings menu must answer null, not a pointer to the
    // destroyed dialog.
    EXPECT_EQ(settings->HistoryMenu(), nullptr);
    delete settings;
}

TEST_F(MenusTest, TheArchiveShowsItsRecordingsInTimeOrderAndTheCamerasByNumber) {
    // As a folder may list them.
    m_data.archive = {
        "2024_05_17_14_VIDEO 12_14:00:00  1 HOUR", "2024_05_17_09_VIDEO 02_09:30:00  30 MIN",
        "2024_05_17_14_VIDEO 03_14:30:00  30 MIN", "2023_12_31_23_VIDEO 01_23:00:00  1 HOUR",
        "2024_05_17_14_VIDEO 03_14:00:00  30 MIN", "2024_05_17_14_VIDEO 10_14:00:00  1 HOUR"};
    CVideoArchiveMenuDlg archive(m_context, {0, 0});
    // Walks down the tree along the given texts and returns the captions of the children found
    // there; an empty path gives the years. A text that is not found leaves the walk at the node
    // it had reached.
    auto children = [&](const std::vector<std::string>& path) {
        std::vector<std::string> texts;
        QTreeWidgetItem* node = archive.Tree()->invisibleRootItem();
        for (const std::string& text : path) {
            for (int i = 0; i < node->childCount(); ++i) {
                if (node->child(i)->text(0).toStdString() == text) {
                    node = node->child(i);
                    // The loop has to stop here because node now points to the child, and going on
                    // would search that child's own children for the same text.
                    break;
                }
            }
        }
        for (int i = 0; i < node->childCount(); ++i) {
            texts.push_back(node->child(i)->text(0).toStdString());
        }
        return texts;
    };
    EXPECT_THAT(children({}), ElementsAre("2023", "2024"));
    EXPECT_THAT(children({"2024", "05", "17"}), ElementsAre("09", "14"));
    // Listed as 12, 03, 03, 10 for this hour, the cameras come out sorted, and the two recordings
    // of camera 03 share one node.
    EXPECT_THAT(children({"2024", "05", "17", "14"}),
                ElementsAre("VIDEO 03", "VIDEO 10", "VIDEO 12"));
    // The 14:30 recording was listed before the 14:00 one, so this order comes from sorting and
    // not from the listing.
    EXPECT_THAT(children({"2024", "05", "17", "14", "VIDEO 03"}),
                ElementsAre("14:00:00  30 MIN", "14:30:00  30 MIN"));
}

TEST_F(MenusTest, AnEditorOfAGroupThatCouldNotBeReadSaysSoAndWritesNothing) {
    // From now on ReadGroupToEdit gives nothing for the delays, while a plain ReadGroup would
    // still give the defaults.
    m_data.unreadable.insert(GroupKey::AlarmDelay);
    CAlarmDelayMenuDlg delays(m_context, {0, 0});
    std::vector<QString> said;
    WhenModal<CMessageBoxDlg>([&said](CMessageBoxDlg& box) {
        for (int line = 0; line < 4; ++line) {
            said.push_back(box.Line(line));
        }
        box.OkButton()->click();
    });
    EXPECT_EQ(delays.exec(), QDialog::Rejected) << "nothing to edit: the editor closes";
    EXPECT_THAT(said, ElementsAre("THE STATION COULD NOT READ", "ITS ALARMDELAY SETTINGS",
                                  "THEY CANNOT BE EDITED NOW", ""));
    // Even an EXIT pressed after the refusal must write nothing, since the editor could only send
    // values that were never read from the group.
    delays.ExitButton()->click();
    EXPECT_TRUE(m_data.writes.empty());
    EXPECT_TRUE(m_window.calls.empty());
}

}  // namespace
}  // namespace vyra
