/*
 * Runs a browser process and talks to it over two pipes, one for commands and one for answers.
 * Start forks and executes it, creates a page and attaches to it, which gives the session that
 * page commands carry. Commands go through Call, which writes with Send and then reads with
 * ReadMessage; that takes whole messages out of m_received and asks Fill for more bytes when there
 * is none. Events that arrive meanwhile wait in m_events for WaitForEvent. Failures leave their
 * reason in m_error for LastError, and Stop ends the processes and resets the state for another
 * Start.
 */
#include "HeadlessChromium.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "TestSupport.h"

namespace vyra::system_test {

namespace {

using Clock = std::chrono::steady_clock;

// Limits the events nobody has waited for yet: when one more arrives, the oldest is dropped, so a
// chatty page cannot make the queue grow without end.
constexpr std::size_t kEventsKept = 2000;

// Never negative, because poll takes a negative timeout as "wait forever". A deadline already
// passed gives 0, which makes poll look once and return.
int MillisecondsLeft(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Writes without dying of SIGPIPE when the browser is gone: the signal is held for this thread
// and a pending one is taken back before it is let through again.
ssize_t WriteWithoutSigpipe(int fd, const char* bytes, std::size_t size) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, bytes, size);
    const int savedErrno = errno;
    // A write that fails with EPIPE has raised SIGPIPE for this thread, where it is now pending.
    // The zero timeout takes it without waiting.
    if (written < 0 && savedErrno == EPIPE) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The last sigtimedwait above fails and sets errno to EAGAIN. Without this line Send would
    // take a broken pipe for a write worth repeating.
    errno = savedErrno;
    return written;
}

}  // namespace

HeadlessChromium::~HeadlessChromium() {
    Stop();
}

bool HeadlessChromium::Start(const std::filesystem::path& browser) {
    // A browser from an earlier Start is ended first, so its processes, pipes and profile are not
    // lost when the members are overwritten. Stop leaves m_error alone, hence the separate clear.
    Stop();
    m_error.clear();
    m_profile = testing_support::MakeTemporaryFolder("vyra-chromium");
    const std::string log = (m_profile / "browser.log").string();

    std::vector<std::string> arguments = {
        browser.string(),
        "--headless=new",
        "--no-sandbox",
        "--disable-gpu",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-default-apps",
        "--disable-extensions",
        "--metrics-recording-only",
        "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
        // A page the test drives is never in the background, so nothing of it is slowed down.
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
        "--disable-dev-shm-usage",
        "--window-size=1000,800",
        "--user-data-dir=" + (m_profile / "profile").string(),
        "--remote-debugging-pipe",
        "about:blank",
    };
    // The pointers lead into the strings of arguments, so that vector must not change until the
    // exec. The array is built before the fork because allocating memory is not allowed in the
    // child.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int commands[2];  // the browser reads [0] as fd 3
    int answers[2];   // the browser writes [1] as fd 4
    // Close-on-exec keeps these original ends out of the browser, which gets just the copies made
    // by dup2. If it inherited the writing end of its own command pipe, closing ours would never
    // look like an end of input to it.
    if (::pipe2(commands, O_CLOEXEC) != 0) {
        return Fail(std::string("pipe: ") + std::strerror(errno));
    }
    if (::pipe2(answers, O_CLOEXEC) != 0) {
        ::close(commands[0]);
        ::close(commands[1]);
        return Fail(std::string("pipe: ") + std::strerror(errno));
    }
    // Taken before the fork so that the child can compare. If the parent died before prctl took
    // effect, no death signal would come, and the changed parent id is what tells the child to
    // leave.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // Lifted above 4 first, so that the dup2 below never meets an fd that is already 3 or
        // 4 (dup2 onto itself would keep the close-on-exec flag).
        const int in = ::fcntl(commands[0], F_DUPFD_CLOEXEC, 10);
        const int out = ::fcntl(answers[1], F_DUPFD_CLOEXEC, 10);
        // Standard output and error of the browser both end up in this log, which LastError
        // quotes.
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in < 0 || out < 0 || logFd < 0 || nullFd < 0 || ::dup2(in, 3) != 3 ||
            ::dup2(out, 4) != 4 || ::dup2(nullFd, 0) != 0 || ::dup2(logFd, 1) != 1 ||
            ::dup2(logFd, 2) != 2) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(commands[0]);
    ::close(answers[1]);
    // Just the parent gets here. The two ends meant for the child are closed by now, so a failed
    // fork has the other two left to close.
    if (pid < 0) {
        ::close(commands[1]);
        ::close(answers[0]);
        return Fail(std::string("fork: ") + std::strerror(errno));
    }
    // Set on both sides: whichever runs first, the group exists before anyone signals it.
    ::setpgid(pid, pid);
    // From here on Call accepts commands. An exec that failed shows up in the first of them, as a
    // browser that exited with 127. When a later step fails, the process and its log are kept
    // until Stop, so LastError can still quote the output.
    m_pid = pid;
    m_group = pid;
    m_toBrowser = commands[1];
    m_fromBrowser = answers[0];

    // Sent to the browser itself, since there is no page session yet.
    const auto target =
        Call("Target.createTarget", {{"url", "about:blank"}}, kDefaultDeadline, false);
    if (!target) {
        return false;
    }
    m_targetId = target->value("targetId").toString().toStdString();
    // With flatten, messages of the page travel on the same pipe and are marked by a top-level
    // sessionId. Call adds that field to commands and WaitForEvent compares it in events.
    const auto attached =
        Call("Target.attachToTarget", {{"targetId", target->value("targetId")}, {"flatten", true}},
             kDefaultDeadline, false);
    if (!attached) {
        return false;
    }
    m_sessionId = attached->value("sessionId").toString().toStdString();
    if (m_sessionId.empty()) {
        return Fail("Target.attachToTarget gave no session");
    }
    // The page sends events such as Page.loadEventFired after this command; Navigate depends on
    // it.
    return Call("Page.enable").has_value();
}

