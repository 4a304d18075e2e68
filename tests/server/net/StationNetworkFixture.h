#pragma once

#include <QCoreApplication>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "RecordingStation.h"
#include "StationFolderTest.h"
#include "server/net/StationNetwork.h"

namespace vyra::testing_support {

// A station's network service over a fresh station folder with free loopback ports, asking a
// station of the test's own.
class StationNetworkFixture : public StationFolderTest {
protected:
    StationNetworkFixture()
        : m_catalogue(m_folders.settings / "NetworkCameraDevice.ini"),
          m_archive(m_folders.video, m_locks.Of(LockId::VideoArchive)) {
        for (std::size_t camera = 0; camera < m_cameraLocks.size(); ++camera) {
            m_cameraLockPointers[camera] = &m_cameraLocks[camera];
        }
        m_ports = UseFreePorts(m_store);
        m_network = std::make_unique<StationNetwork>(
            ControlServices{m_store, m_history, m_locks, m_catalogue, m_archive, m_folders.settings,
                            m_programFolder, m_events, m_eventIndex},
            m_station, m_cameraLockPointers,
            NetworkClocks{[this] { return m_accessClock(); }, [this] { return m_steadyNow; }});
    }
    // The PASSWORD group's two rights, in force at once.
    void RequireCode(bool forVideo, bool forSettings) {
        SettingsGroup password = m_store.ReadPasswordSettings();
        password.statuses[1] = forVideo ? kStatusEnabled : kStatusDisabled;
        password.statuses[2] = forSettings ? kStatusEnabled : kStatusDisabled;
        m_store.WritePasswordSettings(password, kTouchscreenUser);
        m_network->RefreshAccess();
    }

    ~StationNetworkFixture() override {
        m_network.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    DeviceCatalogue m_catalogue;
    VideoArchive m_archive;
    EventIndex m_eventIndex{m_folders.video};
    RecordingStation m_station;
    std::array<std::mutex, kCameraCount> m_cameraLocks;
    std::array<std::mutex*, kCameraCount> m_cameraLockPointers{};
    StationPorts m_ports;
    // What the network's access guard counts wrong codes by.
    std::function<std::chrono::steady_clock::time_point()> m_accessClock = [] {
        return std::chrono::steady_clock::now();
    };
    // How long connections went without the access code is measured by this, moved by the test.
    std::chrono::steady_clock::time_point m_steadyNow = std::chrono::steady_clock::now();
    std::unique_ptr<StationNetwork> m_network;
};

}  // namespace vyra::testing_support
