#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/net/HttpRequest.h"
#include "server/net/Listening.h"
#include "server/net/LoopSocket.h"
#include "server/net/UnauthenticatedConnections.h"

namespace vyra {

// What the main window hears of HTTP connections (history entries, remote users); UI thread.
class HttpConnectionEvents {
public:
    virtual ~HttpConnectionEvents() = default;
    virtual void HttpConnected(const std::string& peerAddress, int peerPort) = 0;
    virtual void HttpDisconnected(const std::string& peerAddress, int peerPort) = 0;
};

// The station's own requests on the HTTP port (the live page's pictures, state and presses),
// answered before the files are looked at.
struct LiveAnswer {
    enum class Kind {
        Files,   // not one of them
        Reply,   // head holds the whole response
        Stream,  // head, then the connection goes to startStream
        Events,  // head and the first events, then the state lines as they come
    };
    Kind kind = Kind::Files;
    std::string head;
    std::vector<std::string> events;
    // Takes a descriptor of the connection's own once the head went out.
    std::function<void(int descriptor)> startStream;
    // Events: the request came with the access code (its session).
    bool presentedCode = false;
};

class LiveRoutes {
public:
    virtual ~LiveRoutes() = default;
    // UI thread. The request's peer address is set.
    virtual LiveAnswer Answer(const CInternetHTTPRequestInfo& request, int peerPort,
                              std::time_t now) = 0;
};

// An event stream whose reader lets this much go unread is given up.
inline constexpr std::size_t kMaxUnsentEventBytes = 256 * 1024;
// A quiet event stream still carries a comment this often, so that a browser that went without a
// word is found out by the failing send, and one that waits knows the station is there.
inline constexpr std::chrono::seconds kEventKeepAlive{20};

// A request must be whole within this time, and a response that stops draining for as long is
// given up, so that slow clients cannot hold connections for ever.
inline constexpr std::chrono::milliseconds kHttpRequestDeadline{10000};
// Files go out in pieces of this size, for as long as the connection takes them at once.
inline constexpr std::size_t kHttpBufferSize = 16 * 1024;

// One browser connection: reads one request, sends its response, then closes. UI thread.
class CInternetHTTPHandlerSocket : public QObject {
public:
    using ClosedCallback = std::function<void(CInternetHTTPHandlerSocket*)>;
    // The connection became an event stream, with or without the access code.
    using EventsCallback = std::function<void(CInternetHTTPHandlerSocket*, bool presentedCode)>;

    CInternetHTTPHandlerSocket(qintptr socketDescriptor, const std::function<HttpSite()>& site,
                               LiveRoutes* live, std::chrono::milliseconds deadline,
                               ClosedCallback closed, EventsCallback eventsOpened = nullptr);
    ~CInternetHTTPHandlerSocket() override;

    bool IsOpen() const;
    // The request has not arrived whole yet.
    bool AwaitsRequest() const { return m_phase == Phase::Receiving; }
    const std::string& PeerAddress() const { return m_peerAddress; }
    int PeerPort() const { return m_peerPort; }
    // Ends the connection at once and reports it closed, once.
    void Close();
    // An event stream's next state line; nothing for any other connection.
    void SendEvent(const std::string& line);
    // An event stream's keep-alive comment.
    void SendKeepAlive();

private:
    enum class Phase { Receiving, Sending, Draining, Events, Closed };

    void OnReceive(std::string_view bytes);
    // Sends what the connection takes of the response, and finishes it once it is out.
    void OnSend();
    void Respond(HttpParseResult parsed);
    // Whether the live routes took the request.
    bool AnswerLive(std::time_t now);
    void HandOverStream(const LiveAnswer& answer);
    void WriteEvent(std::string_view bytes);
    void SendNextChunk();
    void Finish();
    void Tell(const std::string& text) const;

    LoopSocket m_socket;
    QTimer m_deadline;
    const std::function<HttpSite()>& m_site;
    LiveRoutes* m_live;
    const std::chrono::milliseconds m_deadlineLength;
    ClosedCallback m_closed;
    EventsCallback m_eventsOpened;
    std::string m_peerAddress;
    int m_peerPort = 0;
    Phase m_phase = Phase::Receiving;
    std::string m_received;
    // Where the look for the head's empty line goes on, so that bytes trickling in cost no
    // more than once each; then the size the whole request needs.
    std::size_t m_scanned = 0;
    bool m_lineHasText = false;
    std::size_t m_requestSize = 0;
    std::unique_ptr<CInternetHTTPRequestInfo> m_request;
    std::ifstream m_file;
    std::uint64_t m_fileLeft = 0;
    std::vector<char> m_buffer;
};

// The open HTTP connections. Kept apart from the listener so that they outlive its restarts.
// UI thread only.
class HttpConnections {
public:
    HttpConnections(std::function<HttpSite()> site, HttpConnectionEvents& events,
                    std::chrono::milliseconds requestDeadline = kHttpRequestDeadline);
    // The station's own requests go here first; without it only files are served.
    void SetLiveRoutes(LiveRoutes* live) { m_live = live; }
    // Where event streams without the access code go, if anywhere.
    void SetUnauthenticated(UnauthenticatedConnections* unauthenticated) {
        m_unauthenticated = unauthenticated;
    }
    // Closes what is left without telling the events: their receiver may be gone already.
    ~HttpConnections();
    HttpConnections(const HttpConnections&) = delete;
    HttpConnections& operator=(const HttpConnections&) = delete;

    // A connection accepted by the listener; reported as connected when it is open.
    void Adopt(qintptr socketDescriptor);
    // Peer address and port of each open connection, oldest first.
    std::vector<std::pair<std::string, int>> Peers() const;
    // Closes every connection and reports each one.
    void CloseAll();
    // A state line to every event stream.
    void SendEvent(const std::string& line);

private:
    void OnClosed(CInternetHTTPHandlerSocket* handler);

    std::function<HttpSite()> m_site;
    HttpConnectionEvents& m_events;
    LiveRoutes* m_live = nullptr;
    UnauthenticatedConnections* m_unauthenticated = nullptr;
    const std::chrono::milliseconds m_requestDeadline;
    QTimer m_keepAlive;
    std::vector<std::unique_ptr<CInternetHTTPHandlerSocket>> m_handlers;
};

// The HTTP port; every accepted connection goes to the connections registry.
class CInternetHTTPListeningSocket : public StationListener {
public:
    explicit CInternetHTTPListeningSocket(HttpConnections& connections, QObject* parent = nullptr);

protected:
    void Take(qintptr socketDescriptor) override;

private:
    HttpConnections& m_connections;
};

}  // namespace vyra
