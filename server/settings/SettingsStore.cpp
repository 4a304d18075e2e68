/*
 * Turns a settings group into three text files and back, and tells the user history what changed.
 * A read passes through ReadFiles, which reports whether the files were all there, missing or
 * unreadable, and the callers choose between that content, the group's defaults and nothing. Every
 * write ends in the long form of WriteSettingsGroup, which fits and blanks the texts, settles
 * whether to log, compares with the old files and only then replaces them. Reading and replacing
 * the files of a known group happen under that group's own lock, while the history flag is shared
 * with the rest of the program.
 */
#include "server/settings/SettingsStore.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/fetch/ExternalAddress.h"
#include "platform/files/FileSets.h"
#include "platform/files/TextFiles.h"
#include "platform/log/Log.h"
#include "protocol/TextCase.h"
#include "server/settings/RestartState.h"

namespace vyra {
namespace {

// Every change of a group writes its files: a full disk or a read-only folder is said once for
// each file and reason, and again once the file was written or read.
log::RepeatGuard& FileTroubles() {
    // One guard serves every store in the process, so what counts as already said does not depend
    // on which store met the trouble.
    static log::RepeatGuard troubles;
    return troubles;
}

// Part of the guard's key as well as of the message: TellTrouble and the Clear in WriteFiles must
// use the same text, or a cured trouble would stay marked as said.
constexpr const char* kNotWritten = "cannot be written, the old group stays";

// Reading and writing apart: an old file that still reads says nothing about writing.
std::string TroubleKey(const std::filesystem::path& file, const char* what) {
    return file.string() + "\n" + what;
}

// error is an errno value that the caller saved right after the failed call.
void TellTrouble(const std::filesystem::path& file, const char* what, int error) {
    const std::string reason = std::generic_category().message(error);
    if (FileTroubles().IsNew(TroubleKey(file, what), reason)) {
        log::Error(log::Category::Settings, file.filename().string() + " " + what + ": " + reason);
    }
}

// In the same order as ListsOf: ReadFiles and WriteFiles pair suffix and list by index, so a
// change of order in one alone would put values into the label file.
constexpr std::array<std::string_view, 3> kFileSuffixes = {"Label.ini", "Value.ini", "Status.ini"};

// The access code never reaches the history in the clear.
constexpr std::string_view kHiddenValue = "****";

// One of the three files of a known group, in any case.
bool IsGroupFileName(std::string_view name) {
    for (const GroupInfo& group : AllGroups()) {
        for (std::string_view suffix : kFileSuffixes) {
            if (EqualsIgnoringCase(name, std::string(group.upperKey) + std::string(suffix))) {
                return true;
            }
        }
    }
    return false;
}

// The pointers lead into the group passed in and hold only as long as it lives and stays in place.
std::array<std::vector<std::string>*, 3> ListsOf(SettingsGroup& group) {
    return {&group.labels, &group.values, &group.statuses};
}

// Locks the group's lock when the key names a known group.
std::unique_lock<std::recursive_mutex> LockIfAny(std::recursive_mutex* lock) {
    // Without a lock the result owns nothing, and its destructor then has nothing to unlock.
    return lock ? std::unique_lock(*lock) : std::unique_lock<std::recursive_mutex>();
}

}  // namespace

ExternalAddressSource NetworkExternalAddress() {
    return [] {
        std::string address;
        ExternalAddressFinder().FindExternalAddress(address);
        return address;
    };
}

SettingsStore::SettingsStore(std::filesystem::path settingsFolder, ProcessLocks& locks,
                             HistoryFlag& historyFlag, UserHistory& history,
                             ExternalAddressSource externalAddress)
    : m_folder(std::move(settingsFolder)),
      m_locks(locks),
      m_historyFlag(historyFlag),
      m_history(history),
      m_externalAddress(std::move(externalAddress)) {}

// Null for a key that names no known group; LockIfAny accepts that.
std::recursive_mutex* SettingsStore::LockFor(std::string_view key) {
    const auto group = FindGroupByName(key);
    return group ? &m_locks.Of(*group) : nullptr;
}

// Prefers a file that already exists under another letter case, so that reads and writes meet the
// same file; only when there is none does the name as built count.
std::filesystem::path SettingsStore::FileFor(std::string_view key, std::string_view suffix) const {
    const std::string name = std::string(key) + std::string(suffix);
    return FindFileIgnoringCase(m_folder, name).value_or(m_folder / name);
}

// The lock is held over all three files, so that WriteFiles, which takes the same one, cannot
// replace the set between two of them.
SettingsStore::FilesRead SettingsStore::ReadFiles(std::string_view key, int entryCount,
                                                  SettingsGroup& group) {
    group = SettingsGroup(entryCount);
    auto guard = LockIfAny(LockFor(key));
    FilesRead outcome = FilesRead::All;
    const auto lists = ListsOf(group);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::vector<std::string> lines;
        const std::filesystem::path file = FileFor(key, kFileSuffixes[i]);
        if (!ReadTextLines(file, group.labels.size(), lines)) {
            // Saved first, because the exists call below may change errno.
            const int reason = errno;
            // Asked without opening it, so that this works with no descriptor left.
            std::error_code error;
            const bool missing = !std::filesystem::exists(file, error) && !error;
            // Unreadable outranks Missing in either order: a missing label file followed by an
            // unreadable value file gives Unreadable, and so does the reverse. A failed exists
            // check also counts as unreadable, since the file may well be there.
            outcome = missing && outcome != FilesRead::Unreadable ? FilesRead::Missing
                                                                  : FilesRead::Unreadable;
            if (!missing) {
                TellTrouble(file, "cannot be read", reason);
            }
        } else {
            FileTroubles().Clear(TroubleKey(file, "cannot be read"));
        }
        // The list has room for just the number of lines asked for above; a shorter file leaves
        // the remaining entries as the new group had them.
        std::move(lines.begin(), lines.end(), lists[i]->begin());
    }
    return outcome;
}

