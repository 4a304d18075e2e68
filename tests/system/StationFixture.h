#pragma once

#include <QProcess>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "StationFolderTest.h"
#include "server/settings/SettingsStore.h"

// The real program, started the way a user starts it, in a program folder of its own, and a
// viewer that talks to it over loopback.
namespace vyra::system_test {

// Waits for a condition with a deadline instead of sleeping a guessed time.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds deadline = std::chrono::seconds(30));

using testing_support::FreePort;

class Station {
public:
    // A copy of the built program in a temporary folder, removed with the station.
    Station();
    // The program an install laid out in programFolder; the folder stays.
    explicit Station(std::filesystem::path programFolder);
    ~Station();

    // Settings written before the start, through the station's own store.
    SettingsStore& Store() { return *m_store; }
    // Gives the station free ports (HTTP, control, sixteen video ports) in its INTERNET group.
    void UseFreePorts();
    int ControlPort() const { return m_controlPort; }
    int HttpPort() const { return m_httpPort; }
    int VideoPort(int camera) const { return m_videoPorts.at(camera - 1); }
    void AddNetworkCamera(const std::string& line);
    // The PASSWORD group's two rights (the factory settings have both on).
    void RequireAccessCode(bool forVideo, bool forSettings);
    // The camera takes the source (listed as a network camera) at the capture rate ("10").
    void SetCamera(int camera, const std::string& source, const std::string& captureRate);
    // The highest frame rate ("02") and JPEG quality ("50") a viewer may ask of the camera.
    void LimitStream(int camera, const std::string& highestRate, const std::string& quality);

    // Set in the station's environment at its start ("VYRA_DEBUG", "net").
    void SetEnvironment(const std::string& name, const std::string& value);
    void Start();
    // Waits until the station listens on its control port.
    bool WaitUntilListening();
    enum class Started { Listening, AnotherStationRuns, Failed };
    // Start and WaitUntilListening; a station someone runs by hand on this machine is told apart.
    Started StartAndListen();
    // True when the start was refused because another station runs on this machine (the guard
    // is machine-wide, so a station someone runs by hand would stop these tests).
    bool RefusedAsSecondInstance();
    std::string History() const;
    // What the station wrote on standard error so far (its log), read from the pipe as it comes.
    std::string ErrorOutput();
    const std::filesystem::path& Folder() const { return m_folder; }
    QProcess& Process() { return m_process; }

private:
    void PrepareSettings();

    std::filesystem::path m_folder;
    bool m_ownsFolder = true;
    std::unique_ptr<ProcessLocks> m_locks;
    std::unique_ptr<HistoryFlag> m_flag;
    StationEvents m_events;
    std::unique_ptr<UserHistory> m_history;
    std::unique_ptr<SettingsStore> m_store;
    int m_controlPort = 0;
    int m_httpPort = 0;
    std::vector<int> m_videoPorts;
    std::vector<std::pair<std::string, std::string>> m_environment;
    std::string m_errorOutput;
    QProcess m_process;
};

// A blocking TCP client on 127.0.0.1 with deadlines on every read.
class LoopbackClient {
public:
    explicit LoopbackClient(int port);
    ~LoopbackClient();
    bool IsConnected() const { return m_fd >= 0; }
    void Send(const std::string& bytes);
    // The next line (without LF, CR dropped); false on timeout or close. An end mark (0x04)
    // before a line is returned as the one-character line "\x04".
    bool ReadLine(std::string& line, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Exactly count bytes, or false.
    bool ReadBytes(std::size_t count, std::string& bytes,
                   std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Lines up to the end mark.
    bool ReadReply(std::vector<std::string>& lines);
    // Everything until the peer closes the connection.
    std::string ReadToClose(std::chrono::milliseconds deadline = std::chrono::seconds(10));

private:
    bool Fill(std::chrono::steady_clock::time_point until);
    int m_fd = -1;
    std::string m_buffer;
};

// Uploads the group as a viewer does: its write line, its block, the end mark.
void SendUpload(LoopbackClient& peer, GroupKey key, const SettingsGroup& group);
// Asks the station's alarm panel for a state ("ARMED", "DISARMED") by an upload of ALARMSTATE.
void UploadAlarmState(LoopbackClient& peer, const std::string& state);

}  // namespace vyra::system_test
