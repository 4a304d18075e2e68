// The menus as a viewer runs them: children of the viewer's control that hide their opener, that
// fetch what they show before they open, and that delete and ask nothing.
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "FakeMenuData.h"
#include "ui/menus/Browsers.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "ui/menus/CSettingsEditorDlg.h"
#include "ui/menus/NavigationMenus.h"

namespace vyra {
namespace {

using testing::ElementsAre;

// The menus' data with a far side that answers when the test says so.
class FarMenuData : public testing_support::FakeMenuData {
public:
    // One request as the menu made it. The test decides how it ends by calling ready or lost.
    struct Fetching {
        std::vector<MenuNeed> needs;
        std::function<void()> ready;
        std::function<void()> lost;
    };

    void Fetch(const std::vector<MenuNeed>& needs, QObject&, std::function<void()> ready,
               std::function<void()> lost) override {
        // With nothing to fetch, ready runs before Fetch returns and no request is recorded. Tests
        // that count fetches rely on this for menus that open at once.
        if (needs.empty()) {
            ready();
            return;
        }
        fetches.push_back({needs, std::move(ready), std::move(lost)});
    }
    // Answers the newest request as arrived. The request stays in the list, so fetches.size()
    // counts what has been asked so far and not what is outstanding.
    void Answer() {
        ASSERT_FALSE(fetches.empty());
        // Copied first, because ready may lead to another Fetch; growing the vector could move or
        // destroy the function while it runs.
        const auto ready = fetches.back().ready;
        ready();
    }

    // The day files and their lines; a file not named here cannot be opened.
    std::vector<std::string> HistoryFileNames() override { return historyFiles; }
    bool ReadHistoryPage(const std::string& file, int firstLine, int lineCount,
                         std::vector<std::string>& lines) override {
        lines.clear();
        const auto found = historyLines.find(file);
        if (found == historyLines.end()) {
            return false;
        }
        for (int i = firstLine; i < firstLine + lineCount && i < int(found->second.size()); ++i) {
            lines.push_back(found->second[i]);
        }
        return true;
    }

    std::vector<Fetching> fetches;
    std::vector<std::string> historyFiles;
    std::map<std::string, std::vector<std::string>> historyLines;
};

class ViewerMenusTest : public ::testing::Test {
protected:
    ViewerMenusTest() {
        m_control.resize(640, 480);
        // A child counts as visible only while its parent is shown, and Shown() depends on that.
        m_control.show();
    }
    // The menu the person sees now: the one visible child of the control.
    QWidget* Shown() {
        QWidget* shown = nullptr;
        // Direct children only, so the buttons and fields inside a menu are not taken for menus.
        // With none visible the result is null.
        for (QWidget* child :
             m_control.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible()) {
                EXPECT_EQ(shown, nullptr) << "one menu at a time";
                shown = child;
            }
        }
        return shown;
    }
    // Opens a menu that Qt deletes once it closes, so the returned pointer must not be used after
    // that.
    template <typename Menu>
    Menu* Open() {
        auto* menu = new Menu(m_context, {0, 0});
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->show();
        return menu;
    }

    FarMenuData m_data;
    testing_support::RecordingWindow m_window;
    // The control goes first, and its menus with it, while what they use is still there.
    QWidget m_control;
    // Initialised from the three members above, so it comes last. MenuHost::Viewer is what sets
    // these tests apart from those of the main window's menus.
    MenuContext m_context{m_data, m_window, &m_control, MenuHost::Viewer};
};

TEST_F(ViewerMenusTest, AChildOpensOnceItsDataIsInAndHidesItsOpenerUntilItCloses) {
    auto* alerts = Open<CAlarmAlertMenuDlg>();
    EXPECT_FALSE(alerts->isWindow()) << "drawn inside the viewer";
    EXPECT_EQ(alerts->geometry(), QRect(0, 0, 640, 480));
    EXPECT_EQ(alerts->objectName(), "1029");

    alerts->Button("CALL")->click();
    alerts->Button("CALL")->click();
    alerts->Button("SMS")->click();
    ASSERT_EQ(m_data.fetches.size(), 1u) << "nothing more while the first is on its way";
    EXPECT_THAT(m_data.fetches[0].needs, ElementsAre(MenuNeed::ForGroup(GroupKey::AlarmCall)));
    EXPECT_EQ(Shown(), alerts);

    // The data changes after the request but before the answer. The editor shows the new value, so
    // it reads the group when the answer comes and not at the click.
    SettingsGroup calls = m_data.ReadGroup(GroupKey::AlarmCall);
    calls.values[9] = "555 0199";
    m_data.groups[GroupKey::AlarmCall] = calls;
    m_data.Answer();
    auto* editor = qobject_cast<CSettingsEditorDlg*>(Shown());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), "1038");
    EXPECT_EQ(editor->Group().values[9], "555 0199") << "the data as it came";

    editor->StatusButton()->click();
    editor->ExitButton()->click();
    EXPECT_THAT(m_data.writes, ElementsAre(GroupKey::AlarmCall));
    // Lets the posted events run, so that the editor is gone and its opener is back.
    QTest::qWait(0);
    EXPECT_EQ(Shown(), alerts);
    EXPECT_FALSE(alerts->IsPending());
    // A second request goes out, which shows that the menu no longer counts as waiting.
    alerts->Button("SMS")->click();
    EXPECT_EQ(m_data.fetches.size(), 2u);
}

