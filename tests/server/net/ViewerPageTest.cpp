/*
 * Checks that the viewer page is written byte for byte, that a rewrite replaces the old values and
 * escapes markup, that failure leaves nothing behind, and that writing waits for the shared lock.
 * The tests pass a path, host, control port, sixteen video ports and a mutex to WriteViewerPage,
 * then judge the result from the file and its folder. ViewerPageLines gives the same content as a
 * list, so single lines can be checked by index.
 */
#include "server/net/ViewerPage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace vyra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> VideoPorts(int first) {
    std::vector<std::string> ports;
    for (int camera = 0; camera < 16; ++camera) {
        ports.push_back(std::to_string(first + camera));
    }
    return ports;
}

// Binary mode keeps "\r\n" intact for exact comparison; a file that cannot be opened reads as an
// empty string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class ViewerPageTest : public testing_support::TemporaryFolderTest {
protected:
    fs::path Page() const { return m_folder / "index.htm"; }

    std::recursive_mutex m_pageLock;
};

TEST_F(ViewerPageTest, WritesThePageLineForLine) {
    ASSERT_TRUE(WriteViewerPage(Page(), "127.0.0.1", "2270", VideoPorts(2271), m_pageLock));
    std::string expected =
        "<html>\r\n<head>\r\n<title>\r\nVyra Server 16.0.0.1 Freeware\r\n</title>\r\n"
        "</head>\r\n<center>\r\n<h1>\r\nVyra Server 16.0.0.1 Freeware\r\n</h1>\r\n"
        "</center>\r\n<center>\r\n"
        "<object classid=\"clsid:DF46477C-1404-11D0-8F00-00AA00BBF119\"\r\n"
        "codebase=\"VyraClient.cab\"\r\n"
        "width=\"640\"\r\n"
        "height=\"480\">\r\n"
        "<PARAM NAME=\"ServerHostname\" VALUE=\"127.0.0.1\">\r\n"
        "\r\n"
        "<PARAM NAME=\"ServerControlPort\" VALUE=\"2270\">\r\n"
        "<PARAM NAME=\"ServerVideoPortCount\" VALUE=\"16\">\r\n";
    // Parameter names count from 01 while the vector counts from 0: camera 1 pairs with ports[0],
    // 2271, and camera 16 with ports[15], 2286.
    for (int camera = 1; camera <= 16; ++camera) {
        char line[80];
        std::snprintf(line, sizeof line, "<PARAM NAME=\"ServerVideoPort%02d\" VALUE=\"%d\">\r\n",
                      camera, 2270 + camera);
        expected += line;
    }
    expected += "</object>\r\n</center>\r\n</html>\r\n";
    EXPECT_EQ(ReadBytes(Page()), expected);
}

TEST_F(ViewerPageTest, RewritesWithNewValuesAndEscapesThem) {
    ASSERT_TRUE(WriteViewerPage(Page(), "127.0.0.1", "2270", VideoPorts(2271), m_pageLock));
    std::vector<std::string> ports = VideoPorts(3001);
    ports[15] = "9'9";
    ASSERT_TRUE(
        WriteViewerPage(Page(), "\"><script>alert(1)</script>&", "3000", ports, m_pageLock));
    const std::vector<std::string> lines =
        ViewerPageLines("\"><script>alert(1)</script>&", "3000", ports);
    ASSERT_EQ(lines.size(), 39u);
    // Sixteen fixed lines come first, so the host is at index 16. The video ports fill 20 to 35,
    // which puts ports[15] at index 35.
    EXPECT_EQ(lines[16],
              "<PARAM NAME=\"ServerHostname\" "
              "VALUE=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;\">");
    EXPECT_EQ(lines[18], "<PARAM NAME=\"ServerControlPort\" VALUE=\"3000\">");
    EXPECT_EQ(lines[35], "<PARAM NAME=\"ServerVideoPort16\" VALUE=\"9&#39;9\">");

    const std::string page = ReadBytes(Page());
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("VALUE=\"3000\""), std::string::npos);
    EXPECT_EQ(page.find("VALUE=\"2270\""), std::string::npos);
    // Nothing of the writing is left beside the page.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
}

TEST_F(ViewerPageTest, FailureIsReportedAndLeavesNothingBehind) {
    EXPECT_FALSE(WriteViewerPage(m_folder / "missing" / "index.htm", "127.0.0.1", "2270",
                                 VideoPorts(2271), m_pageLock));
    // What stands where the page would go stays as it is.
    fs::create_directory(Page());
    EXPECT_FALSE(WriteViewerPage(Page(), "127.0.0.1", "2270", VideoPorts(2271), m_pageLock));
    EXPECT_TRUE(fs::is_directory(Page()));
    // The one entry is the directory made above, so neither a temporary file nor the "missing"
    // folder was created.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
}

TEST_F(ViewerPageTest, WaitsForThePageLock) {
    std::unique_lock held(m_pageLock);
    // The write needs its own thread, because a recursive mutex would let the thread that holds it
    // straight in. Keep the checks before the unlock as EXPECT: an early return would destroy the
    // future first, and its destructor waits for a writer still blocked on the held lock.
    auto writing = std::async(std::launch::async, [this] {
        return WriteViewerPage(Page(), "127.0.0.1", "2270", VideoPorts(2271), m_pageLock);
    });
    EXPECT_EQ(writing.wait_for(100ms), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(Page()));
    held.unlock();
    EXPECT_TRUE(writing.get());
    EXPECT_TRUE(fs::exists(Page()));
}

}  // namespace
}  // namespace vyra
