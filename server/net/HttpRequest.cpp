#include "server/net/HttpRequest.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/TextCase.h"
#include "server/net/LiveRequests.h"
#include "server/net/ViewerPage.h"

namespace vyra {
namespace fs = std::filesystem;

namespace {

// CR is left out because ParseHttpRequest has dropped it before a line gets this far.
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLineEnd = "\r\n";

// Indexed by tm_wday, so Sunday has to come first.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
// Indexed by tm_mon, which counts from 0; MonthField adds 1 to get the calendar month.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// What the station writes or is installed with for browsers and viewers. The program folder
// holds much else (the program itself, its folders, whatever someone leaves there), and none of
// it is anybody's business over the network.
constexpr std::array<std::string_view, 3> kServedFiles = {kViewerPageName, kLivePageName,
                                                          kViewerCabinetName};

// The station's own files are served right even where the system has no type table.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kBuiltInTypes = {{
    {"htm", "text/html"},
    {"html", "text/html"},
    {"cab", "application/vnd.ms-cab-compressed"},
}};

// The result is a view into the caller's text and lives no longer than it; text of blanks alone
// gives an empty view.
std::string_view TrimLeft(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view TrimRight(std::string_view text) {
    const std::size_t last = text.find_last_not_of(kBlanks);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// Gives -1 for anything but a hex digit, which PercentDecode uses as its test before it decodes.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// As atoi reads it: leading blanks, a sign, digits; anything else ends the number. Saturates
// instead of overflowing.
long long LeadingInteger(std::string_view text) {
    text = TrimLeft(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        // The cap is applied after each digit, so the next multiplication by 10 stays far inside a
        // long long however many digits follow. "12abc" gives 12 and "abc" gives 0.
        value = std::min<long long>(value * 10 + (c - '0'), 1LL << 40);
    }
    return negative ? -value : value;
}

// Splits at the first two runs of blanks. "GET /a%20b?x=1 HTTP/1.0" gives method "GET", url "/a
// b", query "x=1" and version "HTTP/1.0". With no second blank the version is left as it was.
void ParseRequestLine(std::string_view line, CInternetHTTPRequestInfo& request) {
    const std::size_t blank = line.find_first_of(kBlanks);
    request.method = std::string(line.substr(0, blank));
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : TrimLeft(line.substr(blank + 1));
    const std::size_t second = rest.find_first_of(kBlanks);
    std::string url;
    if (second == std::string_view::npos) {
        url = std::string(TrimRight(rest));
    } else {
        url = std::string(rest.substr(0, second));
        request.version = std::string(TrimLeft(rest.substr(second + 1)));
    }
    // The query is cut off before decoding, so an encoded %3F stays part of the path. The query
    // itself is stored undecoded, and even an empty one after a bare "?" marks the request as
    // executable.
    const std::size_t question = url.find('?');
    if (question != std::string::npos) {
        request.query = url.substr(question + 1);
        url.resize(question);
        request.executable = 1;
    }
    request.url = PercentDecode(url);
}

// Names are stored in upper case, the form Header is asked for. A repeated header replaces the
// earlier one, and a line without a colon is ignored.
void ParseHeaderLine(std::string_view line, CInternetHTTPRequestInfo& request) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    request.headers[ToUpperAscii(line.substr(0, colon))] =
        std::string(TrimLeft(line.substr(colon + 1)));
}

// A field of digits at a fixed place; a leading blank is allowed where a day may be padded.
std::optional<int> Field(std::string_view text, std::size_t offset, std::size_t length) {
    // Text that is too short gives no value, so ParseHttpDate can ask for fixed offsets without
    // checking the length first.
    if (offset + length > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    bool anyDigit = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[offset + i];
        // Blanks count only before the first digit and not in the last place: " 6" gives 6, while
        // "6 " and two blanks give nothing.
        if (c == ' ' && !anyDigit && i + 1 < length) {
            continue;
        }
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        anyDigit = true;
    }
    return value;
}

// Compares without regard to case and returns 1 to 12, as std::chrono::month expects.
std::optional<int> MonthField(std::string_view text, std::size_t offset) {
    if (offset + 3 > text.size()) {
        return std::nullopt;
    }
    const std::string name = ToLowerAscii(text.substr(offset, 3));
    for (std::size_t month = 0; month < kMonths.size(); ++month) {
        if (ToLowerAscii(kMonths[month]) == name) {
            return static_cast<int>(month) + 1;
        }
    }
    return std::nullopt;
}

// Each line of the table names a type and then its extensions, so "text/html html htm" adds two
// entries. If the table can't be opened the loop ends at once and the built-in types are all there
// is.
std::unordered_map<std::string, std::string> LoadContentTypes() {
    std::unordered_map<std::string, std::string> types;
    std::ifstream table("/etc/mime.types");
    std::string line;
    while (std::getline(table, line)) {
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.resize(hash);
        }
        std::vector<std::string> words;
        std::size_t position = 0;
        while ((position = line.find_first_not_of(" \t\r", position)) != std::string::npos) {
            const std::size_t end = line.find_first_of(" \t\r", position);
            words.push_back(line.substr(position, end - position));
            // At the end of the line this is npos; the next search from there finds nothing and
            // ends the loop.
            position = end;
        }
        for (std::size_t i = 1; i < words.size(); ++i) {
            types.emplace(ToLowerAscii(words[i]), words[0]);
        }
    }
    // emplace keeps an entry that is already there, so these fill gaps and don't override the
    // system's table. They have to come after it for that reason.
    for (const auto& [extension, type] : kBuiltInTypes) {
        types.emplace(std::string(extension), std::string(type));
    }
    return types;
}

