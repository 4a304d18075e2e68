/*
 * Builds a working settings store and user history inside a temporary program folder, and offers
 * helpers that put the store into states tests often need. The helpers read a group, change some
 * entries and write it back as the touchscreen user, so the other entries keep their values.
 */
#include "StationFolderTest.h"

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <sstream>

namespace vyra::testing_support {

// A file that is missing or empty gives an empty string.
std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file when
    // the function returns.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Members are initialised in the order the header declares them, and that order matters: the
// history takes folders, locks and events, and the store takes the history. The callbacks capture
// this and read m_now, m_answer and m_externalAddress at each call, so a test can change them at
// any time.
StationFolderTest::StationFolderTest()
    : m_programFolder(m_folder),
      m_folders(AppFolders::ForProgramFolder(m_programFolder)),
      m_now(LocalMoment(2026, 12, 14, 9, 5, 7)),
      m_history(
          m_folders.history, m_locks.Of(LockId::UserHistory), m_events, [this] { return m_now; },
          [this](const std::string& title, const std::string& text) {
              // Keeps each question as "title: text" for the test to look at, and answers without
              // waiting for anybody.
              m_questionsAsked.push_back(title + ": " + text);
              return m_answer;
          }),
      m_store(m_folders.settings, m_locks, m_historyFlag, m_history,
              [this] { return m_externalAddress(); }) {
    m_folders.CreateSubFolders();
}

std::vector<std::string> StationFolderTest::HistoryLines() {
    std::vector<std::string> lines;
    for (const auto& file : m_history.ListUserHistoryFiles()) {
        std::vector<std::string> page;
        m_history.ReadUserHistoryPage(file, 0, 100000, page);
        lines.insert(lines.end(), page.begin(), page.end());
    }
    return lines;
}

void WritePasswordGroup(SettingsStore& store, const std::string& code, std::string_view video,
                        std::string_view settings) {
    SettingsGroup password = store.ReadPasswordSettings();
    password.values[0] = code;
    password.statuses[1] = std::string(video);
    password.statuses[2] = std::string(settings);
    store.WritePasswordSettings(password, kTouchscreenUser);
}

void ArmAtOnceWithSensor(SettingsStore& store, int sensor) {
    SettingsGroup delays = store.ReadAlarmDelaySettings();
    // The first delay is 0, which arms at once; the other four are 60 seconds.
    delays.values = {"0", "60", "60", "60", "60"};
    store.WriteAlarmDelaySettings(delays, kTouchscreenUser);
    SettingsGroup sensors = store.ReadAlarmSensorSettings();
    // at() throws for a sensor outside the group. Other sensors keep the status they had.
    sensors.statuses.at(sensor) = kStatusEnabled;
    store.WriteAlarmSensorSettings(sensors, kTouchscreenUser);
}

StationPorts UseFreePorts(SettingsStore& store) {
    StationPorts ports;
    SettingsGroup internet = store.ReadInternetSettings();
    internet.statuses[0] = kStatusEnabled;
    // All ports come from one call, which keeps them different from each other: 2 and 16 for the
    // cameras make 18.
    const std::vector<int> free = FreePorts(2 + ports.video.size());
    ports.http = free[0];
    internet.values[1] = std::to_string(ports.http);
    ports.control = free[1];
    internet.values[2] = std::to_string(ports.control);
    for (std::size_t camera = 1; camera <= ports.video.size(); ++camera) {
        // Camera 1 takes free[2] and goes to values[3], camera 16 takes free[17] and goes to
        // values[18], after the HTTP and control ports.
        ports.video[camera - 1] = free[1 + camera];
        internet.values[2 + camera] = std::to_string(ports.video[camera - 1]);
    }
    store.WriteInternetSettings(internet, kTouchscreenUser);
    // Peers connect without the access code unless a test turns the rights on.
    SettingsGroup password = store.ReadPasswordSettings();
    password.statuses[1] = kStatusDisabled;
    password.statuses[2] = kStatusDisabled;
    store.WritePasswordSettings(password, kTouchscreenUser);
    return ports;
}

}  // namespace vyra::testing_support
