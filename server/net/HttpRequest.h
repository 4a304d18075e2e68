#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The HTTP side of the station without sockets: reading a request, choosing the file it names
// and writing the response head. The server in HttpServer.h only moves the bytes.
namespace vyra {

// Status lines; their texts are what browsers and viewers see.
inline constexpr std::string_view kHttpBadRequest = "400 Bad Request";
inline constexpr std::string_view kHttpForbidden = "403 Forbidden";
inline constexpr std::string_view kHttpRedirection = "302 Redirection";
inline constexpr std::string_view kHttpNotFound = "404 Not Found";
inline constexpr std::string_view kHttpNotImplemented = "501 Not Implemented";
inline constexpr std::string_view kHttpNotModified = "304 Not Modified";
inline constexpr std::string_view kHttpOk = "200 OK";
inline constexpr std::string_view kHttpInternalError = "500 Internal Server Error";
inline constexpr std::string_view kHttpServiceUnavailable = "503 Service Unavailable";
inline constexpr std::string_view kHttpNoContent = "204 No Content";

inline constexpr std::string_view kHttpServerName = "VYRA-HttpSvr";

// A request line and its headers longer than this are refused, so that an endless head cannot
// fill the memory.
inline constexpr std::size_t kMaxHttpHead = 16 * 1024;
// No target takes a body; a larger declared one is refused before it arrives.
inline constexpr std::size_t kMaxHttpBody = 64 * 1024;

// One request as it was read, and what finding its target made of it.
struct CInternetHTTPRequestInfo {
    std::string method;
    std::string url;  // decoded, without the query
    std::string version;
    std::string query;
    std::string pathInfo;  // the path beyond an existing file
    std::string pathTranslated;
    std::map<std::string, std::string> headers;  // names in upper case
    std::string body;
    std::size_t declaredBodyLength = 0;
    int executable = 0;              // set by a query or a POST body
    std::filesystem::path fullPath;  // the target, once found
    std::string statusWritten;       // status line text, empty while none
    std::string peerAddress;
    std::uint64_t bytesSent = 0;
    std::chrono::system_clock::time_point created = std::chrono::system_clock::now();

    // The value of a header by its upper-case name, or nullptr.
    const std::string* Header(const std::string& upperName) const;
};

enum class HttpParseStatus {
    Incomplete,  // more bytes are needed
    Complete,
    TooLarge,  // head or declared body over the bounds: answer "400 Bad Request"
};

struct HttpParseResult {
    HttpParseStatus status = HttpParseStatus::Incomplete;
    CInternetHTTPRequestInfo request;
    std::size_t used = 0;  // bytes of the input that belong to the request
};

// Reads one request from the start of the bytes received so far. Lines end at LF, CR is dropped;
// an empty line ends the head, and a "Content-Length" header then says how much body follows.
HttpParseResult ParseHttpRequest(std::string_view received);

// "%hh" becomes that byte and "%%" one "%"; any other "%" stays as it is.
std::string PercentDecode(std::string_view text);

// Date in "%a, %d %b %Y %H:%M:%S GMT", in English whatever the locale.
std::string FormatHttpDate(std::time_t utc);
// The three date forms of HTTP/1.0; nothing for a date that is not a valid time.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

// The content type of a file extension (without the dot, any case), from /etc/mime.types with a
// built-in table for the station's own files; empty when unknown.
std::string HttpContentType(std::string_view extension);

// Where the station serves from, and the address that redirects name (read afresh per request).
struct HttpSite {
    std::filesystem::path programFolder;
    std::string host;
    int port = 80;
};

// What to send back: the head, and for a GET of a file, the open file and its length.
struct HttpReply {
    std::string head;
    std::ifstream file;
    std::uint64_t fileLength = 0;
    bool sendFile = false;
};

// Whether a file of the program folder is given to browsers: the viewer page, the live page and
// the viewer's cabinet are; any other name is answered "404 Not Found".
bool IsServedFile(std::string_view name);

// Answers a complete request against the site: chooses the target and writes the head, opening
// the file when its bytes are to follow. The folder itself redirects to the viewer page.
HttpReply AnswerHttpRequest(CInternetHTTPRequestInfo& request, const HttpSite& site,
                            std::time_t now);

// The head of a refusal: status line, Server and Date, empty line.
std::string HttpRefusal(std::string_view status, std::time_t now);
// A whole head: status line, Server and Date, the headers (name, value) in order, empty line.
std::string HttpHead(std::string_view status, std::time_t now,
                     const std::vector<std::pair<std::string_view, std::string>>& headers);

}  // namespace vyra
