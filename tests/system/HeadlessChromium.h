#pragma once

#include <QImage>
#include <QJsonObject>
#include <QJsonValue>

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Debian's Chromium without a screen, driven over the DevTools protocol on a pipe: the browser
// reads NUL-terminated JSON commands on its fd 3 and writes NUL-terminated JSON on its fd 4.
// Every call waits with a deadline, and a browser that dies makes the call fail instead of hang.
namespace vyra::system_test {

class HeadlessChromium {
public:
    using Deadline = std::chrono::milliseconds;
    static constexpr Deadline kDefaultDeadline{30000};

    HeadlessChromium() = default;
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    // Starts the browser with a fresh profile, opens a page and attaches to it. Only loopback
    // is reachable: every other name resolves to nothing, and background fetches are off.
    bool Start(const std::filesystem::path& browser = "/usr/bin/chromium");
    // Ends the browser's whole process group and removes the profile.
    void Stop();
    bool IsRunning() const { return m_pid > 0; }

    // Loads the page and waits for its load event.
    bool Navigate(const std::string& url, Deadline deadline = kDefaultDeadline);
    // The value of a JavaScript expression (a promise is awaited); nothing when it throws, the
    // value cannot be returned or the browser does not answer in time.
    std::optional<QJsonValue> Evaluate(const std::string& expression,
                                       Deadline deadline = kDefaultDeadline);
    // One mouse event of the left button at the point (CSS pixels): "mouseMoved" (with the
    // button held when pressed is true), "mousePressed" or "mouseReleased".
    bool Mouse(const std::string& type, double x, double y, bool pressed = false);
    // A left click as the mouse makes it: move, press and release at the point.
    bool Click(double x, double y);
    bool SetViewport(int width, int height);
    // The time zone the page's clock uses, e.g. "Pacific/Chatham".
    bool SetTimezone(const std::string& zone);
    // Puts another tab in front of the page, which the page sees as being hidden, and back.
    bool HidePage();
    bool ShowPage();
    // The page's viewport as PNG, decoded; a null image on failure.
    QImage Screenshot(Deadline deadline = kDefaultDeadline);

    // Any command of the protocol, to the page or (onPage false) to the browser: its result, or
    // nothing on an error, a timeout or the browser's death (LastError says which).
    std::optional<QJsonObject> Call(const QString& method, const QJsonObject& params = {},
                                    Deadline deadline = kDefaultDeadline, bool onPage = true);

    // Why the last call failed, with the end of the browser's own output.
    std::string LastError() const;

private:
    bool WaitForEvent(const QString& method, Deadline deadline);
    bool Send(const QByteArray& bytes, std::chrono::steady_clock::time_point until);
    bool ReadMessage(QJsonObject& message, std::chrono::steady_clock::time_point until);
    bool Fill(std::chrono::steady_clock::time_point until);
    bool Fail(const std::string& why);
    // Whether the browser has exited (then reaped, and the reason set).
    bool BrowserGone();
    // The pipe broke: ends what is left of the browser and fails with the reason.
    bool Lost(const std::string& why);

    pid_t m_pid = -1;
    pid_t m_group = -1;
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    std::filesystem::path m_profile;
    std::string m_targetId;
    std::string m_otherTargetId;
    std::string m_sessionId;
    int m_nextId = 1;
    std::string m_received;
    std::deque<QJsonObject> m_events;
    std::string m_error;
};

}  // namespace vyra::system_test
