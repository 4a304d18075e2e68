#pragma once

#include <QtGlobal>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "server/net/HttpServer.h"

namespace vyra::viewer::testing {

// The station's own HTTP server on 127.0.0.1, serving the "site" folder of the test's temporary
// folder and redirecting "/" to its page as the station does.
class StationSiteTest : public testing_support::TemporaryFolderTest {
protected:
    StationSiteTest();
    ~StationSiteTest() override;

    std::filesystem::path SiteFolder() const { return m_folder / "site"; }
    std::string Url(const std::string& path = "/") const;
    // The station's page naming this host and one port for the control and every camera.
    void WriteStationPage(const std::string& host, const std::string& port);
    // Takes the server down; its port then refuses connections.
    void StopServing();

private:
    class Events : public HttpConnectionEvents {
    public:
        void HttpConnected(const std::string&, int) override {}
        void HttpDisconnected(const std::string&, int) override {}
    };

    Events m_events;
    std::unique_ptr<HttpConnections> m_connections;
    std::unique_ptr<CInternetHTTPListeningSocket> m_listener;
    quint16 m_port = 0;
};

}  // namespace vyra::viewer::testing