// Leaves the head open: the caller adds its own headers and then the empty line that ends it.
std::string StatusHead(std::string_view status, std::time_t now) {
    std::string head = "HTTP/1.0 ";
    head.append(status).append(kLineEnd);
    if (!kHttpServerName.empty()) {
        head.append("Server: ").append(kHttpServerName).append(kLineEnd);
    }
    head.append("Date: ").append(FormatHttpDate(now)).append(kLineEnd);
    return head;
}

// The value goes in as it is, so a caller must keep line breaks out of it, as Redirect does with
// the host name.
void AddHeader(std::string& head, std::string_view name, std::string_view value) {
    head.append(name).append(": ").append(value).append(kLineEnd);
}

class Responder {
public:
    Responder(CInternetHTTPRequestInfo& request, const HttpSite& site, std::time_t now)
        : m_request(request), m_site(site), m_now(now) {}

    HttpReply Answer();

private:
    void Refuse(std::string_view status);
    void Redirect(std::string_view name);
    void FindTarget();
    void StartFileResponse(bool withBody);

    CInternetHTTPRequestInfo& m_request;
    const HttpSite& m_site;
    const std::time_t m_now;
    HttpReply m_reply;
    // Set by FindTarget and read by StartFileResponse, which must therefore run second.
    bool m_isFolder = false;
};

// Methods are compared exactly, so "get" is refused. GET and HEAD must declare no body and POST
// must declare one; any other combination is answered with kHttpNotImplemented.
HttpReply Responder::Answer() {
    const bool hasBody = m_request.declaredBodyLength > 0;
    const bool get = m_request.method == "GET";
    if ((get || m_request.method == "HEAD") && !hasBody) {
        FindTarget();
        // Still empty means FindTarget settled on a target and wrote no refusal or redirect.
        if (m_request.statusWritten.empty()) {
            if (m_request.executable != 0) {
                Refuse(kHttpNotImplemented);
            } else {
                StartFileResponse(get);
            }
        }
    } else if (m_request.method == "POST" && hasBody) {
        // A POST counts as executable even without a query, which makes FindTarget check the
        // file's extension. max keeps a higher value that is already set.
        m_request.executable = std::max(m_request.executable, 1);
        FindTarget();
        if (m_request.statusWritten.empty()) {
            Refuse(kHttpNotImplemented);
        }
    } else {
        Refuse(kHttpNotImplemented);
    }
    // A member is not moved implicitly on return, and an open file stream can't be copied.
    return std::move(m_reply);
}

