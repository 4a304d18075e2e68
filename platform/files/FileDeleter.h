#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vyra {

enum class DeleteAnswer { Yes, No, Cancel };

// Asks the user whether a read-only file may go. The screen supplies a message box; tests supply
// a stub.
using ReadOnlyQuestion =
    std::function<DeleteAnswer(const std::string& title, const std::string& text)>;

// Deletes files and whole folder trees for one deletion run, remembering the last error and
// whether any read-only file was left in place. Read-only means the owner write bit is clear.
class FileDeleter {
public:
    explicit FileDeleter(bool askAboutReadOnly = true, ReadOnlyQuestion question = {});

    void SetAskAboutReadOnly(bool ask);
    bool AsksAboutReadOnly() const;
    void SetReadOnlyQuestion(ReadOnlyQuestion question);

    // A regular file is deleted; anything else is deleted as a folder with all it holds. Symbolic
    // links are removed as themselves and never followed. False only when a system call failed;
    // files the user chose to keep do not make the run fail.
    bool DeletePath(const std::filesystem::path& path);

    const std::string& LastErrorText() const;
    int LastErrorCode() const;
    bool Skipped() const;

private:
    void DeleteEntry(const std::filesystem::path& path);
    void DeleteFolder(const std::filesystem::path& path);
    void DeleteFile(const std::filesystem::path& path);
    // False when the file is to stay where it is.
    bool MakeDeletable(const std::filesystem::path& path);
    DeleteAnswer Ask(const std::filesystem::path& path) const;
    void RecordError(int code);

    bool m_askAboutReadOnly;
    ReadOnlyQuestion m_question;
    std::string m_lastErrorText = "No error";
    int m_lastErrorCode = 0;
    bool m_skipped = false;
};

}  // namespace vyra