void HeadlessChromium::Stop() {
    if (m_toBrowser >= 0) {
        ::close(m_toBrowser);
        m_toBrowser = -1;
    }
    if (m_fromBrowser >= 0) {
        ::close(m_fromBrowser);
        m_fromBrowser = -1;
    }
    // m_group can still be set when m_pid is not: BrowserGone reaps the main process alone, and
    // its helpers are still to be ended here. After Lost both are unset and this block is skipped.
    if (m_group > 0) {
        // The browser's helpers share its group: none of them outlives the test.
        ::kill(-m_group, SIGTERM);
        // SIGTERM gets five seconds to work, checked every 20 ms. The SIGKILL after it goes to the
        // group even when the main process has ended, for helpers that are still there.
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (m_pid > 0 && Clock::now() < until) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ::kill(-m_group, SIGKILL);
        // Waits without a limit, which is possible because SIGKILL cannot be ignored; it also
        // keeps the process from staying a zombie.
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        m_group = -1;
    }
    // Comes after the main process is reaped, as a running browser would go on writing into the
    // folder. A failure to remove it is ignored.
    if (!m_profile.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_profile, ignored);
        m_profile.clear();
    }
    // Ids, half-read bytes and events belong to the browser that has ended and would confuse the
    // next one. m_error stays, so the reason for a failure can be read after Stop.
    m_targetId.clear();
    m_otherTargetId.clear();
    m_sessionId.clear();
    m_received.clear();
    m_events.clear();
}

bool HeadlessChromium::Navigate(const std::string& url, Deadline deadline) {
    // A load event left from an earlier page would otherwise end the wait below at once. The new
    // one may arrive while Call is still reading; it is then kept in m_events and found there.
    // Each of the two steps gets the full deadline, so together they can take twice as long.
    m_events.clear();
    const auto navigated = Call("Page.navigate", {{"url", QString::fromStdString(url)}}, deadline);
    if (!navigated) {
        return false;
    }
    // A page that cannot be loaded is reported inside a successful answer, not as a protocol
    // error, so Call does not catch it.
    if (navigated->contains("errorText")) {
        return Fail(url + ": " + navigated->value("errorText").toString().toStdString());
    }
    return WaitForEvent("Page.loadEventFired", deadline);
}