// Also used for kHttpNotModified, which is no error but likewise has a head and no body.
void Responder::Refuse(std::string_view status) {
    m_request.statusWritten = std::string(status);
    m_reply.head = HttpRefusal(status, m_now);
}

void Responder::Redirect(std::string_view name) {
    m_request.statusWritten = std::string(kHttpRedirection);
    // The host name is a setting a viewer may change: no line breaks into the head from it.
    std::string location = "http://";
    for (char c : m_site.host) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            location.push_back(c);
        }
    }
    if (m_site.port != 80) {
        location += ":" + std::to_string(m_site.port);
    }
    location.append("/").append(name);
    m_reply.head = StatusHead(kHttpRedirection, m_now);
    AddHeader(m_reply.head, "Location", location);
    m_reply.head.append(kLineEnd);
}

void Responder::FindTarget() {
    std::string rootText = m_site.programFolder.lexically_normal().string();
    if (rootText.empty()) {
        Refuse(kHttpNotFound);
        return;
    }
    while (rootText.size() > 1 && rootText.back() == '/') {
        rootText.pop_back();
    }
    const std::string inside = rootText.back() == '/' ? rootText : rootText + "/";
    // A decoded NUL would cut the name short where the system reads it.
    if (m_request.url.find('\0') != std::string::npos) {
        Refuse(kHttpBadRequest);
        return;
    }
    std::string pathText = fs::path(rootText + m_request.url).lexically_normal().string();
    while (pathText.size() > rootText.size() && pathText.back() == '/') {
        pathText.pop_back();
    }
    if (pathText != rootText && pathText.rfind(inside, 0) != 0) {
        Refuse(kHttpBadRequest);
        return;
    }

    // Only the folder itself or a file right inside it is ever served, so only the first name
    // below the folder is looked up and the rest is the path info. (Looking up every shorter
    // prefix in turn costs the square of the target's length: seconds for a 16 KiB one.)
    const fs::path root = rootText;
    fs::path path = root;
    std::string pathInfo;
    if (pathText != rootText) {
        const std::size_t nameEnd = pathText.find('/', inside.size());
        path = pathText.substr(0, nameEnd);
        if (nameEnd != std::string::npos) {
            pathInfo = pathText.substr(nameEnd);
        }
        if (!IsServedFile(path.filename().string())) {
            Refuse(kHttpNotFound);
            return;
        }
    }
    struct stat info {};
    bool found = ::stat(path.c_str(), &info) == 0;
    if (!found && path != root) {
        pathInfo = pathText.substr(inside.size() - 1);
        path = root;
        found = ::stat(path.c_str(), &info) == 0;
    }
    if (!found) {
        Refuse(kHttpNotFound);
        return;
    }
    const bool stripped = !pathInfo.empty();
    m_isFolder = S_ISDIR(info.st_mode);
    m_request.fullPath = path;
    m_request.pathInfo = pathInfo;
    if (!pathInfo.empty()) {
        m_request.pathTranslated = rootText + pathInfo;
    }
    if (m_isFolder ? (stripped || path != root) : path.parent_path() != root) {
        Refuse(kHttpNotFound);
        return;
    }
    // A symbolic link may lead anywhere: only a file that really lies in the folder is served.
    std::error_code error;
    if (!m_isFolder && fs::canonical(path, error).parent_path() != fs::canonical(root, error)) {
        Refuse(kHttpNotFound);
        return;
    }

    if (m_isFolder && fs::is_regular_file(root / kViewerPageName, error)) {
        Redirect(kViewerPageName);
        return;
    }
    // A query or a body asks to run a program, and no served file is one.
    if (m_request.executable != 0) {
        Refuse(kHttpBadRequest);
    }
}

