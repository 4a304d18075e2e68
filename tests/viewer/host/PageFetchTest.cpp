#include "platform/fetch/PageFetch.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "StationSite.h"

namespace vyra {
namespace {

using namespace std::chrono_literals;

// Fetches on another thread while this one serves.
FetchedPage FetchWhileServing(const std::string& url, PageFetchOptions options = {}) {
    options.connectTimeout = 2s;
    options.totalTimeout = 10s;
    QEventLoop loop;
    auto fetched = std::async(std::launch::async, [&] {
        FetchedPage page = FetchPage(url, options);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        return page;
    });
    QTimer::singleShot(30s, &loop, &QEventLoop::quit);
    loop.exec();
    return fetched.get();
}

class PageFetchTest : public viewer::testing::StationSiteTest {
protected:
    void SetUp() override { WriteStationPage("127.0.0.1", "2269"); }

    std::string PageBytes() const {
        std::ifstream file(SiteFolder() / "index.htm", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
};

TEST_F(PageFetchTest, FollowsTheStationsRedirectToItsPage) {
    const FetchedPage page = FetchWhileServing(Url("/"));
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.finalUrl, Url("/index.htm"));
    EXPECT_EQ(page.body, PageBytes());
    EXPECT_EQ(page.error, "");
}

TEST_F(PageFetchTest, SizeLimitIsInclusive) {
    PageFetchOptions options;
    options.sizeLimit = PageBytes().size();
    EXPECT_TRUE(FetchWhileServing(Url("/index.htm"), options).ok);

    options.sizeLimit = PageBytes().size() - 1;
    const FetchedPage page = FetchWhileServing(Url("/index.htm"), options);
    EXPECT_FALSE(page.ok);
    EXPECT_EQ(page.body, "");
    EXPECT_EQ(page.error,
              "the page is larger than " + std::to_string(options.sizeLimit) + " bytes");
}

TEST_F(PageFetchTest, FailuresComeWithTheirReason) {
    const struct {
        const char* name;
        std::string url;
        std::string reason;
    } cases[] = {
        {"missing page", Url("/missing.htm"), "404"},
        {"file scheme", "file:///etc/hostname", "not supported"},
        {"ftp scheme", "ftp" + Url().substr(4), "not supported"},
        {"no URL", "", "URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FetchedPage page = FetchWhileServing(c.url);
        EXPECT_FALSE(page.ok);
        EXPECT_EQ(page.body, "");
        EXPECT_NE(page.error.find(c.reason), std::string::npos) << page.error;
    }
}

TEST_F(PageFetchTest, ClosedPortAndSilentServerFailWithinTheirTimeouts) {
    const std::string closed = Url();
    StopServing();
    const FetchedPage refused = FetchWhileServing(closed);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("onnect"), std::string::npos) << refused.error;

    // Accepted by the kernel, never answered.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    PageFetchOptions options;
    options.totalTimeout = 300ms;
    const auto started = std::chrono::steady_clock::now();
    const FetchedPage page =
        FetchPage("http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/", options);
    EXPECT_FALSE(page.ok);
    EXPECT_NE(page.error.find("timed out"), std::string::npos) << page.error;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace vyra