std::optional<QJsonValue> HeadlessChromium::Evaluate(const std::string& expression,
                                                     Deadline deadline) {
    const auto answer = Call("Runtime.evaluate",
                             {{"expression", QString::fromStdString(expression)},
                              {"returnByValue", true},
                              {"awaitPromise", true}},
                             deadline);
    if (!answer) {
        return std::nullopt;
    }
    // An exception in the script also comes as a successful answer, with the details beside the
    // result.
    if (answer->contains("exceptionDetails")) {
        Fail(expression + " threw: " +
             QJsonDocument(answer->value("exceptionDetails").toObject())
                 .toJson(QJsonDocument::Compact)
                 .toStdString());
        return std::nullopt;
    }
    // An expression that yields undefined has no "value" field, so the caller gets an optional
    // that holds an undefined QJsonValue, not an empty optional.
    return answer->value("result").toObject().value("value");
}

bool HeadlessChromium::Mouse(const std::string& type, double x, double y, bool pressed) {
    // "button" names the button that the event is about, "buttons" is the mask of those held down.
    // A plain move gives none and 0, a drag (pressed true) left and 1, a press left and 1, a
    // release left and 0.
    QJsonObject event{{"type", QString::fromStdString(type)},
                      {"x", x},
                      {"y", y},
                      {"button", pressed || type != "mouseMoved" ? "left" : "none"},
                      {"buttons", pressed || type == "mousePressed" ? 1 : 0}};
    if (type != "mouseMoved") {
        event.insert("clickCount", 1);
    }
    return Call("Input.dispatchMouseEvent", event).has_value();
}

bool HeadlessChromium::Click(double x, double y) {
    // Stops at the first event that fails, so LastError tells about that one.
    return Mouse("mouseMoved", x, y) && Mouse("mousePressed", x, y) && Mouse("mouseReleased", x, y);
}

bool HeadlessChromium::SetViewport(int width, int height) {
    // With a scale factor of 1, a screenshot has one pixel for each CSS pixel, so positions in the
    // image can be used for Mouse.
    return Call("Emulation.setDeviceMetricsOverride",
                {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}})
        .has_value();
}

bool HeadlessChromium::SetTimezone(const std::string& zone) {
    return Call("Emulation.setTimezoneOverride", {{"timezoneId", QString::fromStdString(zone)}})
        .has_value();
}

bool HeadlessChromium::HidePage() {
    // The second tab is created on the first call and brought to the front again on later ones,
    // until Stop forgets it.
    if (m_otherTargetId.empty()) {
        const auto other =
            Call("Target.createTarget", {{"url", "about:blank"}}, kDefaultDeadline, false);
        if (!other) {
            return false;
        }
        m_otherTargetId = other->value("targetId").toString().toStdString();
    }
    return Call("Target.activateTarget", {{"targetId", QString::fromStdString(m_otherTargetId)}},
                kDefaultDeadline, false)
        .has_value();
}

bool HeadlessChromium::ShowPage() {
    return Call("Target.activateTarget", {{"targetId", QString::fromStdString(m_targetId)}},
                kDefaultDeadline, false)
        .has_value();
}

QImage HeadlessChromium::Screenshot(Deadline deadline) {
    const auto shot = Call("Page.captureScreenshot", {{"format", "png"}}, deadline);
    if (!shot) {
        return {};
    }
    // The image comes as base64 text inside the JSON answer.
    const QByteArray png = QByteArray::fromBase64(shot->value("data").toString().toLatin1());
    QImage image = QImage::fromData(png, "PNG");
    if (image.isNull()) {
        Fail("the screenshot is no PNG");
    }
    return image;
}