void Responder::StartFileResponse(bool withBody) {
    const fs::path& path = m_request.fullPath;
    const std::string name = path.filename().string();
    if (m_isFolder) {
        Refuse(kHttpForbidden);
        return;
    }
    // Only plain files: opening a pipe or a device could block the server or never end.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Refuse(kHttpServiceUnavailable);
        return;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Refuse(kHttpServiceUnavailable);
        return;
    }
    if (const std::string* since = m_request.Header("IF-MODIFIED-SINCE")) {
        const std::optional<std::time_t> date = ParseHttpDate(*since);
        if (date && info.st_mtime <= *date) {
            Refuse(kHttpNotModified);
            return;
        }
    }

    m_request.statusWritten = std::string(kHttpOk);
    m_reply.head = StatusHead(kHttpOk, m_now);
    const std::size_t dot = name.rfind('.');
    const std::string type =
        dot == std::string::npos ? std::string() : HttpContentType(name.substr(dot + 1));
    if (!type.empty()) {
        AddHeader(m_reply.head, "Content-type", type);
    }
    AddHeader(m_reply.head, "Content-length", std::to_string(info.st_size));
    AddHeader(m_reply.head, "Last-Modified", FormatHttpDate(info.st_mtime));
    m_reply.head.append(kLineEnd);
    if (withBody) {
        m_reply.file = std::move(file);
        m_reply.fileLength = static_cast<std::uint64_t>(info.st_size);
        m_reply.sendFile = true;
    }
}

}  // namespace

bool IsServedFile(std::string_view name) {
    return std::find(kServedFiles.begin(), kServedFiles.end(), name) != kServedFiles.end();
}

// The name must be in upper case, as ParseHeaderLine stores it. The pointer refers into the map
// and is lost when that entry is removed.
const std::string* CInternetHTTPRequestInfo::Header(const std::string& upperName) const {
    const auto found = headers.find(upperName);
    return found == headers.end() ? nullptr : &found->second;
}

// Keeps nothing between calls, so received must begin at the request's first byte. used tells how
// far this request reached; bytes after a complete body are left alone.
HttpParseResult ParseHttpRequest(std::string_view received) {
    HttpParseResult result;
    CInternetHTTPRequestInfo& request = result.request;
    std::string line;
    bool requestLineSeen = false;
    bool headEnded = false;
    std::size_t position = 0;
    const std::size_t limit = std::min(received.size(), kMaxHttpHead);
    while (position < limit && !headEnded) {
        const char byte = received[position++];
        // Dropping every CR lets lines end in CR LF or in LF alone, and keeps CR out of the stored
        // values.
        if (byte == '\r') {
            continue;
        }
        if (byte != '\n') {
            line.push_back(byte);
            continue;
        }
        // An empty line ends the head even if no request line came before it; the method is then
        // empty and Answer refuses it.
        if (line.empty()) {
            headEnded = true;
        } else if (!requestLineSeen) {
            ParseRequestLine(line, request);
            requestLineSeen = true;
        } else {
            ParseHeaderLine(line, request);
        }
        line.clear();
    }
    if (!headEnded) {
        // Once the size limit is reached, more bytes can't complete the head, so waiting for them
        // would be pointless. A head whose empty line ends exactly at the limit is still accepted.
        result.status = received.size() >= kMaxHttpHead ? HttpParseStatus::TooLarge
                                                        : HttpParseStatus::Incomplete;
        result.used = position;
        return result;
    }

    if (const std::string* length = request.Header("CONTENT-LENGTH")) {
        // A negative or non-numeric length counts as 0. Since LeadingInteger saturates, an endless
        // run of digits can't wrap round to a small length.
        const long long declared = std::max(0LL, LeadingInteger(*length));
        if (declared > static_cast<long long>(kMaxHttpBody)) {
            result.status = HttpParseStatus::TooLarge;
            result.used = position;
            return result;
        }
        request.declaredBodyLength = static_cast<std::size_t>(declared);
    }
    const std::string_view rest = received.substr(position);
    request.body = std::string(rest.substr(0, request.declaredBodyLength));
    result.used = position + request.body.size();
    // With a declared length of 5 and "hel" received so far, the body holds 3 bytes and the result
    // is Incomplete.
    result.status = request.body.size() == request.declaredBodyLength ? HttpParseStatus::Complete
                                                                      : HttpParseStatus::Incomplete;
    return result;
}

