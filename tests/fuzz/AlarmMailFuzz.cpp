// The alarm's mail file and a mail made from what it and the contacts hold: the file's
// problems never quote a value (the password is one), a server it accepts is an smtp or smtps
// address, and no text from outside can add a header line to the mail.
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "server/alarm/AlarmMail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vyra::AlarmMailSettings settings = vyra::ParseAlarmMailSettings(text);
    const std::string& password = settings.server.password;
    for (const std::string& problem : settings.problems) {
        vyra::fuzz::Check(password.size() < 4 || problem.find(password) == std::string::npos);
    }
    const std::string& url = settings.server.url;
    vyra::fuzz::Check(url.empty() || url.starts_with("smtp://") || url.starts_with("smtps://"));

    vyra::AlarmMailContent content;
    content.from = "station@example.test";
    content.to = "owner@example.test";
    content.subject = std::string(text);
    content.body = std::string(text);
    const std::string mail = vyra::ComposeAlarmMail(content);
    const std::size_t headersEnd = mail.find("\r\n\r\n");
    vyra::fuzz::Check(headersEnd != std::string::npos);
    int lines = 0;
    for (std::size_t at = 0; (at = mail.find("\r\n", at)) < headersEnd; at += 2) {
        ++lines;
    }
    vyra::fuzz::Check(lines == 6);  // From, To, Date, MIME-Version, Subject, Content-Type
    return 0;
}