std::string HeadlessChromium::LastError() const {
    std::string text = m_error;
    if (!m_profile.empty()) {
        // Read anew on each call, so it includes what the browser wrote since. After 5000 bytes of
        // output the quote starts at byte 3000; up to 2000 bytes are quoted whole. After Stop the
        // log is gone and the reason stands alone.
        std::ifstream log(m_profile / "browser.log", std::ios::binary);
        const std::string output{std::istreambuf_iterator<char>(log), {}};
        if (!output.empty()) {
            text += "\nbrowser output (end):\n" +
                    output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
        }
    }
    return text;
}

std::optional<QJsonObject> HeadlessChromium::Call(const QString& method, const QJsonObject& params,
                                                  Deadline deadline, bool onPage) {
    if (m_pid <= 0 || m_toBrowser < 0) {
        Fail(method.toStdString() + ": the browser is not running");
        return std::nullopt;
    }
    // One point in time covers both the sending and the reading, so a slow send leaves less time
    // for the answer.
    const auto until = Clock::now() + deadline;
    const int id = m_nextId++;
    QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
    // Without a session id the command goes to the browser as a whole.
    if (onPage && !m_sessionId.empty()) {
        command.insert("sessionId", QString::fromStdString(m_sessionId));
    }
    QByteArray bytes = QJsonDocument(command).toJson(QJsonDocument::Compact);
    bytes.append('\0');
    if (!Send(bytes, until)) {
        Fail(method.toStdString() + ": " + m_error);
        return std::nullopt;
    }
    QJsonObject message;
    while (ReadMessage(message, until)) {
        // Messages without an id are events, not answers. They are put aside in order of arrival,
        // so that WaitForEvent can find one that came before it was asked for.
        if (!message.contains("id")) {
            m_events.push_back(message);
            if (m_events.size() > kEventsKept) {
                m_events.pop_front();
            }
            continue;
        }
        if (message.value("id").toInt() != id) {
            continue;  // the answer to a command given up on earlier
        }
        if (message.contains("error")) {
            Fail(method.toStdString() + ": " +
                 QJsonDocument(message.value("error").toObject())
                     .toJson(QJsonDocument::Compact)
                     .toStdString());
            return std::nullopt;
        }
        return message.value("result").toObject();
    }
    Fail(method.toStdString() + ": " + m_error);
    return std::nullopt;
}

bool HeadlessChromium::WaitForEvent(const QString& method, Deadline deadline) {
    const auto until = Clock::now() + deadline;
    const QString session = QString::fromStdString(m_sessionId);
    auto matches = [&](const QJsonObject& event) {
        return event.value("method").toString() == method &&
               event.value("sessionId").toString() == session;
    };
    // Events put aside earlier are looked at first. The match is removed, so the next wait for the
    // same method needs another event.
    for (auto it = m_events.begin(); it != m_events.end(); ++it) {
        if (matches(*it)) {
            m_events.erase(it);
            return true;
        }
    }
    QJsonObject message;
    while (ReadMessage(message, until)) {
        if (matches(message)) {
            return true;
        }
        // A message with an id is dropped here: no command is waiting for an answer during this
        // call, so it can just be a late one.
        if (!message.contains("id")) {
            m_events.push_back(message);
            if (m_events.size() > kEventsKept) {
                m_events.pop_front();
            }
        }
    }
    return Fail("waiting for " + method.toStdString() + ": " + m_error);
}

bool HeadlessChromium::Send(const QByteArray& bytes, Clock::time_point until) {
    std::size_t sent = 0;
    while (sent < static_cast<std::size_t>(bytes.size())) {
        pollfd ready{m_toBrowser, POLLOUT, 0};
        // Waits in slices of at most 200 ms, so that a browser's death is noticed long before a
        // deadline of, say, 30 seconds.
        const int polled = ::poll(&ready, 1, std::min(MillisecondsLeft(until), 200));
        if (polled < 0 && errno != EINTR) {
            return Fail(std::string("poll: ") + std::strerror(errno));
        }
        // Covers both a slice that ran out and a poll interrupted by a signal.
        if (polled <= 0) {
            if (BrowserGone()) {
                return false;
            }
            if (Clock::now() >= until) {
                return Fail("the browser takes no commands");
            }
            continue;
        }
        const ssize_t written = WriteWithoutSigpipe(m_toBrowser, bytes.constData() + sent,
                                                    static_cast<std::size_t>(bytes.size()) - sent);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return Lost(std::string("write: ") + std::strerror(errno));
        }
        // The pipe may take a part of the bytes; the next round goes on from there.
        sent += static_cast<std::size_t>(written);
    }
    return true;
}

