#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/menus/MenuDialog.h"
#include "viewer/ViewerCalls.h"

class QWidget;

namespace vyra::viewer {

class ViewerState;

// What the on-screen menus show and save in a viewer: the mirror of the station's settings and
// lists, filled by requests to the station before a menu opens; a group is saved by sending it
// whole to the station. Nothing is deleted and no factory settings are restored from a viewer.
class ViewerMenuData : public MenuData {
public:
    explicit ViewerMenuData(ViewerState& state) : m_state(state) {}

    SettingsGroup ReadGroup(GroupKey key) override;
    // None for a group the station's last answer came without.
    std::optional<SettingsGroup> ReadGroupToEdit(GroupKey key) override;
    bool WriteGroup(GroupKey key, const SettingsGroup& group) override;
    bool RestoreFactorySettings() override { return false; }
    // INTERNET HOSTNAME's default in a viewer: the station's name as the viewer knows it.
    std::string ExternalAddress() override;
    std::vector<std::string> DeviceList(DeviceCategory category) override;
    std::vector<std::string> ListFileLines(const std::string& listFile) override;
    std::vector<std::string> HistoryFileNames() override;
    // The page the station sent last, and whether it could open the file.
    bool ReadHistoryPage(const std::string& fileName, int firstLine, int lineCount,
                         std::vector<std::string>& lines) override;
    bool DeleteHistory(const std::string&) override { return false; }
    std::vector<std::string> ArchiveListing() override;
    std::vector<int> DeleteRecordings(const std::string&) override { return {}; }
    std::vector<std::string> RemoteUsers() override;
    // Sent to the station: the typed code first, so that a disarm comes with it.
    AlarmSetAnswer SetAlarm(bool arm, const std::string& code) override;

    // Sends the requests one after the other, each once the previous reply is in.
    void Fetch(const std::vector<MenuNeed>& needs, QObject& owner, std::function<void()> ready,
               std::function<void()> lost) override;

private:
    ViewerState& m_state;
};

// The menus of one viewer window: their data, and what they tell the window. They are children
// of the window's parent, drawn over the window, which hides meanwhile.
class ViewerMenus {
public:
    ViewerMenus(ViewerState& state, ChildWindowOwner& window, QWidget* menuParent);
    ~ViewerMenus();

    MenuContext& Context() { return m_context; }
    // The settings menu; it tells the window when it is gone.
    QWidget* OpenSettingsMenu();
    // Every open menu goes at once, telling the window nothing: the window is going.
    void CloseAll();
    // Shows the number keypad, titled for the station's access code and masked; done hears
    // what was typed, or nothing when it was cancelled or left empty.
    void AskAccessCode(std::function<void(std::optional<std::string>)> done);

private:
    class WindowLink;

    ViewerMenuData m_data;
    std::unique_ptr<WindowLink> m_windowLink;
    MenuContext m_context;
};

// The request that fetches a need, as the station's control protocol names it.
std::string RequestFor(const MenuNeed& need);

}  // namespace vyra::viewer
