#include "platform/log/Log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace vyra::log {
namespace {

constexpr std::array<std::string_view, kCategoryCount> kNames = {
    "camera", "record", "playback", "net", "http", "alarm", "settings", "station", "jpeg"};

std::array<std::atomic<bool>, kCategoryCount> g_detail{};
std::once_flag g_detailRead;

std::mutex g_sinkLock;
Sink g_sink;

void ReadDetailFromEnvironment() {
    std::call_once(g_detailRead, [] {
        if (const char* named = std::getenv("VYRA_DEBUG")) {
            SetDetail(named);
        }
    });
}

std::string_view LevelMark(Level level) {
    switch (level) {
        case Level::Error:
            return "error: ";
        case Level::Warning:
            return "warning: ";
        case Level::Info:
        case Level::Debug:
            break;
    }
    return "";
}

}  // namespace

std::string_view CategoryName(Category category) {
    return kNames[static_cast<std::size_t>(category)];
}

std::optional<Category> CategoryNamed(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) {
            return static_cast<Category>(i);
        }
    }
    return std::nullopt;
}

void SetDetail(std::string_view categories) {
    for (auto& on : g_detail) {
        on = false;
    }
    while (!categories.empty()) {
        const std::size_t comma = categories.find_first_of(", ");
        const std::string_view name = categories.substr(0, comma);
        categories =
            comma == std::string_view::npos ? std::string_view() : categories.substr(comma + 1);
        if (name == "all" || name == "1") {
            for (auto& on : g_detail) {
                on = true;
            }
        } else if (const auto category = CategoryNamed(name)) {
            g_detail[static_cast<std::size_t>(*category)] = true;
        }
    }
}

bool DetailOn(Category category) {
    ReadDetailFromEnvironment();
    return g_detail[static_cast<std::size_t>(category)];
}

void Write(Category category, Level level, std::string_view text) {
    if (level == Level::Debug && !DetailOn(category)) {
        return;
    }
    std::string line = "VyraServer: ";
    line += CategoryName(category);
    line += ": ";
    line += LevelMark(level);
    // One line per entry: a reason that spans lines (a GStreamer debug text) is folded.
    for (char c : text) {
        line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    std::lock_guard guard(g_sinkLock);
    if (g_sink) {
        g_sink(line);
        return;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string OneLine(std::string_view text, std::size_t maxLength) {
    constexpr std::string_view kCut = "...";
    std::string line;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (blank && (line.empty() || line.back() == ' ')) {
            continue;
        }
        line += blank ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    if (line.size() > maxLength) {
        line.resize(maxLength > kCut.size() ? maxLength - kCut.size() : 0);
        line += kCut.substr(0, std::min(kCut.size(), maxLength));
    }
    return line;
}

std::string WithoutCredentials(std::string_view text) {
    constexpr std::string_view kSchemeEnd = "://";
    std::string result;
    std::size_t from = 0;
    for (std::size_t scheme = text.find(kSchemeEnd); scheme != std::string_view::npos;
         scheme = text.find(kSchemeEnd, from)) {
        const std::size_t start = scheme + kSchemeEnd.size();
        // The user part ends before the host: at the last "@" ahead of the path.
        const std::size_t pathStart = text.find_first_of("/?# \t\r\n", start);
        const std::string_view authority = text.substr(start, pathStart - start);
        const std::size_t at = authority.rfind('@');
        result.append(text.substr(from, start - from));
        from = start;
        if (at != std::string_view::npos) {
            result += "***";
            from = start + at;
        }
    }
    result.append(text.substr(from));
    return result;
}

Sink SetSink(Sink sink) {
    std::lock_guard guard(g_sinkLock);
    Sink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

RepeatGuard::Seen RepeatGuard::Note(const std::string& key, const std::string& reason) {
    std::lock_guard guard(m_lock);
    const auto [found, inserted] = m_reasons.try_emplace(key, reason);
    if (inserted) {
        return Seen::First;
    }
    if (found->second == reason) {
        return Seen::Again;
    }
    found->second = reason;
    return Seen::Changed;
}

bool RepeatGuard::Clear(const std::string& key) {
    std::lock_guard guard(m_lock);
    return m_reasons.erase(key) > 0;
}

}  // namespace vyra::log
