#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// One small log for the whole process. Lines go to standard error (a service's journal keeps
// them) as "VyraServer: <category>: <text>". Errors, warnings and notes are always written;
// detail only for the categories named in VYRA_DEBUG ("camera,net", or "all"). Nothing secret
// is ever passed in: callers log what failed and why, never a code or a password.
namespace vyra::log {

enum class Category { Camera, Record, Playback, Net, Http, Alarm, Settings, Station, Jpeg };
inline constexpr int kCategoryCount = 9;

enum class Level { Error, Warning, Info, Debug };

std::string_view CategoryName(Category category);
std::optional<Category> CategoryNamed(std::string_view name);

// Whether detail is written for the category. Read from VYRA_DEBUG once, at the first use.
bool DetailOn(Category category);
// Sets the detail categories from a text in the form of VYRA_DEBUG; unknown names are skipped.
void SetDetail(std::string_view categories);

void Write(Category category, Level level, std::string_view text);

inline void Error(Category category, std::string_view text) {
    Write(category, Level::Error, text);
}
inline void Warning(Category category, std::string_view text) {
    Write(category, Level::Warning, text);
}
inline void Info(Category category, std::string_view text) {
    Write(category, Level::Info, text);
}
// The text is only made when the category's detail is on.
template <typename MakeText>
void Detail(Category category, MakeText&& makeText) {
    if (DetailOn(category)) {
        Write(category, Level::Debug, std::forward<MakeText>(makeText)());
    }
}

// A reason made fit for one line of the journal: line ends folded, runs of blanks made one,
// cut to at most maxLength bytes with "..." where something was left off.
inline constexpr std::size_t kReasonLength = 240;
std::string OneLine(std::string_view text, std::size_t maxLength = kReasonLength);

// The text with the user and password of every address in it ("rtsp://user:secret@host/")
// replaced by "***": camera addresses and the errors that quote them may carry them.
std::string WithoutCredentials(std::string_view text);

// Where lines go instead of standard error, for tests; an empty function restores it.
// Returns the one it replaced.
using Sink = std::function<void(std::string_view line)>;
Sink SetSink(Sink sink);

// Keeps a failure that repeats from flooding the journal: a key (a camera, a connection) is
// said once for a reason, and again only when the reason changes or the key was cleared (the
// camera came back). Thread-safe.
class RepeatGuard {
public:
    enum class Seen { First, Changed, Again };
    // What the reason is for the key: its first since the key was clear, another than the last
    // one, or the same again.
    Seen Note(const std::string& key, const std::string& reason);
    // Whether this reason for the key is new and should be said.
    bool IsNew(const std::string& key, const std::string& reason) {
        return Note(key, reason) != Seen::Again;
    }
    // The key's trouble is over; returns whether it had one (so that its end can be said).
    bool Clear(const std::string& key);

private:
    std::mutex m_lock;
    std::map<std::string, std::string> m_reasons;
};

}  // namespace vyra::log