// One pass, so decoded text isn't decoded again: "%2541" becomes "%41". "%%" gives a single
// percent sign, and a broken or cut-off sequence such as "%zz" or a final "%4" stays as it is.
// "%00" does yield a NUL, which FindTarget refuses.
std::string PercentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            decoded.push_back(
                static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            decoded.push_back('%');
            ++i;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

// Uses the name tables rather than the locale, since HTTP dates are in English. Passing data() to
// %s works because the entries are literals that end in NUL. A time gmtime_r can't represent gives
// an empty string.
std::string FormatHttpDate(std::time_t utc) {
    std::tm parts{};
    if (::gmtime_r(&utc, &parts) == nullptr) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kWeekdays[static_cast<std::size_t>(parts.tm_wday)].data(), parts.tm_mday,
                  kMonths[static_cast<std::size_t>(parts.tm_mon)].data(), parts.tm_year + 1900,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// The fourth character picks the layout: a blank, a comma, or a letter of a full weekday name. The
// weekday, the separators and the zone are not checked, and the time is taken as UTC.
std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    if (text.size() < 4) {
        return std::nullopt;
    }
    std::optional<int> day, month, year, hour, minute, second;
    if (text[3] == ' ') {
        // asctime: "Sun Nov  6 08:49:37 1994"
        month = MonthField(text, 4);
        day = Field(text, 8, 2);
        hour = Field(text, 11, 2);
        minute = Field(text, 14, 2);
        second = Field(text, 17, 2);
        year = Field(text, 20, 4);
    } else if (text[3] == ',') {
        // "Sun, 06 Nov 1994 08:49:37 GMT"
        day = Field(text, 5, 2);
        month = MonthField(text, 8);
        year = Field(text, 12, 4);
        hour = Field(text, 17, 2);
        minute = Field(text, 20, 2);
        second = Field(text, 23, 2);
    } else {
        // "Sunday, 06-Nov-94 08:49:37 GMT": the weekday's length moves the rest.
        const std::size_t comma = text.find(',');
        if (comma == std::string_view::npos) {
            return std::nullopt;
        }
        // In "Sunday, 06-Nov-94 08:49:37 GMT" the comma is at 6, so base is 8, the month starts at
        // 11, the year at 15 and the hour at 18.
        const std::size_t base = comma + 2;
        day = Field(text, base, 2);
        month = MonthField(text, base + 3);
        year = Field(text, base + 7, 2);
        hour = Field(text, base + 10, 2);
        minute = Field(text, base + 13, 2);
        second = Field(text, base + 16, 2);
        // Two-digit years split at 51: 50 becomes 2050, 51 becomes 1951 and 94 becomes 1994.
        if (year) {
            *year += *year < 51 ? 2000 : 1900;
        }
    }
    if (!day || !month || !year || !hour || !minute || !second) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // ok() rejects days the month doesn't have, such as 30 February. No lower bounds are needed
    // for the time, as Field can't return a negative number.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    // Plain arithmetic keeps the local time zone out. 6 November 1994 is day 9075, and with
    // 08:49:37 that gives 9075 * 86400 + 31777 = 784111777.
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    return static_cast<std::time_t>(days) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

// Takes the extension without its dot, in any case. An unknown one gives an empty string, and
// StartFileResponse then omits the Content-type header. The table is read once, on the first call,
// so later changes to it go unnoticed while the process runs.
std::string HttpContentType(std::string_view extension) {
    static const std::unordered_map<std::string, std::string> types = LoadContentTypes();
    const auto found = types.find(ToLowerAscii(extension));
    return found == types.end() ? std::string() : found->second;
}

// The request is changed as well as read: afterwards it holds the status written and, if a target
// was found, its path.
HttpReply AnswerHttpRequest(CInternetHTTPRequestInfo& request, const HttpSite& site,
                            std::time_t now) {
    return Responder(request, site, now).Answer();
}

std::string HttpRefusal(std::string_view status, std::time_t now) {
    return StatusHead(status, now) + std::string(kLineEnd);
}

// Headers appear in the order given, and the empty line that ends the head is already included, so
// a body can follow directly.
std::string HttpHead(std::string_view status, std::time_t now,
                     const std::vector<std::pair<std::string_view, std::string>>& headers) {
    std::string head = StatusHead(status, now);
    for (const auto& [name, value] : headers) {
        AddHeader(head, name, value);
    }
    return head.append(kLineEnd);
}

}  // namespace vyra
