/*
 * Runs the station's HTTP server on a free loopback port over a temporary program folder and
 * checks the answers to raw request text. Blocking clients work in functions handed to
 * WhileServing or in threads of their own, while the test thread keeps the Qt event loop turning,
 * because the server's sockets are served by it. The fixture owns the connections and the listener
 * separately, so a test can replace the listener and keep the connections. Connections report
 * their start and end to a recorder, which the tests compare with the ports their clients had.
 */
#include "server/net/HttpServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestClient.h"
#include "TestSupport.h"
#include "server/net/ViewerPage.h"

namespace vyra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace http_test;

constexpr std::time_t kMoment = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

// Spins until the flag reaches the step or the limit passes.
bool AwaitStep(const std::atomic<int>& flag, int step) {
    // The limit keeps a step that never comes from hanging the test. The flag is read once more on
    // return, so a step reached just as time ran out still counts, and a later step satisfies an
    // earlier wait.
    const auto deadline = Clock::now() + 10s;
    while (flag.load() < step && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return flag.load() >= step;
}

// Keeps what the connections report, in order of arrival. The vectors have no lock and belong to
// the thread running the event loop; a client thread may read nothing but the atomic counter.
class RecordingEvents : public HttpConnectionEvents {
public:
    void HttpConnected(const std::string& peerAddress, int peerPort) override {
        connected.emplace_back(peerAddress, peerPort);
        // Raised after the entry is stored, so a client that sees the new count knows its
        // connection has been taken.
        ++connectedCount;
    }
    void HttpDisconnected(const std::string& peerAddress, int peerPort) override {
        disconnected.emplace_back(peerAddress, peerPort);
    }

    std::vector<std::pair<std::string, int>> connected;
    std::vector<std::pair<std::string, int>> disconnected;
    std::atomic<int> connectedCount{0};  // for client threads
};

// The program folder as the station leaves it: the program, the pages, the cabinet and the
// settings folder, and what else someone left there.
class HttpServerTest : public testing_support::TemporaryFolderTest {
protected:
    // Fills the folder before the server starts: three names that are served, and beside them
    // files that must never be, so that a 404 in the tests means refused and not merely absent.
    void SetUp() override {
        std::vector<std::string> videoPorts;
        for (int camera = 1; camera <= 16; ++camera) {
            // Cameras 1 to 16 get the ports 2271 to 2286.
            videoPorts.push_back(std::to_string(2270 + camera));
        }
        std::recursive_mutex pageLock;
        ASSERT_TRUE(
            WriteViewerPage(m_folder / "index.htm", "127.0.0.1", "2270", videoPorts, pageLock));
        WriteFile("live.htm", "<html>live</html>");
        // The length is given because the literal holds NUL bytes, at which a plain conversion
        // would stop: 4 letters, 4 NULs and 7 letters make 15.
        WriteFile("VyraClient.cab", std::string("MSCF\0\0\0\0cabinet", 15));
        // The literal is split because E is a hexadecimal digit: written in one piece, the escape
        // would swallow it.
        WriteFile("VyraServer",
                  "\x7f"
                  "ELF");
        // Must exist before the two files below are written, since opening a stream for writing
        // creates no folders.
        fs::create_directory(m_folder / "Settings");
        WriteFile("Settings/SHUTDOWNStatus.ini", "ENABLED\n");
        WriteFile("Settings/PASSWORDValue.ini", "2468\r\n");
        WriteFile(".hidden", "not for browsers");
        WriteFile("program.exe", "MZ");
        WriteFile("notes.txt", "left here by someone");
        WriteFile("default.htm", "<html>not the station's</html>");
        Start(kHttpRequestDeadline);
    }

    // The listener refers to the connections and so goes first. Objects handed to deleteLater are
    // then destroyed here, as no event loop runs any more to do it, and while m_events is still
    // alive for them.
    void TearDown() override {
        m_listener.reset();
        m_connections.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Start(std::chrono::milliseconds deadline) {
        // The old listener refers to the connections that are replaced next, so it has to go
        // before them.
        m_listener.reset();
        // The site is described by a function that reads the fixture's members when called. A test
        // can therefore change m_siteHost or m_sitePort between two requests without starting the
        // server again.
        m_connections = std::make_unique<HttpConnections>(
            [this] {
                return HttpSite{m_folder, m_siteHost, m_sitePort};
            },
            m_events, deadline);
        // Port 0 lets the system choose a free one, so test runs side by side do not collide;
        // Listen reads back which it was.
        Listen(0);
    }

    // Replaces the listener alone and leaves the connections as they are. A failed ASSERT ends
    // this helper but not the calling test.
    void Listen(quint16 port) {
        m_listener = std::make_unique<CInternetHTTPListeningSocket>(*m_connections);
        ASSERT_TRUE(m_listener->ListenOn(port));
        m_port = m_listener->serverPort();
    }

    void WriteFile(const std::string& name, const std::string& bytes) {
        // Replaces a file of the same name. The temporary stream is closed at the end of the
        // statement, so the bytes are on hand for the next request.
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
    }

    std::string FileBytes(const std::string& name) const {
        // A file that cannot be opened yields an empty string, not an error.
        std::ifstream file(m_folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // Sends one request on a connection of its own and reads until the server closes it. The port
    // and the text are copied into the client function, so it does not touch the fixture while the
    // test thread serves.
    Response Exchange(const std::string& request) {
        return WhileServing([port = m_port, request] {
            Client client(port);
            client.Send(request);
            return ParseResponse(client.ReadToEnd(20s));
        });
    }

    // Declared before the connections that report to it, so it is destroyed after them.
    RecordingEvents m_events;
    // The host and port that redirects name. They are independent of m_port, the port actually
    // listened on.
    std::string m_siteHost = "vyra.test";
    int m_sitePort = 8081;
    std::unique_ptr<HttpConnections> m_connections;
    std::unique_ptr<CInternetHTTPListeningSocket> m_listener;
    quint16 m_port = 0;
};

// Server and Date on every answer, and the connection ended by the server.
void ExpectCommonHead(const Response& response) {
    EXPECT_TRUE(response.closed);
    EXPECT_EQ(response.Header("Server"), "VYRA-HttpSvr");
    const auto date = ParseHttpDate(response.Header("Date"));
    // Guards the dereference below; the return it makes on failure leaves this helper and not the
    // test.
    ASSERT_TRUE(date.has_value());
    // Allows a day either way: the check is that the date is a current one, not that two clocks
    // agree to the second.
    EXPECT_LT(std::abs(*date - std::time(nullptr)), 86400);
}

TEST_F(HttpServerTest, AnswersEachKindOfRequest) {
    struct Case {
        std::string name;
        std::string request;
        std::string status;
        std::string servedFile = {};  // the body expected, by name; none when empty
        std::string contentType = {};
    };
    const std::string page = "index.htm";
    // Six thousand names below the first: a long head is answered like a short one.
    std::string deep;
    // Makes 12,000 characters of path.
    for (int i = 0; i < 6000; ++i) {
        deep += "/e";
    }
    // For parent steps the status depends on where the path ends up. /Settings/../VyraServer stays
    // in the folder and is merely not served, hence 404, and so is a path that leaves and comes
    // back; /Settings/../../etc/passwd ends outside and gets 400. The head that is too long has no
    // line end at all, so it must be refused on its length without waiting for the rest.
    const std::vector<Case> cases = {
        {"the page", "GET /index.htm HTTP/1.0\r\n\r\n", "200 OK", page, "text/html"},
        {"encoded name", "GET /%69ndex%2Ehtm HTTP/1.0\r\n\r\n", "200 OK", page, "text/html"},
        {"extra path after the page", "GET /index.htm/more/path HTTP/1.0\r\n\r\n", "200 OK", page,
         "text/html"},
        {"bare LF lines", "GET /index.htm HTTP/1.0\n\n", "200 OK", page, "text/html"},
        {"the cabinet", "GET /VyraClient.cab HTTP/1.0\r\n\r\n", "200 OK", "VyraClient.cab",
         "application/vnd.ms-cab-compressed"},
        {"the live page", "GET /live.htm HTTP/1.0\r\n\r\n", "200 OK", "live.htm", "text/html"},
        // Nothing else of the folder, whatever it is.
        {"the program", "GET /VyraServer HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"a file left in the folder", "GET /notes.txt HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"another page", "GET /default.htm HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"a name in another case", "GET /INDEX.HTM HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"a program", "GET /program.exe HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"query on a program", "GET /program.exe?run HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"hidden file", "GET /.hidden HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"the access code", "GET /Settings/PASSWORDValue.ini HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"the program by an absolute path", "GET //VyraServer HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"the program by a path from the root",
         "GET " + (m_folder / "VyraServer").string() + " HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"the program by a parent step", "GET /Settings/../VyraServer HTTP/1.0\r\n\r\n",
         "404 Not Found"},
        {"the program by encoded steps out and back",
         "GET /%2e%2e/" + m_folder.filename().string() + "/VyraServer HTTP/1.0\r\n\r\n",
         "404 Not Found"},
        {"query on the page", "GET /index.htm?camera=1 HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"POST with a body", "POST /index.htm HTTP/1.0\r\nContent-Length: 4\r\n\r\nabcd",
         "400 Bad Request"},
        {"parent step", "GET /../etc/passwd HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"encoded parent step", "GET /%2e%2e/etc/passwd HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"parent steps from a sub-folder", "GET /Settings/../../etc/passwd HTTP/1.0\r\n\r\n",
         "400 Bad Request"},
        {"name glued to the folder", "GET index.htm HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"NUL in the name", "GET /index.htm%00.cab HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"head too long", "GET /" + std::string(kMaxHttpHead + 1000, 'a'), "400 Bad Request"},
        // Refused while the body still streams in; the answer must survive the rest arriving.
        {"body too long",
         "POST /index.htm HTTP/1.0\r\nContent-Length: 4000000\r\n\r\n" + std::string(4000000, 'b'),
         "400 Bad Request"},
        {"POST without a body", "POST /index.htm HTTP/1.0\r\n\r\n", "501 Not Implemented"},
        {"PUT", "PUT /index.htm HTTP/1.0\r\nContent-Length: 4\r\n\r\nabcd", "501 Not Implemented"},
        {"DELETE", "DELETE /index.htm HTTP/1.0\r\n\r\n", "501 Not Implemented"},
        {"GET with a body", "GET /index.htm HTTP/1.0\r\nContent-Length: 2\r\n\r\nab",
         "501 Not Implemented"},
        {"file in the settings folder", "GET /Settings/SHUTDOWNStatus.ini HTTP/1.0\r\n\r\n",
         "404 Not Found"},
        {"the settings folder", "GET /Settings/ HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"missing file", "GET /missing.htm HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"missing file with extra path", "GET /missing.htm/x HTTP/1.0\r\n\r\n", "404 Not Found"},
        {"extra path thousands of names deep", "GET /index.htm" + deep + " HTTP/1.0\r\n\r\n",
         "200 OK", page, "text/html"},
        {"missing file thousands of names deep", "GET /missing.htm" + deep + " HTTP/1.0\r\n\r\n",
         "404 Not Found"},
        {"sub-folder thousands of names deep", "GET /Settings" + deep + " HTTP/1.0\r\n\r\n",
         "404 Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Response response = Exchange(c.request);
        EXPECT_EQ(response.status, c.status);
        ExpectCommonHead(response);
        // Refusals must come without a body, and the file headers checked below do not apply to
        // them.
        if (c.servedFile.empty()) {
            EXPECT_EQ(response.body, "");
            continue;
        }
        // Read from the disk, so the expected body follows whatever SetUp wrote.
        const std::string expected = FileBytes(c.servedFile);
        EXPECT_EQ(response.body, expected);
        EXPECT_EQ(response.Header("Content-length"), std::to_string(expected.size()));
        EXPECT_EQ(response.Header("Content-type"), c.contentType);
        EXPECT_FALSE(response.Header("Last-Modified").empty());
    }
}

TEST_F(HttpServerTest, NothingOutsideTheFolderIsServedHoweverItIsNamed) {
    // The same target in several disguises: backslashes, encoded dots and slashes, an encoding
    // applied twice (%252e decodes once to %2e), overlong UTF-8 slashes (%c0%af) and doubled dots.
    // The status may differ between them, so the check is that it is not 200 and that no body
    // comes.
    for (const std::string target :
         {"/../etc/passwd", "/..\\..\\etc\\passwd", "/%2e%2e%2fetc%2fpasswd",
          "/%252e%252e%252fetc%252fpasswd", "/..%c0%af..%c0%afetc/passwd",
          "/....//....//etc/passwd", "//etc/passwd", "/etc/passwd%00.htm"}) {
        const Response response = Exchange("GET " + target + " HTTP/1.0\r\n\r\n");
        EXPECT_NE(response.status, "200 OK") << target;
        EXPECT_EQ(response.body, "") << target;
    }
    // A served name that is a link or no plain file.
    struct Case {
        std::string name;
        // Puts something in place of the live page, at the path it is given.
        std::function<void(const fs::path& page)> make;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"a link out of the folder",
         [](const fs::path& page) { fs::create_symlink("/etc/passwd", page); }, "404 Not Found"},
        {"a link to the settings",
         [&](const fs::path& page) {
             fs::create_symlink(m_folder / "Settings" / "PASSWORDValue.ini", page);
         },
         "404 Not Found"},
        {"a link that stays in the folder",
         [&](const fs::path& page) { fs::create_symlink(m_folder / "index.htm", page); }, "200 OK"},
        {"a pipe", [](const fs::path& page) { ASSERT_EQ(::mkfifo(page.c_str(), 0600), 0); },
         "503 Service Unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row made, since neither a link nor a pipe can be created over
        // an existing name. Removing a link leaves its target alone, so index.htm is still there
        // for the link that points to it.
        fs::remove(m_folder / "live.htm");
        c.make(m_folder / "live.htm");
        // The name is a served one in each row, so the answer depends on what stands behind it.
        // Nobody writes to the pipe, and an ordinary open for reading would wait for a writer; the
        // 503 shows the server does not get stuck on it.
        EXPECT_EQ(Exchange("GET /live.htm HTTP/1.0\r\n\r\n").status, c.status);
    }
}

TEST_F(HttpServerTest, RedirectsTheFolderToTheViewerPageAlone) {
    struct Case {
        std::string name;
        std::vector<std::string> files;  // of the names a folder commonly defaults to
        std::string host;
        int port;
        std::string status;
        std::string location;
    };
    // index.htm alone earns a redirect, however many other default names lie beside it; without it
    // the folder is forbidden. Port 80 is left out of the address because it is the default for
    // http.
    const std::vector<Case> cases = {
        {"the page",
         {"index.htm"},
         "vyra.test",
         8081,
         "302 Redirection",
         "http://vyra.test:8081/index.htm"},
        {"port 80 left out",
         {"index.htm"},
         "vyra.test",
         80,
         "302 Redirection",
         "http://vyra.test/index.htm"},
        {"the page among other default names",
         {"default.html", "default.htm", "index.html", "default.exe", "index.htm"},
         "10.0.0.5",
         2280,
         "302 Redirection",
         "http://10.0.0.5:2280/index.htm"},
        {"other default names only",
         {"default.html", "default.htm", "index.html", "default.exe", "default.bat"},
         "vyra.test",
         8081,
         "403 Forbidden",
         ""},
        {"line break in the host name",
         {"index.htm"},
         "vyra.test\r\nSet-Cookie: a=b",
         8081,
         "302 Redirection",
         "http://vyra.testSet-Cookie: a=b:8081/index.htm"},
        {"nothing to show", {}, "vyra.test", 8081, "403 Forbidden", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"index.htm", "index.html", "default.htm", "default.html",
                                 "default.exe", "default.bat"}) {
            // Removes what the previous row or SetUp left; a name that is not there is no error.
            fs::remove(m_folder / name);
        }
        for (const std::string& name : c.files) {
            WriteFile(name, "<html></html>");
        }
        // Takes effect with the next request, through the function given to the connections in
        // Start.
        m_siteHost = c.host;
        m_sitePort = c.port;
        const Response response = Exchange("GET / HTTP/1.0\r\n\r\n");
        EXPECT_EQ(response.status, c.status);
        ExpectCommonHead(response);
        EXPECT_EQ(response.Header("Location"), c.location);
        // The line break is taken out of the host name, so the text after it stays inside Location
        // and does not become a header of its own.
        EXPECT_EQ(response.headers.count("Set-Cookie"), 0u);
        EXPECT_EQ(response.body, "");
    }
}

TEST_F(HttpServerTest, RequestsArrivingInPieces) {
    struct Case {
        std::string name;
        std::vector<std::string> pieces;
        std::string status;
    };
    // The second row cuts both line ends in half, as \r, \n\r and \n, so the end of the head has
    // to be recognised across three reads. The last row delivers a body of 4 bytes as 2 with the
    // head and 2 later.
    const std::vector<Case> cases = {
        {"head in lines", {"GET /index.htm HTTP/1.0\r\n", "Accept: */*\r\n", "\r\n"}, "200 OK"},
        {"line ends split", {"GET /index.htm HTTP/1.0\r", "\n\r", "\n"}, "200 OK"},
        {"body after the head",
         {"POST /index.htm HTTP/1.0\r\nContent-Length: 6\r\n\r\n", "abc", "def"},
         "400 Bad Request"},
        {"head and part of the body",
         {"PUT /index.htm HTTP/1.0\r\nContent-Length: 4\r\n\r\nab", "cd"},
         "501 Not Implemented"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Response response = WhileServing([port = m_port, pieces = c.pieces] {
            Client client(port);
            client.NoDelay();
            for (const std::string& piece : pieces) {
                // Apart in time, so that they tend to arrive as reads of their own.
                std::this_thread::sleep_for(20ms);
                client.Send(piece);
            }
            return ParseResponse(client.ReadToEnd(20s));
        });
        EXPECT_EQ(response.status, c.status);
    }
}

TEST_F(HttpServerTest, HeadGivesTheHeadersOfGetWithoutTheBody) {
    Response get = Exchange("GET /index.htm HTTP/1.0\r\n\r\n");
    Response head = Exchange("HEAD /index.htm HTTP/1.0\r\n\r\n");
    EXPECT_EQ(head.status, "200 OK");
    ExpectCommonHead(head);
    EXPECT_EQ(head.body, "");
    // Makes sure that the empty body of HEAD stands against a real one.
    EXPECT_FALSE(get.body.empty());
    // The two requests may fall in different seconds, so Date is left out; all the other headers,
    // the length included, have to be equal.
    get.headers.erase("Date");
    head.headers.erase("Date");
    EXPECT_EQ(head.headers, get.headers);
}

TEST_F(HttpServerTest, ConditionalRequestsAgainstLastModified) {
    // Sets the access and the modification time to a known second, so that the dates below can be
    // written out as text.
    const timeval times[2] = {{kMoment, 0}, {kMoment, 0}};
    ASSERT_EQ(::utimes((m_folder / "index.htm").c_str(), times), 0);
    const Response plain = Exchange("GET /index.htm HTTP/1.0\r\n\r\n");
    ASSERT_EQ(plain.Header("Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");

    // The first three rows write the same second in the three HTTP date forms, and the fourth is
    // later: the page has not changed since, so 304. One second earlier gives 200. A day that does
    // not exist, 31 November, is ignored like text that is no date.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {plain.Header("Last-Modified"), "304 Not Modified"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "304 Not Modified"},
        {"Sun Nov  6 08:49:37 1994", "304 Not Modified"},
        {"Mon, 07 Nov 1994 00:00:00 GMT", "304 Not Modified"},
        {"Sun, 06 Nov 1994 08:49:36 GMT", "200 OK"},
        {"Sun, 31 Nov 1994 08:49:37 GMT", "200 OK"},
        {"not a date", "200 OK"},
    };
    for (const char* method : {"GET", "HEAD"}) {
        for (const auto& [since, status] : cases) {
            SCOPED_TRACE(std::string(method) + " " + since);
            const Response response =
                Exchange(std::string(method) +
                         " /index.htm HTTP/1.0\r\nIf-Modified-Since: " + since + "\r\n\r\n");
            EXPECT_EQ(response.status, status);
            ExpectCommonHead(response);
            // A body comes with 200 to a GET; a 304 has none, and neither has any answer to HEAD.
            const bool withBody = status == "200 OK" && std::string(method) == "GET";
            EXPECT_EQ(response.body, withBody ? plain.body : "");
        }
    }
}

TEST_F(HttpServerTest, FileLargerThanTheBufferArrivesWhole) {
    // 3,145,851 bytes, an odd number, so the last piece cannot fill a buffer of even size.
    std::string bytes(3 * 1024 * 1024 + 123, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        // A fixed start gives the same bytes on each run, and unsigned overflow simply wraps.
        // Varied content makes a block that is lost, repeated or out of place show up, which a
        // uniform filling would hide.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    WriteFile("VyraClient.cab", bytes);
    const Response response = Exchange("GET /VyraClient.cab HTTP/1.0\r\n\r\n");
    EXPECT_EQ(response.status, "200 OK");
    EXPECT_EQ(response.Header("Content-length"), std::to_string(bytes.size()));
    EXPECT_EQ(response.body.size(), bytes.size());
    // Compared as a plain truth value, so a failure does not print megabytes of bytes.
    EXPECT_TRUE(response.body == bytes);
}

TEST_F(HttpServerTest, ReportsEachConnectionAndItsEnd) {
    const int clientPort = WhileServing([port = m_port] {
        Client client(port);
        client.Send("GET /index.htm HTTP/1.0\r\n\r\n");
        client.ReadToEnd(20s);
        return client.LocalPort();
    });
    // The client can see the end of the connection before the server has reported it, so the loop
    // runs on until the report is in.
    ASSERT_TRUE(ServeUntil([&] { return !m_events.disconnected.empty(); }, 10s));
    const std::vector<std::pair<std::string, int>> expected = {{"127.0.0.1", clientPort}};
    EXPECT_EQ(m_events.connected, expected);
    EXPECT_EQ(m_events.disconnected, expected);
    EXPECT_TRUE(m_connections->Peers().empty());
}

TEST_F(HttpServerTest, IncompleteRequestsAreClosedAfterTheDeadline) {
    // Starts the server again with a short deadline. The port changes with it, so the clients
    // below must take m_port after this line.
    Start(300ms);
    // Silent after half a head, and trickling a byte at a time: both are cut off.
    const auto silent = WhileServing([port = m_port] {
        Client client(port);
        client.Send("GET /index.htm HTTP/1.0\r\n");
        return client.ReadToEnd(20s);
    });
    ASSERT_TRUE(silent.has_value());
    // The connection was ended, as the value shows, but without an answer.
    EXPECT_EQ(*silent, "");

    const bool trickleCut = WhileServing([port = m_port] {
        Client client(port);
        client.Send("GET /index.htm HTTP/1.0\r\nX-Slow: ");
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            // Waits up to 50 ms between bytes, well under the 300 ms deadline. If each byte
            // started the deadline afresh, the connection would never be cut and the loop would
            // run its 20 s and return false. A failed send and an end that was read both show the
            // cut.
            if (!client.Send("a") || client.ReadToEnd(50ms).has_value()) {
                return true;
            }
        }
        return false;
    });
    EXPECT_TRUE(trickleCut);
    // Two ends are expected, the silent client's and the trickling one's.
    ASSERT_TRUE(ServeUntil([&] { return m_events.disconnected.size() == 2; }, 10s));
    EXPECT_TRUE(m_connections->Peers().empty());
}

TEST_F(HttpServerTest, ConnectionsOutliveARestartOfTheListener) {
    // Passes the turn between the threads: the client sets 1 once half its head is sent, the test
    // sets 2 once the listener is back. Declared before the future, whose destructor waits for the
    // thread, so it outlives the thread even if an ASSERT leaves early.
    std::atomic<int> step{0};
    auto client = std::async(std::launch::async, [&step, port = m_port] {
        Client first(port);
        first.Send("GET /index.htm HTTP/1.0\r\n");
        step = 1;
        AwaitStep(step, 2);
        first.Send("\r\n");
        return ParseResponse(first.ReadToEnd(20s));
    });
    // Both conditions are needed: the client may have sent its half before the server has taken
    // the connection, and a restart then would prove nothing.
    ASSERT_TRUE(ServeUntil([&] { return step == 1 && m_connections->Peers().size() == 1; }, 10s));
    const quint16 port = m_port;
    m_listener.reset();
    // Takes the same port as before, while the first connection is still open on it.
    Listen(port);
    step = 2;
    // Waiting in client.get() straight away would stop the event loop, and with it the server that
    // has to answer this client.
    ASSERT_TRUE(ServeUntil([&] { return client.wait_for(0s) == std::future_status::ready; }, 30s));
    const Response response = client.get();
    EXPECT_EQ(response.status, "200 OK");
    EXPECT_EQ(response.body, FileBytes("index.htm"));
    // The new listener takes connections too, not just the one left from before.
    EXPECT_EQ(Exchange("GET /index.htm HTTP/1.0\r\n\r\n").status, "200 OK");
}

TEST_F(HttpServerTest, ListsPeersAndClosesThemAll) {
    std::atomic<int> step{0};
    auto clients = std::async(std::launch::async, [&step, port = m_port] {
        Client first(port);
        Client second(port);
        // Without the blank line that ends the head neither request is answered, so both
        // connections stay open until CloseAll.
        first.Send("GET / HTTP/1.0\r\n");
        second.Send("GET / HTTP/1.0\r\n");
        step = 1;
        const std::vector<int> ports = {first.LocalPort(), second.LocalPort()};
        const bool bothClosed =
            first.ReadToEnd(20s).has_value() && second.ReadToEnd(20s).has_value();
        return std::make_pair(ports, bothClosed);
    });
    ASSERT_TRUE(ServeUntil([&] { return step == 1 && m_connections->Peers().size() == 2; }, 10s));
    // Copied before CloseAll, which leaves the list empty.
    const auto peers = m_connections->Peers();
    m_connections->CloseAll();
    ASSERT_TRUE(ServeUntil([&] { return clients.wait_for(0s) == std::future_status::ready; }, 30s));
    // The clients' own ports say which peers to expect, in the order they connected; the list and
    // the reported ends must both match it.
    const auto [ports, bothClosed] = clients.get();
    EXPECT_TRUE(bothClosed);
    const std::vector<std::pair<std::string, int>> expected = {{"127.0.0.1", ports[0]},
                                                               {"127.0.0.1", ports[1]}};
    EXPECT_EQ(peers, expected);
    EXPECT_EQ(m_events.disconnected, expected);
    EXPECT_TRUE(m_connections->Peers().empty());
}

TEST_F(HttpServerTest, SlowClientsDoNotKeepOthersWaiting) {
    constexpr std::size_t kSlowClients = 200;
    // Each one waits for the one before to be taken: a burst beyond the listen backlog would
    // only measure the system's connection retries.
    auto slow = WhileServing([port = m_port, &accepted = m_events.connectedCount] {
        // Handed back to the test still connected, so the slow clients remain open while the
        // normal request is made.
        std::vector<std::unique_ptr<Client>> clients;
        for (std::size_t i = 0; i < kSlowClients; ++i) {
            clients.push_back(std::make_unique<Client>(port));
            clients.back()->Send("GET /index.htm HTTP/1.0\r\nUser-Agent: slow");
            // Reads the atomic counter that the event loop raises: client i goes on once i + 1
            // connections have been taken.
            AwaitStep(accepted, static_cast<int>(i + 1));
        }
        return clients;
    });
    ASSERT_TRUE(ServeUntil([&] { return m_connections->Peers().size() == kSlowClients; }, 30s));

    const auto [response, took] = WhileServing([port = m_port] {
        // Started before connecting, so the figure includes the wait to be accepted. The time is
        // printed and recorded but has no limit; the test fails on a wrong answer, not on a slow
        // one.
        const auto start = Clock::now();
        Client client(port);
        client.Send("GET /index.htm HTTP/1.0\r\n\r\n");
        Response response = ParseResponse(client.ReadToEnd(20s));
        return std::make_pair(response, Clock::now() - start);
    });
    EXPECT_EQ(response.status, "200 OK");
    EXPECT_EQ(response.body, FileBytes("index.htm"));
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    std::cout << "[ figure   ] GET of the page beside " << kSlowClients
              << " slow clients: " << micros / 1000.0 << " ms\n";
    RecordProperty("NormalGetMicroseconds", std::to_string(micros));
    // The normal one is gone, the slow ones are still held.
    EXPECT_TRUE(ServeUntil([&] { return m_connections->Peers().size() == kSlowClients; }, 10s));

    // Destroys the clients, after which the server has to notice by itself that all 200
    // connections are gone.
    slow.clear();
    EXPECT_TRUE(ServeUntil([&] { return m_connections->Peers().empty(); }, 30s));
}

}  // namespace
}  // namespace vyra