TEST_F(ViewerMenusTest, ALostFetchLeavesTheMenuUsable) {
    auto* devices = Open<CDeviceMenuDlg>();
    EXPECT_EQ(devices->objectName(), "1106");
    devices->Button("AUDIO")->click();
    ASSERT_EQ(m_data.fetches.size(), 1u);
    // An editor asks for its group and for the lists its fields choose from, all in one request
    // and in this order.
    EXPECT_THAT(m_data.fetches[0].needs,
                ElementsAre(MenuNeed::ForGroup(GroupKey::Audio),
                            MenuNeed::ForDevices(DeviceCategory::AudioCaptureSource),
                            MenuNeed::ForDevices(DeviceCategory::AudioCompressor)));
    // No child opens after a loss. The waiting state must end all the same, or the MODEM click
    // below would be ignored.
    m_data.fetches[0].lost();
    EXPECT_FALSE(devices->IsPending());
    devices->Button("MODEM")->click();
    ASSERT_EQ(m_data.fetches.size(), 2u);
    EXPECT_THAT(m_data.fetches[1].needs,
                ElementsAre(MenuNeed::ForGroup(GroupKey::Modem),
                            MenuNeed::ForListFile(std::string(kModemLineDeviceList)),
                            MenuNeed::ForListFile(std::string(kModemPlaybackDeviceList))));
}

TEST_F(ViewerMenusTest, TheSettingsMenuEditsLayoutAndTheSystemMenuOnlySavesItsSwitch) {
    auto* settings = Open<CSettingsMenuDlg>();
    EXPECT_EQ(settings->objectName(), "1390");
    std::vector<QString> captions;
    for (MenuButton* button : settings->findChildren<MenuButton*>()) {
        captions.push_back(button->text());
    }
    // The buttons are compared in the order they were created. There is no DEFAULTS among them,
    // unlike in the main window's menu.
    EXPECT_THAT(captions, ElementsAre("EXIT", "ALARM", "LAYOUT", "HISTORY", "DEVICES", "SHUTDOWN"));

    settings->Button("LAYOUT")->click();
    ASSERT_EQ(m_data.fetches.size(), 1u);
    EXPECT_THAT(m_data.fetches[0].needs, ElementsAre(MenuNeed::ForGroup(GroupKey::Layout)));
    m_data.Answer();
    ASSERT_EQ(Shown()->objectName(), "1250");
    qobject_cast<MenuDialog*>(Shown())->ExitButton()->click();
    QTest::qWait(0);

    // HISTORY and SHUTDOWN open at once, from what the viewer holds.
    settings->Button("SHUTDOWN")->click();
    auto* shutdown = qobject_cast<CShutdownMenuDlg*>(Shown());
    ASSERT_NE(shutdown, nullptr);
    EXPECT_EQ(shutdown->objectName(), "1396");
    shutdown->Toggle()->click();
    EXPECT_EQ(shutdown->Toggle()->text(), "SYSTEM DISABLED");
    shutdown->Toggle()->click();
    EXPECT_EQ(shutdown->Toggle()->text(), "SYSTEM ENABLED");
    // In a viewer this closes the menu and returns to the opener. The switch was pressed before,
    // yet no Shutdown group is written, as that is left to EXIT.
    shutdown->Button("CLOSE PROGRAM")->click();
    QTest::qWait(0);
    EXPECT_EQ(Shown(), settings);
    EXPECT_THAT(m_data.writes, ElementsAre(GroupKey::Layout)) << "closing sends no group";

    settings->Button("SHUTDOWN")->click();
    qobject_cast<MenuDialog*>(Shown())->ExitButton()->click();
    EXPECT_THAT(m_data.writes, ElementsAre(GroupKey::Layout, GroupKey::Shutdown));
    EXPECT_EQ(m_data.groups[GroupKey::Shutdown].statuses[0], "ENABLED");

    settings->Button("HISTORY")->click();
    QTest::qWait(0);
    EXPECT_EQ(Shown()->objectName(), "1134");
    // Still the one request made for LAYOUT: the shutdown and history menus opened without
    // recording another.
    EXPECT_EQ(m_data.fetches.size(), 1u);
}

