// Photographs every kind of on-screen menu with sample content, in the factory colours and in a
// LAYOUT of other colours, so that what the menus draw can be looked at:
//   menu_screenshots OUTPUT_FOLDER   (under xvfb-run for a real X screen)
#include <QApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>

#include "ui/menus/Browsers.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "ui/menus/CMessageBoxDlg.h"
#include "ui/menus/CSettingsEditorDlg.h"
#include "ui/menus/MenuOwner.h"
#include "ui/menus/NavigationMenus.h"

namespace {

using namespace vyra;

// A station with a little of everything to show.
class SampleData : public MenuData {
public:
    // An empty list keeps the factory colours.
    explicit SampleData(std::vector<std::string> colours) : m_colours(std::move(colours)) {}

    SettingsGroup ReadGroup(GroupKey key) override {
        SettingsGroup group = ReadDefaults(key, "198.51.100.7");
        if (key == GroupKey::Layout && !m_colours.empty()) {
            std::copy(m_colours.begin(), m_colours.end(), group.values.begin() + 1);
        }
        if (key == GroupKey::Video) {
            group.values[0] = "test://smpte";
        }
        if (key == GroupKey::AlarmState) {
            group.values[0] = m_alarmState;
        }
        return group;
    }
    bool WriteGroup(GroupKey, const SettingsGroup&) override { return true; }
    bool RestoreFactorySettings() override { return true; }
    std::string ExternalAddress() override { return "198.51.100.7"; }
    std::vector<std::string> DeviceList(DeviceCategory) override {
        return {"None", "test://smpte", "/dev/video0"};
    }
    std::vector<std::string> ListFileLines(const std::string&) override { return {}; }
    std::vector<std::string> HistoryFileNames() override { return {"2026_12_14_UserHistory.ini"}; }
    bool ReadHistoryPage(const std::string&, int first, int,
                         std::vector<std::string>& lines) override {
        lines.clear();
        if (first == 0) {
            lines = {"2026_12_14_TOUCHSCREEN_SHUTDOWN_09:05:07 PROGRAM STARTED",
                     "2026_12_14_TOUCHSCREEN_VIDEO_09:06:12 \"LIVE CAPTURE SOURCE 02\" VALUE "
                     "CHANGED TO \"test://ball\"",
                     "2026_12_14_192.0.2.4_INTERNET_09:10:00 PORT 51000 CONTROL CONNECTED"};
        }
        return true;
    }
    bool DeleteHistory(const std::string&) override { return true; }
    std::vector<std::string> ArchiveListing() override {
        return {"2026_12_14_09_VIDEO 01_09:00:00  59 MIN 59 SEC",
                "2026_12_14_10_VIDEO 01_10:00:00  1 HOUR",
                "2026_12_14_10_VIDEO 02_10:00:00  1 HOUR"};
    }
    std::vector<ArchiveEntry> ArchiveEntries() override {
        const std::vector<std::size_t> events = {0, 2, 5};
        std::vector<ArchiveEntry> entries;
        for (const std::string& line : ArchiveListing()) {
            entries.push_back({line, events.at(entries.size())});
        }
        return entries;
    }
    std::vector<int> DeleteRecordings(const std::string&) override { return {}; }
    std::vector<std::string> RemoteUsers() override {
        return {"192.0.2.4_51000 CONTROL", "192.0.2.4_51001 VIDEO 01", "198.51.100.9_4000 HTTP"};
    }
    AlarmSetAnswer SetAlarm(bool arm, const std::string&) override {
        m_alarmState = arm ? "ARMED" : "DISARMED";
        return AlarmSetAnswer::Done;
    }
    std::string m_alarmState = "ARMED";

private:
    std::vector<std::string> m_colours;
};

// Nothing the menus do reaches a window: the pictures are all that is wanted.
class NoWindow : public MenuOwner {
public:
    void GroupWritten(GroupKey) override {}
    void SettingsMenuClosed() override {}
    void SwitchSystem(bool) override {}
    void CloseProgram() override {}
    void RestartComputer() override {}
    void ShutdownComputer() override {}
    void PlayArchiveAt(std::time_t) override {}
};

void Photograph(QDialog& menu, const std::filesystem::path& file,
                const std::function<void()>& prepare = {}) {
    // show() returns at once, whereas exec() would block until somebody closed the dialog.
    menu.show();
    QElapsedTimer waited;
    waited.start();
    // Handles events during the wait, so that painting and timers go on; a plain sleep would hold
    // them up.
    while (waited.elapsed() < 1300) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Runs once the menu has been on screen for a while. The extra round of event handling lets
    // the change take effect before the picture is taken.
    if (prepare) {
        prepare();
        QApplication::processEvents();
    }
    // Draws the menu itself instead of copying the screen, so other windows can't cover it. The
    // format follows from the .png ending.
    menu.grab().save(QString::fromStdString(file.string()));
    std::cout << file.string() << "\n";
    menu.hide();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: menu_screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    const std::filesystem::path output = std::filesystem::absolute(argv[1]);
    std::filesystem::create_directories(output);
    QApplication application(argc, argv);
    NoWindow window;
    const std::vector<std::pair<std::string, std::vector<std::string>>> looks = {
        {"factory", {}}, {"other", {"BLUE", "YELLOW", "ORANGE", "BLACK"}}};
    for (const auto& [look, colours] : looks) {
        SampleData data(colours);
        MenuContext context{data, window, nullptr};
        const auto file = [&](const std::string& name) {
            return output / (look + "-" + name + ".png");
        };
        CSettingsMenuDlg* settings = new CSettingsMenuDlg(context, {0, 0});
        Photograph(*settings, file("settings"));
        delete settings;
        CAlarmMenuDlg alarm(context, {0, 0});
        Photograph(alarm, file("alarm"));
        CVideoMenuDlg video(context, {0, 0});
        Photograph(video, file("video-editor"));
        CAlarmCallMenuDlg call(context, {0, 0});
        Photograph(call, file("call-editor"));
        CKeyboardMenuDlg keyboard(context, {0, 0}, "ENTER LABEL 03", "Front door");
        Photograph(keyboard, file("keyboard"));
        CKeyboardMenuDlg shifted(context, {0, 0}, "ENTER LABEL 03", "Front door");
        Photograph(shifted, file("keyboard-shift"),
                   [&] { shifted.KeyOf(KeyboardKey::Kind::Shift)->click(); });
        CNumberKeypadMenuDlg keypad(context, {0, 0}, "DOOR OPEN", "15", {});
        Photograph(keypad, file("keypad"));
        CUserHistoryMenuDlg history(context, {0, 0});
        Photograph(history, file("user-history"), [&] {
            history.Select({"2026", "12", "14", "TOUCHSCREEN", "VIDEO"});
        });
        CRemoteUsersMenuDlg users(context, {0, 0});
        Photograph(users, file("remote-users"), [&] {
            users.Select({"192.0.2.4", "51001 VIDEO 01"});
        });
        CVideoArchiveMenuDlg archive(context, {0, 0});
        Photograph(archive, file("video-archive"), [&] {
            archive.Select({"2026", "12", "14", "10", "VIDEO 02", "10:00:00  1 HOUR"});
        });
        CShutdownMenuDlg system(context, {0, 0});
        Photograph(system, file("system"));
        CMessageBoxDlg box(
            context, {0, 0},
            {"DELETE VIDEO", "FOR THE DAY OF 12/14/2026", "AT HOUR 10", "FROM VIDEO 01 ?"});
        Photograph(box, file("message-box"));
    }
    return 0;
}
