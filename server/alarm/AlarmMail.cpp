/*
 * Turns the alarm mail's settings text into a struct with a list of problems, and an alert's
 * content into one complete MIME message held in a string. ReadAlarmMailSettings narrows the
 * file's permissions, limits its size and passes the text to ParseAlarmMailSettings, which checks
 * the sender with IsMailAddress. ComposeAlarmMail filters the subject, body and picture names down
 * to printable ASCII and puts the JPEG bytes into base64. It writes the from and to addresses as
 * they stand, so these must have passed IsMailAddress before. The only state kept between calls is
 * the random generator behind the part boundary, one for each thread.
 */
#include "server/alarm/AlarmMail.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/log/Log.h"

namespace vyra {
namespace {

constexpr std::size_t kFileLimit = 16 * 1024;
constexpr std::size_t kAddressLimit = 254;
constexpr std::size_t kSubjectLimit = 200;

// The result points into the caller's buffer and lives no longer than that. A carriage return is
// cut only at the back: the parser splits at line feeds, so a file with CR LF ends leaves one
// there.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Each three bytes become four digits of six bits; a short last group is filled up with "=". The
// single byte "M" (0x4D) gives the group 0x4D0000, hence the digits 19 and 16 and the text "TQ==".
std::string Base64Lines(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(bytes.size() * 4 / 3 + bytes.size() / 38 + 8);
    std::size_t onLine = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        // The cast to an unsigned byte matters where char is signed: 0xFF, the first byte of a
        // JPEG, would otherwise spread its sign over the whole group.
        std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16;
        if (left > 1)
            group |= static_cast<std::uint8_t>(bytes[at + 1]) << 8;
        if (left > 2)
            group |= static_cast<std::uint8_t>(bytes[at + 2]);
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += left > 1 ? kDigits[(group >> 6) & 63] : '=';
        out += left > 2 ? kDigits[group & 63] : '=';
        if (++onLine == 19) {  // 76 characters a line
            out += "\r\n";
            onLine = 0;
        }
    }
    // Ends a last line that is not full. After a multiple of 57 bytes the loop has already ended
    // the line, and empty input gives an empty string.
    if (onLine != 0) {
        out += "\r\n";
    }
    return out;
}

// Printable ASCII lines with CR LF ends, as mail wants them.
std::string CrLfText(std::string_view text) {
    // Carriage returns are dropped and line feeds written as CR LF, so "a\nb" and "a\r\nb" give
    // the same result. A tab counts as unprintable and becomes "?".
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\r\n";
        } else if (c != '\r') {
            out += (c >= 0x20 && c < 0x7F) ? c : '?';
        }
    }
    // The part boundary that ComposeAlarmMail writes next must start on a line of its own. An
    // empty text becomes a single line end.
    if (!out.ends_with("\r\n")) {
        out += "\r\n";
    }
    return out;
}

// One generator for each thread, seeded at its first use, so no lock is needed. Base64 has no "-",
// so only a text part could ever contain the boundary, and 64 random bits make that unlikely.
std::string Boundary() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::array<char, 40> text{};
    std::snprintf(text.data(), text.size(), "vyra-%016llx",
                  static_cast<unsigned long long>(random()));
    return text.data();
}

}  // namespace

// A bad line never stops the parsing: it adds a problem and the next line is read. When a key
// comes twice, the later accepted value wins.
AlarmMailSettings ParseAlarmMailSettings(std::string_view text) {
    AlarmMailSettings settings;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        // The last line may lack a line feed. Without the npos case, end + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank lines and remarks are skipped, so the number in a problem is the
        // one an editor shows.
        ++number;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::string where = "line " + std::to_string(number);
        // Only the first "=" splits the line, so a value may contain more of them: "password=a=b"
        // gives the password "a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            settings.problems.push_back(where + " has no \"=\"");
            continue;
        }
        const std::string_view key = Trimmed(line.substr(0, equals));
        const std::string value(Trimmed(line.substr(equals + 1)));
        if (key == "server") {
            if (value.starts_with("smtp://") || value.starts_with("smtps://")) {
                settings.server.url = value;
            } else {
                settings.problems.push_back(where +
                                            ": the server must start with smtp:// or smtps://");
            }
        } else if (key == "from") {
            if (IsMailAddress(value)) {
                settings.from = value;
            } else {
                settings.problems.push_back(where + ": from is no mail address");
            }
        } else if (key == "user") {
            settings.server.user = value;
        } else if (key == "password") {
            settings.server.password = value;
        } else {
            settings.problems.push_back(where + " names no known setting");
        }
    }
    // A server or from line that was refused above leaves its field empty too, so it can be
    // reported twice: once by its number and once here.
    if (settings.server.url.empty()) {
        settings.problems.push_back("no server= line");
    }
    if (settings.from.empty()) {
        settings.problems.push_back("no from= line");
    }
    return settings;
}

