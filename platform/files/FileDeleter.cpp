#include "platform/files/FileDeleter.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace vyra {

namespace {

constexpr const char* kQuestionTitle = "Warning";
constexpr const char* kQuestionTail = " is read olny. Do you want delete it?";

}  // namespace

FileDeleter::FileDeleter(bool askAboutReadOnly, ReadOnlyQuestion question)
    : m_askAboutReadOnly(askAboutReadOnly), m_question(std::move(question)) {}

void FileDeleter::SetAskAboutReadOnly(bool ask) {
    m_askAboutReadOnly = ask;
}

bool FileDeleter::AsksAboutReadOnly() const {
    return m_askAboutReadOnly;
}

void FileDeleter::SetReadOnlyQuestion(ReadOnlyQuestion question) {
    m_question = std::move(question);
}

bool FileDeleter::DeletePath(const fs::path& path) {
    DeleteEntry(path);
    return m_lastErrorCode == 0;
}

const std::string& FileDeleter::LastErrorText() const {
    return m_lastErrorText;
}

int FileDeleter::LastErrorCode() const {
    return m_lastErrorCode;
}

bool FileDeleter::Skipped() const {
    return m_skipped;
}

void FileDeleter::DeleteEntry(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_regular_file(status)) {
        DeleteFile(path);
        return;
    }
    // A path that cannot be looked at goes the folder way too, so that the removal reports why.
    if (fs::is_directory(status) || !fs::exists(status)) {
        DeleteFolder(path);
        return;
    }
    // Links, pipes, sockets and devices go as themselves; a link's target is never touched.
    if (::unlink(path.c_str()) != 0) {
        RecordError(errno);
    }
}

void FileDeleter::DeleteFolder(const fs::path& path) {
    // Listed first: removing entries while iterating leaves the iteration unspecified.
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    for (const fs::path& entry : entries) {
        DeleteEntry(entry);
    }
    // A folder still holding a file the user kept is expected to stay; that is no failure.
    if (::rmdir(path.c_str()) != 0 && !m_skipped) {
        RecordError(errno);
    }
}

void FileDeleter::DeleteFile(const fs::path& path) {
    if (!MakeDeletable(path)) {
        m_skipped = true;
        return;
    }
    if (::unlink(path.c_str()) != 0) {
        RecordError(errno);
    }
}

bool FileDeleter::MakeDeletable(const fs::path& path) {
    std::error_code error;
    const fs::perms permissions = fs::symlink_status(path, error).permissions();
    if (error || (permissions & fs::perms::owner_write) != fs::perms::none) {
        return true;  // writable, or gone meanwhile: the unlink reports what is wrong
    }
    if (m_askAboutReadOnly) {
        const DeleteAnswer answer = Ask(path);
        if (answer == DeleteAnswer::Cancel) {
            RecordError(0);
        }
        if (answer != DeleteAnswer::Yes) {
            return false;
        }
    }
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
    return !error;
}

DeleteAnswer FileDeleter::Ask(const fs::path& path) const {
    // Without anyone to ask, a protected file stays.
    if (!m_question) {
        return DeleteAnswer::No;
    }
    return m_question(kQuestionTitle, path.filename().string() + kQuestionTail);
}

void FileDeleter::RecordError(int code) {
    m_lastErrorCode = code;
    m_lastErrorText = std::generic_category().message(code);
}

}  // namespace vyra