std::optional<SettingsGroup> SettingsStore::ReadSettingsGroupIfReadable(std::string_view key,
                                                                        int entryCount) {
    const std::string upperKey = ToUpperAscii(key);
    SettingsGroup group;
    const FilesRead outcome = ReadFiles(upperKey, entryCount, group);
    if (outcome == FilesRead::Unreadable) {
        return std::nullopt;
    }
    if (outcome == FilesRead::Missing) {
        // One missing file is enough to replace the whole group, so labels from the files never
        // mix with default values.
        group = DefaultsOf(upperKey, entryCount);
    }
    return group;
}

// The address is asked for only when INTERNET needs it, as the answer may have to come over the
// network. ReadFiles has released its hold on the group's lock by then. An unknown key gives an
// empty group, stretched to entryCount.
SettingsGroup SettingsStore::DefaultsOf(std::string_view upperKey, int entryCount) {
    const auto known = FindGroupByName(upperKey);
    SettingsGroup group =
        known ? ReadDefaults(*known,
                             *known == GroupKey::Internet ? m_externalAddress() : std::string())
              : SettingsGroup();
    group.Resize(entryCount);
    return group;
}

std::optional<SettingsGroup> SettingsStore::ReadIfReadable(GroupKey key) {
    const GroupInfo& info = InfoOf(key);
    return ReadSettingsGroupIfReadable(info.upperKey, info.entryCount);
}

SettingsGroup SettingsStore::ReadSettingsGroup(std::string_view key, int entryCount) {
    if (auto group = ReadSettingsGroupIfReadable(key, entryCount)) {
        return std::move(*group);
    }
    // Reached only when a file exists but could not be read; missing files were already answered
    // with defaults above.
    return DefaultsOf(ToUpperAscii(key), entryCount);
}

bool SettingsStore::LogDifferences(std::string_view key, const SettingsGroup& updated,
                                   std::string_view user) {
    SettingsGroup old;
    // Compares with the bare files and not with the defaults, so entries of a missing file count
    // as changed wherever they differ from those of a new group.
    ReadFiles(key, updated.Count(), old);
    // The access code may stand in any text of its group (an upload whose lines slipped puts it
    // into a label or a status), so the group's history shows only what is known to be no code.
    const bool secretGroup = key == InfoOf(GroupKey::Password).upperKey;
    const SettingsGroup known =
        secretGroup ? ReadDefaults(GroupKey::Password, "") : SettingsGroup();
    auto shownLabel = [&](int i) {
        // A label of the secret group is shown only when it equals the default label at the same
        // position; the count check covers a group longer than the defaults.
        return !secretGroup || (i < known.Count() && updated.labels[i] == known.labels[i])
                   ? updated.labels[i]
                   : std::string(kHiddenValue);
    };
    auto shownStatus = [&](int i) {
        const std::string& status = updated.statuses[i];
        return !secretGroup || status == kStatusEnabled || status == kStatusDisabled
                   ? status
                   : std::string(kHiddenValue);
    };
    bool allLogged = true;
    auto log = [&](const std::string& text) {
        // The append stands before the &&, so that after one failed line the others are still
        // tried.
        allLogged = m_history.AppendUserHistory(user, key, text) && allLogged;
    };
    for (int i = 0; i < updated.Count(); ++i) {
        const std::string label = shownLabel(i);
        if (old.labels[i] != updated.labels[i]) {
            log("LABEL CHANGED TO \"" + label + "\"");
        }
        if (old.values[i] != updated.values[i]) {
            const std::string value = secretGroup ? std::string(kHiddenValue) : updated.values[i];
            // A value changed to 7 under the label Delay gives "Delay" VALUE CHANGED TO "7"; in
            // the secret group with an unknown label it gives "****" VALUE CHANGED TO "****".
            log("\"" + label + "\" VALUE CHANGED TO \"" + value + "\"");
        }
        if (old.statuses[i] != updated.statuses[i]) {
            log("\"" + label + "\" " + shownStatus(i));
        }
    }
    return allLogged;
}

