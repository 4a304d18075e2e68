/*
 * Runs the real server program in a folder of its own and talks to it over loopback TCP. Station
 * writes the settings files before the program starts, then launches it through QProcess, waits
 * for its control port and cleans up at the end. The settings setters change files only, so tests
 * call them before Start. LoopbackClient collects received bytes in one buffer, from which lines,
 * counted bytes and whole replies are taken, so text and binary reads can follow each other
 * without losing data.
 */
#include "StationFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestSupport.h"
#include "protocol/ControlProtocol.h"

namespace vyra::system_test {

// The condition is tried before the clock is looked at, so it runs at least once even with a
// deadline of zero. A condition that itself blocks adds its own time to the wait.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The program is copied into the temporary folder so that its settings, recordings and history lie
// there too, apart from those of other tests.
Station::Station() : m_folder(testing_support::MakeTemporaryFolder("vyra-program")) {
    std::filesystem::copy_file(VYRA_SERVER_PATH, m_folder / "VyraServer");
    PrepareSettings();
}

// The folder belongs to the caller and is left in place by the destructor. Start expects a program
// named VyraServer in it.
Station::Station(std::filesystem::path programFolder)
    : m_folder(std::move(programFolder)), m_ownsFolder(false) {
    PrepareSettings();
}

void Station::PrepareSettings() {
    const AppFolders folders = AppFolders::ForProgramFolder(m_folder);
    folders.CreateSubFolders();
    // The store is handed the locks, the flag and the history, so these are created first, and
    // they have to live as long as it does.
    m_locks = std::make_unique<ProcessLocks>();
    m_flag = std::make_unique<HistoryFlag>();
    m_flag->Set(false);  // what the test prepares is not a user's action
    m_history = std::make_unique<UserHistory>(folders.history, m_locks->Of(LockId::UserHistory),
                                              m_events, SystemWallClock(), ReadOnlyQuestion{});
    m_store = std::make_unique<SettingsStore>(folders.settings, *m_locks, *m_flag, *m_history,
                                              [] { return std::string("127.0.0.1"); });
    // A written Internet group keeps the program from asking the network for its address; the
    // listeners stay off unless a test gives them ports.
    SettingsGroup internet = m_store->ReadInternetSettings();
    // Only the first status is changed; the rest of the group is written back as it was read.
    internet.statuses[0] = kStatusDisabled;
    m_store->WriteInternetSettings(internet, kTouchscreenUser);
    // The exchange without access codes, unless a test asks for them.
    RequireAccessCode(false, false);
}

// Status 1 guards the video exchange and status 2 the settings exchange; the remaining password
// settings are kept.
void Station::RequireAccessCode(bool forVideo, bool forSettings) {
    SettingsGroup password = m_store->ReadPasswordSettings();
    password.statuses[1] = forVideo ? kStatusEnabled : kStatusDisabled;
    password.statuses[2] = forSettings ? kStatusEnabled : kStatusDisabled;
    m_store->WritePasswordSettings(password, kTouchscreenUser);
}

namespace {

// What every thread of a station that a failed test leaves running is doing: a station that
// stopped answering shows where it waits. Needs gdb; without it nothing is shown.
void PrintThreadStacks(qint64 processId) {
    QProcess gdb;
    gdb.start("gdb", {"-batch", "-nx", "-iex", "set print thread-events off", "-p",
                      QString::number(processId), "-ex", "thread apply all bt 30"});
    // Also ends here when gdb is not installed, since it then never starts. The limit of 60 s
    // keeps a hanging debugger from blocking the test run.
    if (!gdb.waitForStarted() || !gdb.waitForFinished(60000)) {
        gdb.kill();
        gdb.waitForFinished();
        return;
    }
    std::fprintf(stderr, "The station's threads when the test failed:\n%s\n",
                 gdb.readAllStandardOutput().constData());
}

}  // namespace

// The stacks have to be printed before the kill, while the threads still exist. Waiting for the
// end comes before the removal, so that the program no longer writes into the folder. The error
// code keeps a failed removal from throwing out of the destructor.
Station::~Station() {
    if (m_process.state() != QProcess::NotRunning) {
        if (testing::Test::HasFailure()) {
            PrintThreadStacks(m_process.processId());
        }
        m_process.kill();
        m_process.waitForFinished();
    }
    if (m_ownsFolder) {
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
}

// The ports are written into the settings and also remembered here, since the clients of a test
// need the same numbers as the program.
void Station::UseFreePorts() {
    const testing_support::StationPorts ports = testing_support::UseFreePorts(*m_store);
    m_httpPort = ports.http;
    m_controlPort = ports.control;
    m_videoPorts.assign(ports.video.begin(), ports.video.end());
}

void Station::AddNetworkCamera(const std::string& line) {
    // Appends, so several cameras can be added one after another. The stream is a temporary,
    // closed at the end of the statement, and the line is in the file before the program can read
    // it.
    std::ofstream(m_folder / "Settings" / "NetworkCameraDevice.ini", std::ios::app)
        << line << "\r\n";
}

void Station::SetCamera(int camera, const std::string& source, const std::string& captureRate) {
    AddNetworkCamera(source);
    SettingsGroup video = m_store->ReadVideoSettings();
    // Cameras count from 1 but values from 0: camera 2 has its source in value 1 and its rate in
    // value 33.
    video.values[camera - 1] = source;
    video.values[32 + camera - 1] = captureRate;
    m_store->WriteVideoSettings(video, kTouchscreenUser);
}

void Station::LimitStream(int camera, const std::string& highestRate, const std::string& quality) {
    SettingsGroup internet = m_store->ReadInternetSettings();
    // These offsets already allow for cameras counting from 1: camera 1 has its rate in value 19
    // and its quality in value 35.
    internet.values[18 + camera] = highestRate;
    internet.values[34 + camera] = quality;
    m_store->WriteInternetSettings(internet, kTouchscreenUser);
}

void Station::SetEnvironment(const std::string& name, const std::string& value) {
    m_environment.emplace_back(name, value);
}

void Station::Start() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // An intruded station's siren sounds nowhere.
    environment.insert("VYRA_SIREN_SINK", "fakesink");
    // The test's own variables are set last, so they can replace the two defaults above. Calls to
    // SetEnvironment after Start affect only the next start.
    for (const auto& [name, value] : m_environment) {
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    m_process.setProcessEnvironment(environment);
    m_process.start(QString::fromStdString((m_folder / "VyraServer").string()), {});
    m_process.waitForStarted();
}

bool Station::WaitUntilListening() {
    // Stops waiting as soon as the process has ended, so a refused start does not use up the whole
    // deadline. Because the wait can end for either reason, a fresh connection afterwards decides
    // the result.
    WaitFor([&] {
        return LoopbackClient(m_controlPort).IsConnected() || m_process.waitForFinished(0);
    });
    return LoopbackClient(m_controlPort).IsConnected();
}

Station::Started Station::StartAndListen() {
    Start();
    if (WaitUntilListening()) {
        return Started::Listening;
    }
    return RefusedAsSecondInstance() ? Started::AnotherStationRuns : Started::Failed;
}

// Without an event loop, QProcess notices the end of the program only in a wait call, hence the
// wait of zero. Reading the error text takes it out of the pipe, so ErrorOutput will not return it
// later.
bool Station::RefusedAsSecondInstance() {
    m_process.waitForFinished(0);
    return m_process.state() == QProcess::NotRunning &&
           m_process.readAllStandardError().contains("already running");
}

std::string Station::ErrorOutput() {
    // Without an event loop the pipe is only read while QProcess waits on it.
    m_process.setReadChannel(QProcess::StandardError);
    // Stops at the first 20 ms without new text, and after 50 turns at the latest. The text is
    // added to what earlier calls collected, so the result covers the whole run so far.
    for (int turn = 0; turn < 50 && m_process.waitForReadyRead(20); ++turn) {
        m_errorOutput += m_process.readAllStandardError().toStdString();
    }
    m_errorOutput += m_process.readAllStandardError().toStdString();
    m_process.setReadChannel(QProcess::StandardOutput);
    return m_errorOutput;
}

// Joins all history files in whatever order the folder lists them, so search it for texts but do
// not rely on their order. A folder that does not exist gives an empty string.
std::string Station::History() const {
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder / "History", error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        text += bytes.str();
    }
    return text;
}

LoopbackClient::LoopbackClient(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection is an ordinary outcome here: WaitUntilListening tries until one
    // succeeds. The descriptor of -1 marks the client as unconnected, and the destructor then
    // closes nothing.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

LoopbackClient::~LoopbackClient() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// MSG_NOSIGNAL matters when the station has closed the connection or was killed: without it,
// writing would raise SIGPIPE and end the whole test program.
void LoopbackClient::Send(const std::string& bytes) {
    ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Waits for one chunk of data and adds it to the buffer. False means that the time is up, the peer
// has closed or the read failed; callers cannot tell which.
bool LoopbackClient::Fill(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd waiting{m_fd, POLLIN, 0};
    // The remaining time is checked first because poll takes a negative timeout as waiting without
    // end.
    if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    char chunk[65536];
    const ssize_t received = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (received <= 0) {
        return false;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(received));
    return true;
}

bool LoopbackClient::ReadLine(std::string& line, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    // The buffer is searched before the socket is read, so lines that have already arrived are
    // returned even when the deadline has passed. At a timeout an unfinished line stays in the
    // buffer for the next call.
    while (true) {
        // Finds whichever comes first, a line end or the end mark. With "a\nb\x04" buffered, the
        // first call returns "a", and the second returns the mark and drops "b".
        const auto end = m_buffer.find_first_of(std::string("\n\x04", 2));
        if (end != std::string::npos) {
            if (m_buffer[end] == '\x04') {
                // The end mark drops an unfinished line before it.
                line = "\x04";
                m_buffer.erase(0, end + 1);
                return true;
            }
            if (m_buffer[end] == '\n') {
                line = m_buffer.substr(0, end);
                std::erase(line, '\r');
                m_buffer.erase(0, end + 1);
                return true;
            }
        }
        if (!Fill(until)) {
            return false;
        }
    }
}

bool LoopbackClient::ReadBytes(std::size_t count, std::string& bytes,
                               std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    // All or nothing: if too few bytes come in time, those received stay in the buffer and a later
    // call can still use them.
    while (m_buffer.size() < count) {
        if (!Fill(until)) {
            return false;
        }
    }
    bytes = m_buffer.substr(0, count);
    m_buffer.erase(0, count);
    return true;
}

std::string LoopbackClient::ReadToClose(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    // Ends when the peer closes or at the deadline, whichever comes first, so it also serves to
    // drain a connection that stays open. Bytes left over from earlier reads are part of the
    // result.
    while (Fill(until)) {
    }
    std::string all;
    all.swap(m_buffer);
    return all;
}

bool LoopbackClient::ReadReply(std::vector<std::string>& lines) {
    lines.clear();
    std::string line;
    // The deadline applies to each line, not to the whole reply. On failure, lines holds what came
    // before the stream stopped.
    while (ReadLine(line)) {
        if (line == "\x04") {
            return true;
        }
        lines.push_back(line);
    }
    return false;
}

// Sends a settings group the way a client uploads it: the command named after the group, its
// lines, then the end mark. It does not wait, so callers must check for the effect themselves.
void SendUpload(LoopbackClient& peer, GroupKey key, const SettingsGroup& group) {
    std::string upload = "Write" + std::string(InfoOf(key).mixedName) + "File \n";
    for (const std::string& line : GroupBlockLines(group)) {
        upload += line + "\n";
    }
    peer.Send(upload + "\x04");
}

void UploadAlarmState(LoopbackClient& peer, const std::string& state) {
    // Starts from the group's defaults and sets only the first value, so no earlier state has to
    // be fetched.
    SettingsGroup group = ReadDefaults(GroupKey::AlarmState, "");
    group.values[0] = state;
    SendUpload(peer, GroupKey::AlarmState, group);
}

}  // namespace vyra::system_test
