#include "StationSite.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "server/net/ViewerPage.h"

namespace vyra::viewer::testing {

StationSiteTest::StationSiteTest() {
    std::filesystem::create_directory(SiteFolder());
    m_connections = std::make_unique<HttpConnections>(
        [this] {
            return HttpSite{SiteFolder(), "127.0.0.1", m_port};
        },
        m_events);
    m_listener = std::make_unique<CInternetHTTPListeningSocket>(*m_connections);
    // Loopback only: nothing of the tests is reachable from elsewhere.
    EXPECT_TRUE(m_listener->listen(QHostAddress::LocalHost, 0));
    m_port = m_listener->serverPort();
}

StationSiteTest::~StationSiteTest() {
    StopServing();
    m_connections.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::string StationSiteTest::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void StationSiteTest::WriteStationPage(const std::string& host, const std::string& port) {
    std::recursive_mutex pageLock;
    ASSERT_TRUE(WriteViewerPage(SiteFolder() / kViewerPageName, host, port,
                                std::vector<std::string>(16, port), pageLock));
}

void StationSiteTest::StopServing() {
    m_listener.reset();
}

}  // namespace vyra::viewer::testing
