#include "server/net/ViewerPage.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/log/Log.h"
#include "protocol/SettingsCatalogue.h"

namespace vyra {
namespace {

std::string ParameterLine(const std::string& name, const std::string& value) {
    return "<PARAM NAME=\"" + HtmlAttributeEscape(name) + "\" VALUE=\"" +
           HtmlAttributeEscape(value) + "\">";
}

// Pads to at least two digits: 1 gives "01", 16 gives "16", 100 stays "100". The buffer has room
// for the 20 digits of the largest 64-bit number.
std::string TwoDigits(std::size_t number) {
    char text[24];
    std::snprintf(text, sizeof text, "%02zu", number);
    return text;
}

}  // namespace

// Goes over the input once, so the ampersand that begins an inserted entity is not escaped a
// second time, as it could be with one replacement after another.
std::string HtmlAttributeEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped.push_back(c);
        }
    }
    return escaped;
}

std::vector<std::string> ViewerPageLines(const std::string& host, const std::string& controlPort,
                                         const std::vector<std::string>& videoPorts) {
    const std::string title(kProductTitle);
    std::vector<std::string> lines = {
        "<html>",
        "<head>",
        "<title>",
        title,
        "</title>",
        "</head>",
        "<center>",
        "<h1>",
        title,
        "</h1>",
        "</center>",
        "<center>",
        "<object classid=\"clsid:" + std::string(kViewerClassId) + "\"",
        "codebase=\"" + std::string(kViewerCabinetName) + "\"",
        "width=\"640\"",
        "height=\"480\">",
        ParameterLine("ServerHostname", host),
        "",
        ParameterLine("ServerControlPort", controlPort),
        ParameterLine("ServerVideoPortCount", TwoDigits(videoPorts.size())),
    };
    // Parameter names count from 01 while the vector counts from 0: with two ports, videoPorts[0]
    // becomes ServerVideoPort01, videoPorts[1] becomes ServerVideoPort02, and the count line above
    // says 02.
    for (std::size_t camera = 1; camera <= videoPorts.size(); ++camera) {
        lines.push_back(
            ParameterLine("ServerVideoPort" + TwoDigits(camera), videoPorts[camera - 1]));
    }
    lines.insert(lines.end(), {"</object>", "</center>", "</html>"});
    return lines;
}

namespace {

// Written at every listener restart: a folder that stays read-only is said once per reason.
bool PageNotWritten(const std::filesystem::path& page, const std::string& reason) {
    static log::RepeatGuard failures;
    if (failures.IsNew(page.filename().string(), reason)) {
        log::Warning(log::Category::Http,
                     page.filename().string() + " cannot be written: " + reason);
    }
    return false;
}

}  // namespace

bool ReplacePageFile(const std::filesystem::path& page, std::string_view text,
                     std::recursive_mutex& pageLock) {
    std::lock_guard guard(pageLock);
    // Hidden, so the HTTP server refuses it while it is being written.
    std::filesystem::path scratch = page;
    scratch.replace_filename("." + page.filename().string() + ".new");
    {
        std::ofstream file(scratch, std::ios::binary | std::ios::trunc);
        if (!file) {
            return PageNotWritten(page, std::generic_category().message(errno));
        }
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        file.close();
        if (!file) {
            const std::string reason = std::generic_category().message(errno);
            std::error_code ignored;
            std::filesystem::remove(scratch, ignored);
            return PageNotWritten(page, reason);
        }
    }
    std::error_code error;
    std::filesystem::rename(scratch, page, error);
    if (error) {
        const std::string reason = error.message();
        std::filesystem::remove(scratch, error);
        return PageNotWritten(page, reason);
    }
    return true;
}

bool WriteViewerPage(const std::filesystem::path& page, const std::string& host,
                     const std::string& controlPort, const std::vector<std::string>& videoPorts,
                     std::recursive_mutex& pageLock) {
    std::string text;
    for (const std::string& line : ViewerPageLines(host, controlPort, videoPorts)) {
        text.append(line).append("\r\n");
    }
    return ReplacePageFile(page, text, pageLock);
}

}  // namespace vyra
