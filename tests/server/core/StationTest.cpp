#include "server/core/Station.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "StationCoreTest.h"
#include "platform/system/RecordingSystemCommand.h"

namespace vyra {
namespace {

// The window's side of the station: what the station sends to the window comes back to the
// station, as the real window passes on every message that is not its own.
class PassingWindow : public MainWindowLink, public TileRepaintTarget {
public:
    LRESULT SendMessage(int message, WPARAM first, LPARAM second) override {
        sent.push_back(message);
        return station && Station::Handles(message) ? station->HandleMessage(message, first, second)
                                                    : 0;
    }
    void RepaintTile(int) override {}

    Station* station = nullptr;
    std::vector<int> sent;
};

class StationTest : public testing_support::StationCoreTest {
protected:
    StationTest() : m_services(ServicesWith(m_command)), m_station(m_services, m_window, m_window) {
        m_window.station = &m_station;
    }

    RecordingSystemCommand m_command;
    StationServices m_services;
    PassingWindow m_window;
    Station m_station;
};

TEST_F(StationTest, TheCamerasAreFreeWhileTheInternetGroupIsRead) {
    m_station.Start();
    // Without INTERNET files the group's defaults ask for the station's public address, which
    // may take seconds; meanwhile the cameras must go on streaming.
    std::vector<bool> cameraFree;
    m_externalAddress = [&] {
        std::mutex& cameraLock = m_station.Live().CameraLock(7);
        cameraFree.push_back(std::async(std::launch::async, [&cameraLock] {
                                 if (!cameraLock.try_lock()) {
                                     return false;
                                 }
                                 cameraLock.unlock();
                                 return true;
                             }).get());
        return std::string("198.51.100.7");
    };
    m_station.HandleMessage(WM_APPLY_INTERNET_SETTINGS, 0, 0);
    ASSERT_FALSE(cameraFree.empty()) << "the defaults were read";
    EXPECT_THAT(cameraFree, testing::Each(true));
    EXPECT_EQ(m_station.GroupCopy(GroupKey::Internet).values[0], "198.51.100.7");
}

TEST_F(StationTest, CarriesOutTheMessagesThatAreNotAboutTheWindow) {
    m_station.Start();
    std::vector<std::string> state;
    m_station.HandleMessage(WM_GET_FULL_STATE, reinterpret_cast<WPARAM>(&state), 0);
    EXPECT_EQ(state.size(), 6u);

    SettingsGroup call = m_store.ReadAlarmCallSettings();
    call.values[0] = "555 0100";
    m_store.WriteAlarmCallSettings(call, kTouchscreenUser);
    m_station.HandleMessage(WM_RELOAD_ALARMCALL, 0, 0);
    EXPECT_EQ(m_station.GroupCopy(GroupKey::AlarmCall).values[0], "555 0100");

    // A swap writes the groups and asks the window to apply them.
    m_station.ApplyVideoSettings(false, false);
    m_station.HandleMessage(WM_APPLY_INTERNET_SETTINGS, 0, 0);
    m_station.HandleMessage(WM_SWAP_VIDEO, 1, 2);
    EXPECT_THAT(m_window.sent,
                testing::ElementsAre(WM_APPLY_VIDEO_SETTINGS, WM_APPLY_INTERNET_SETTINGS));
    EXPECT_FALSE(Station::Handles(WM_APPLY_VIDEO_SETTINGS)) << "the window's own";
    EXPECT_TRUE(m_command.Commands().empty());
}

}  // namespace
}  // namespace vyra
