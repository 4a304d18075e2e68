// The alarm's mail file and a mail made from what it and the contacts hold: the file's
// problems are the reader's own texts and never quote a value (the password is one), a server it
// accepts is an smtp or smtps address, and no text from outside can add a header line to the mail.
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "server/alarm/AlarmMail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vyra::AlarmMailSettings settings = vyra::ParseAlarmMailSettings(text);
    // Each problem is one of the reader's own texts, after at most a line number.
    static constexpr std::string_view kOwnTexts[] = {
        " has no \"=\"",
        ": the server must start with smtp:// or smtps://",
        ": from is no mail address",
        " names no known setting",
        "no server= line",
        "no from= line"};
    for (std::string_view problem : settings.problems) {
        if (problem.starts_with("line ")) {
            problem.remove_prefix(5);
            while (!problem.empty() && problem.front() >= '0' && problem.front() <= '9') {
                problem.remove_prefix(1);
            }
        }
        bool own = false;
        for (const std::string_view text : kOwnTexts) {
            own = own || problem == text;
        }
        vyra::fuzz::Check(own);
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
    for (std::size_t at = 0; (at = mail.find("\r\n", at)) <= headersEnd; at += 2) {
        ++lines;
    }
    // From, To, Date, MIME-Version, Content-Type, and Subject when there is one.
    vyra::fuzz::Check(lines == (content.subject.empty() ? 5 : 6));
    return 0;
}
