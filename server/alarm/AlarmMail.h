#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fetch/SmtpMail.h"

namespace vyra {

// Where the alarm's mail goes out, beside the settings groups. It holds a password, so it is
// kept readable by the station's user alone.
inline constexpr char kAlarmMailFileName[] = "AlarmMail.ini";

struct AlarmMailSettings {
    SmtpServer server;
    std::string from;
    // One line each for what was wrong, naming the line and never its value.
    std::vector<std::string> problems;
    bool Usable() const { return !server.url.empty() && !from.empty(); }
};

// "server=", "from=", "user=", "password=" lines; blank lines and lines starting with "#" are
// skipped; anything else is a problem.
AlarmMailSettings ParseAlarmMailSettings(std::string_view text);
// Reads the file, making it 0600 first when others could read it. A missing file is a problem.
AlarmMailSettings ReadAlarmMailSettings(const std::filesystem::path& settingsFolder);

// An address that can go into a header and an SMTP command as it is: local@domain, no blanks,
// brackets, quotes or line ends.
bool IsMailAddress(std::string_view address);

struct AlarmPicture {
    int camera = 0;
    std::string moment;  // "at the intrusion", "3 s later": named in the file name
    std::string jpeg;
};

struct AlarmMailContent {
    std::string from;
    std::string to;
    std::string subject;
    std::string body;
    std::vector<AlarmPicture> pictures;
    std::chrono::system_clock::time_point date{};
};

// The whole message: headers, a text part and the pictures as JPEG attachments. Texts that come
// from the settings are made printable ASCII, so no header can be forged through them.
std::string ComposeAlarmMail(const AlarmMailContent& content);

// The moment in the station's time zone, in strftime's format.
std::string LocalTimeText(std::chrono::system_clock::time_point when, const char* format);

// Printable ASCII, every other byte a "?", at most maxLength bytes.
std::string PrintableText(std::string_view text, std::size_t maxLength);

}  // namespace vyra