AlarmMailSettings ReadAlarmMailSettings(const std::filesystem::path& settingsFolder) {
    const std::filesystem::path file = settingsFolder / kAlarmMailFileName;
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        AlarmMailSettings missing;
        missing.problems.push_back(std::string(kAlarmMailFileName) + " is missing");
        return missing;
    }
    // The mask covers the group's and the others' bits: mode 0644 leaves 044 and is narrowed, 0600
    // leaves 0 and is left alone.
    if ((status.st_mode & 077) != 0) {
        if (::chmod(file.c_str(), S_IRUSR | S_IWUSR) == 0) {
            log::Warning(log::Category::Alarm,
                         std::string(kAlarmMailFileName) + " could be read by others: made 0600");
        } else {
            log::Error(log::Category::Alarm, std::string(kAlarmMailFileName) +
                                                 " can be read by others and cannot be made 0600");
        }
    }
    std::ifstream in(file, std::ios::binary);
    // One byte more than the limit is asked for, so a file of exactly 16384 bytes passes and a
    // longer one shows itself without its size being queried. A file that cannot be opened reads
    // as empty text and ends up with the problems of missing lines.
    std::string text(kFileLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kFileLimit) {
        AlarmMailSettings tooLong;
        tooLong.problems.push_back(std::string(kAlarmMailFileName) + " is too long");
        return tooLong;
    }
    AlarmMailSettings settings = ParseAlarmMailSettings(text);
    // Only the parser's problems are logged here; a missing or too long file is reported through
    // the returned struct alone.
    for (const std::string& problem : settings.problems) {
        log::Warning(log::Category::Alarm, std::string(kAlarmMailFileName) + ": " + problem);
    }
    return settings;
}

bool IsMailAddress(std::string_view address) {
    const std::size_t at = address.find('@');
    // Exactly one "@" with something on both sides; an empty address fails because no "@" is
    // found.
    if (at == 0 || at == std::string_view::npos || at + 1 == address.size() ||
        address.size() > kAddressLimit || address.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '@';
        const bool localOnly =
            std::string_view("_+=!#$%&'*/?^`{|}~").find(c) != std::string_view::npos;
        // The special marks may stand only before the "@": "a+b@c" passes, "a@b+c" does not.
        // Blanks, line ends, angle brackets and double quotes are in neither set and fail
        // everywhere.
        if (!plain && !(localOnly && i < at)) {
            return false;
        }
    }
    return true;
}

// The format must expand to at most 63 characters, as strftime leaves the buffer's content
// unspecified when the text does not fit.
std::string LocalTimeText(std::chrono::system_clock::time_point when, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::array<char, 64> text{};
    std::strftime(text.data(), text.size(), format, &local);
    return text.data();
}

std::string PrintableText(std::string_view text, std::size_t maxLength) {
    std::string out;
    for (const char c : text.substr(0, maxLength)) {
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

std::string ComposeAlarmMail(const AlarmMailContent& content) {
    const std::string boundary = Boundary();
    std::ostringstream mail;
    mail << "From: <" << content.from << ">\r\n"
         << "To: <" << content.to << ">\r\n"
         << "Date: " << LocalTimeText(content.date, "%a, %d %b %Y %H:%M:%S %z") << "\r\n"
         << "MIME-Version: 1.0\r\n";
    if (!content.subject.empty()) {
        mail << "Subject: " << PrintableText(content.subject, kSubjectLimit) << "\r\n";
    }
    // Without pictures the message is a single text part and the boundary stays unused.
    if (content.pictures.empty()) {
        mail << "Content-Type: text/plain; charset=us-ascii\r\n\r\n" << CrLfText(content.body);
        return mail.str();
    }
    mail << "Content-Type: multipart/mixed; boundary=\"" << boundary << "\"\r\n\r\n"
         << "--" << boundary << "\r\n"
         << "Content-Type: text/plain; charset=us-ascii\r\n\r\n"
         << CrLfText(content.body);
    for (const AlarmPicture& picture : content.pictures) {
        std::string name = "camera" + std::to_string(picture.camera) + "-" +
                           PrintableText(picture.moment, 40) + ".jpg";
        // The name stands between double quotes in two headers, where a quote would end it and a
        // backslash would escape the next character. Camera 2 with "3 s later" becomes
        // "camera2-3_s_later.jpg".
        for (char& c : name) {
            if (c == ' ' || c == '"' || c == '\\') {
                c = '_';
            }
        }
        mail << "--" << boundary << "\r\n"
             << "Content-Type: image/jpeg; name=\"" << name << "\"\r\n"
             << "Content-Transfer-Encoding: base64\r\n"
             << "Content-Disposition: attachment; filename=\"" << name << "\"\r\n\r\n"
             << Base64Lines(picture.jpeg);
    }
    // The two dashes after the boundary mark the end of the last part; without them a mail reader
    // may take the message for cut off.
    mail << "--" << boundary << "--\r\n";
    return mail.str();
}

}  // namespace vyra
