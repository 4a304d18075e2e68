#include "platform/log/Log.h"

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

Sink SetSink(Sink sink) {
    std::lock_guard guard(g_sinkLock);
    Sink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

bool RepeatGuard::IsNew(const std::string& key, const std::string& reason) {
    std::lock_guard guard(m_lock);
    const auto [found, inserted] = m_reasons.try_emplace(key, reason);
    if (inserted) {
        return true;
    }
    if (found->second == reason) {
        return false;
    }
    found->second = reason;
    return true;
}

bool RepeatGuard::Clear(const std::string& key) {
    std::lock_guard guard(m_lock);
    return m_reasons.erase(key) > 0;
}

}  // namespace vyra::log