bool SettingsStore::WriteFiles(std::string_view key, const SettingsGroup& group) {
    auto guard = LockIfAny(LockFor(key));
    // ListsOf hands out pointers to lists that may be changed, so it needs a copy of the const
    // group.
    SettingsGroup copy = group;
    const auto lists = ListsOf(copy);
    std::vector<FileReplacement> files;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::string content;
        for (const std::string& text : *lists[i]) {
            content.append(text).append("\r\n");
        }
        // Takes the name FileFor found, so a file in another letter case is replaced and does not
        // get a second one beside it.
        files.push_back({FileFor(key, kFileSuffixes[i]).filename().string(), std::move(content)});
    }
    // The three files change together: a code never meets the rights of another upload.
    std::string failed;
    if (ReplaceFilesTogether(m_folder, key, files, &failed)) {
        for (const FileReplacement& file : files) {
            FileTroubles().Clear(TroubleKey(m_folder / file.name, kNotWritten));
        }
        return true;
    }
    // Saved before the path and text below are built, which could change errno.
    const int reason = errno;
    TellTrouble(m_folder / (failed.empty() ? std::string(key) + " group" : failed), kNotWritten,
                reason);
    return false;
}

bool SettingsStore::WriteSettingsGroup(std::string_view groupName,
                                       const std::vector<std::string>& labels,
                                       const std::vector<std::string>& values,
                                       const std::vector<std::string>& statuses, int entryCount,
                                       std::string_view user) {
    const std::string key = ToUpperAscii(groupName);
    SettingsGroup group;
    group.labels = labels;
    group.values = values;
    group.statuses = statuses;
    // Comes before the comparison and the write, so both see the same entryCount entries whatever
    // lengths the three lists arrived with.
    group.Resize(entryCount);
    // One text is one line of a group file and part of one history line.
    for (auto* list : ListsOf(group)) {
        for (std::string& text : *list) {
            // A line break left in entry 1 would push entry 2 and all after it down by one line at
            // the next read.
            BlankControlBytes(text);
        }
    }

    bool logging = m_historyFlag.IsOn();
    if (key == InfoOf(GroupKey::History).upperKey) {
        // For HISTORY the new first status decides at once, for this write too: switching on is
        // logged, switching off is not. The flag is set before the files are written and keeps its
        // new value even if they cannot be.
        logging = group.Count() == 0 || group.statuses[0] != kStatusDisabled;
        m_historyFlag.Set(logging);
    }
    // Must run before WriteFiles, which replaces the old files it compares with. Its result is
    // kept apart, so a failed entry does not stop the write.
    const bool logged = !logging || LogDifferences(key, group, user);
    const bool written = WriteFiles(key, group);
    return logged && written;
}

bool SettingsStore::WriteSettingsGroup(std::string_view groupName, const SettingsGroup& group,
                                       std::string_view user) {
    return WriteSettingsGroup(groupName, group.labels, group.values, group.statuses, group.Count(),
                              user);
}

SettingsGroup SettingsStore::Read(GroupKey key) {
    const GroupInfo& info = InfoOf(key);
    return ReadSettingsGroup(info.upperKey, info.entryCount);
}

bool SettingsStore::Write(GroupKey key, const SettingsGroup& group, std::string_view user) {
    const GroupInfo& info = InfoOf(key);
    return WriteSettingsGroup(info.mixedName, group.labels, group.values, group.statuses,
                              info.entryCount, user);
}

bool SettingsStore::RestoreFactorySettings() {
    bool allWritten = true;
    for (const GroupInfo& info : AllGroups()) {
        if (!HasFactoryDefaults(info.key)) {
            continue;
        }
        const std::string address =
            info.key == GroupKey::Internet ? m_externalAddress() : std::string();
        // Write stands before the &&, so one group that fails does not keep the rest from being
        // restored.
        allWritten =
            Write(info.key, FactoryDefaults(info.key, address), kTouchscreenUser) && allWritten;
    }
    return allWritten;
}

FinishedReplacements SettingsStore::FinishInterruptedWrites() {
    return FinishFileReplacements(m_folder, [](std::string_view name) {
        return IsGroupFileName(name) || name == RestartState::kFileName;
    });
}

void SettingsStore::LoadHistoryFlag() {
    // Anything but disabled means on, the same rule as in WriteSettingsGroup. Indexing the first
    // status relies on the catalogue giving HISTORY at least one entry.
    m_historyFlag.Set(ReadHistorySettings().statuses[0] != kStatusDisabled);
}

bool SettingsStore::DisableUserHistoryForLowSpace() {
    // Reads the whole group first, so that only the first status changes and the other entries are
    // written back as they were read.
    SettingsGroup history = ReadHistorySettings();
    history.statuses[0] = kStatusDisabled;
    return WriteHistorySettings(history, kTouchscreenUser);
}

}  // namespace vyra
