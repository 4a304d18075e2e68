/*
 * Runs a Python mail server script as a child process and reads the mail it stores back from a
 * folder. The constructor waits for the child's "ready" file, so the folder must not hold one
 * already. A pipe to the child's standard input stays open as long as the object lives; closing it
 * is the signal to stop.
 */
#include "SmtpSink.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "StationFolderTest.h"

namespace vyra::testing_support {

SmtpSink::SmtpSink(std::filesystem::path folder, int port) : m_folder(std::move(folder)) {
    std::filesystem::create_directories(m_folder);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return;
    }
    // Both strings are built before the fork, so the child has nothing to allocate before its
    // exec, which matters when other threads run.
    const std::string script = VYRA_SMTP_SINK_SCRIPT;
    const std::string portText = std::to_string(port);
    m_child = ::fork();
    if (m_child == 0) {
        ::dup2(pipeEnds[0], 0);
        ::close(pipeEnds[1]);
        ::execl(VYRA_SMTP_SINK_PYTHON, VYRA_SMTP_SINK_PYTHON, script.c_str(), m_folder.c_str(),
                portText.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[0]);
    // The child closes its copy of this end; otherwise its input would never end when the
    // destructor closes ours.
    m_input = pipeEnds[1];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
    int status = 0;
    while (!(m_ready = std::filesystem::exists(m_folder / "ready")) &&
           std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(m_child, &status, WNOHANG) == m_child) {
            // waitpid has reaped the child, so the destructor must neither wait for nor kill that
            // process id.
            m_child = -1;  // it could not start
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
}

SmtpSink::~SmtpSink() {
    if (m_input >= 0) {
        ::close(m_input);
    }
    if (m_child > 0) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
        // The child gets five seconds to leave by itself, then it is killed and reaped so no
        // zombie stays.
        while (::waitpid(m_child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_child, SIGKILL);
                ::waitpid(m_child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        }
    }
}

// Looks again every 20 milliseconds. When the wait runs out it returns what is there, which may be
// fewer than count.
std::vector<std::string> SmtpSink::Messages(std::size_t count, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            if (entry.path().extension() == ".eml") {
                files.push_back(entry.path());
            }
        }
        if (files.size() >= count || std::chrono::steady_clock::now() > deadline) {
            // File names are compared as numbers, since text order would put 10.eml before 2.eml;
            // each stem must therefore start with a number.
            std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
                return std::stoi(a.stem().string()) < std::stoi(b.stem().string());
            });
            std::vector<std::string> messages;
            for (const auto& file : files) {
                messages.push_back(ReadBytes(file));
            }
            return messages;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
}

}  // namespace vyra::testing_support