TEST_F(ViewerMenusTest, TheKeypadsCancelKeepsTheValue) {
    // Made without Open(), so closing would not delete it and the test does so at the end.
    auto* delays = new CAlarmDelayMenuDlg(m_context, {0, 0});
    delays->show();
    const std::string before = delays->Group().values[0];
    // Here EditValue returns while the keypad is still open, so the test works on it directly and
    // needs no WhenModal.
    delays->EditValue();
    auto* keypad = qobject_cast<CNumberKeypadMenuDlg*>(Shown());
    ASSERT_NE(keypad, nullptr);
    EXPECT_EQ(keypad->objectName(), "1363");
    EXPECT_EQ(keypad->Key("CLEAR")->height(), keypad->Key("CANCEL")->height());
    keypad->Key("7")->click();
    keypad->Key("CANCEL")->click();
    QTest::qWait(0);
    EXPECT_EQ(Shown(), delays);
    // The 7 went into the keypad's own text, which CANCEL drops.
    EXPECT_EQ(delays->Group().values[0], before);

    delays->EditValue();
    // Looked up again, because each EditValue opens a keypad of its own and the earlier one has
    // closed.
    keypad = qobject_cast<CNumberKeypadMenuDlg*>(Shown());
    ASSERT_NE(keypad, nullptr);
    keypad->Key("CLEAR")->click();
    keypad->Key("CLEAR")->click();
    keypad->Key("4")->click();
    keypad->Key("OK")->click();
    QTest::qWait(0);
    EXPECT_EQ(delays->Group().values[0], "4");
    delete delays;
}

TEST_F(ViewerMenusTest, TheUserHistoryIsReadAPageEveryThreeSecondsFileAfterFile) {
    m_data.historyFiles = {"2026_12_15_UserHistory.ini", "2026_12_14_UserHistory.ini"};
    for (const std::string& file : m_data.historyFiles) {
        for (int i = 0; i < 100; ++i) {
            // A line starts with its file's date, such as 2026_12_15. The seconds run from 10 to
            // 59, so they have two digits throughout.
            m_data.historyLines[file].push_back(
                file.substr(0, 10) + "_TOUCHSCREEN_VIDEO_10:00:" + std::to_string(10 + i % 50) +
                " LINE " + std::to_string(i));
        }
    }
    auto* history = Open<CUserHistoryMenuDlg>();
    EXPECT_EQ(history->objectName(), "1402");
    EXPECT_EQ(history->PageIntervalMs(), 3000);

    const auto next = [&](const std::string& file, int firstLine) {
        // The first page is asked for at once, each later one when its timer runs out.
        if (!m_data.fetches.empty()) {
            EXPECT_TRUE(history->Loader().isActive());
            EXPECT_EQ(history->Loader().interval(), 3000);
            // Called directly in place of waiting three seconds; the two checks before it show
            // that the timer would have done it.
            history->LoadPage();
        } else {
            QTest::qWait(0);
        }
        ASSERT_FALSE(m_data.fetches.empty());
        EXPECT_THAT(m_data.fetches.back().needs,
                    ElementsAre(MenuNeed::ForHistoryPage(file, firstLine, 64)));
        m_data.Answer();
    };
    next("2026_12_15_UserHistory.ini", 0);
    next("2026_12_15_UserHistory.ini", 64);
    // The second page brought 36 lines, so the next starts at 64 + 36 = 100. That page is empty,
    // which marks the end of this file and moves the reading on to the next.
    next("2026_12_15_UserHistory.ini", 100);
    next("2026_12_14_UserHistory.ini", 0);
    EXPECT_EQ(history->Tree()->topLevelItemCount(), 1) << "the year 2026";

    // A file the station cannot open stops the reading.
    m_data.historyLines.clear();
    // The request itself goes out as before. The failure shows when the answer arrives and the
    // page cannot be read.
    history->LoadPage();
    m_data.Answer();
    EXPECT_FALSE(history->Loading());
    EXPECT_FALSE(history->Loader().isActive());

    // DETAILS and DELETE do nothing in a viewer; REFRESH asks for the days again.
    history->Button("DELETE")->click();
    history->Button("DETAILS")->click();
    const std::size_t fetched = m_data.fetches.size();
    history->Button("REFRESH")->click();
    ASSERT_EQ(m_data.fetches.size(), fetched + 1);
    EXPECT_THAT(m_data.fetches.back().needs,
                ElementsAre(MenuNeed::Of(MenuNeed::Kind::HistoryFileNames)));
    // The tree is empty before the new list of days has been answered, so REFRESH clears it when
    // pressed.
    EXPECT_EQ(history->Tree()->topLevelItemCount(), 0);
}

}  // namespace
}  // namespace vyra