bool HeadlessChromium::ReadMessage(QJsonObject& message, Clock::time_point until) {
    while (true) {
        // A read can end in the middle of a message or hold several. What follows the first NUL
        // stays in m_received for the next call, so two messages that arrive together are returned
        // one by one.
        const auto end = m_received.find('\0');
        if (end != std::string::npos) {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(
                QByteArray(m_received.data(), static_cast<qsizetype>(end)), &error);
            // Removed before the check, so that a broken message is not read again by the next
            // call.
            m_received.erase(0, end + 1);
            if (error.error != QJsonParseError::NoError || !document.isObject()) {
                return Fail("the browser sent no JSON object: " +
                            error.errorString().toStdString());
            }
            message = document.object();
            return true;
        }
        if (!Fill(until)) {
            return false;
        }
    }
}

bool HeadlessChromium::Fill(Clock::time_point until) {
    while (true) {
        pollfd ready{m_fromBrowser, POLLIN, 0};
        // Short slices, so that a browser that dies without closing its end is noticed.
        const int polled = ::poll(&ready, 1, std::min(MillisecondsLeft(until), 200));
        if (polled < 0 && errno != EINTR) {
            return Fail(std::string("poll: ") + std::strerror(errno));
        }
        // Waiting bytes are read before the browser's death is checked, so an answer written just
        // before it exited still counts.
        if (polled > 0) {
            char chunk[65536];
            const ssize_t got = ::read(m_fromBrowser, chunk, sizeof chunk);
            if (got > 0) {
                m_received.append(chunk, static_cast<std::size_t>(got));
                return true;
            }
            // A read of 0 bytes means that no process holds the writing end any more.
            if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                const std::string why = got == 0 ? "the browser closed its pipe"
                                                 : std::string("read: ") + std::strerror(errno);
                return Lost(why);
            }
            continue;
        }
        if (BrowserGone()) {
            return false;
        }
        if (Clock::now() >= until) {
            return Fail("no answer from the browser in time");
        }
    }
}

bool HeadlessChromium::Lost(const std::string& why) {
    // A browser without its pipe can do nothing more for the test: its end is made sure of.
    if (m_group > 0) {
        ::kill(-m_group, SIGKILL);
        // Unset so that Stop does not signal a group number that the system may have given away
        // since.
        m_group = -1;
    }
    int status = 0;
    // May block, but the group has just been killed. The status still tells an exit that came
    // before the kill from a death by signal, which can be the SIGKILL sent above.
    if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid) {
        m_pid = -1;
        return Fail(why + (WIFEXITED(status)
                               ? " (it exited with " + std::to_string(WEXITSTATUS(status)) + ")"
                               : " (it died of signal " + std::to_string(WTERMSIG(status)) + ")"));
    }
    m_pid = -1;
    return Fail(why);
}

bool HeadlessChromium::BrowserGone() {
    if (m_pid <= 0) {
        m_error = "the browser is not running";
        return true;
    }
    int status = 0;
    // Does not wait: the result is 0 while the browser runs.
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
        return false;
    }
    // The process is reaped, so its number may be used again and must not be waited for or
    // signalled. m_group is kept for Stop, which ends the helpers.
    m_pid = -1;
    m_error = WIFEXITED(status) ? "the browser exited with " + std::to_string(WEXITSTATUS(status))
                                : "the browser died of signal " + std::to_string(WTERMSIG(status));
    return true;
}

// Returns false so that a caller can record the reason and fail in one statement. A later failure
// replaces the text, which is why Call puts the method's name in front of the reason it found.
bool HeadlessChromium::Fail(const std::string& why) {
    m_error = why;
    return false;
}

}  // namespace vyra::system_test
