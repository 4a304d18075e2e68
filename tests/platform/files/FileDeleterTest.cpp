#include "platform/files/FileDeleter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace vyra {
namespace {

struct Question {
    std::string title;
    std::string text;
};

// Answers every question the same way and remembers what it was asked.
class Asker {
public:
    explicit Asker(DeleteAnswer answer) : m_answer(answer) {}

    // The returned callback holds this object's address, so the asker must outlive the deleter
    // that calls it; the tests declare it first for that reason.
    ReadOnlyQuestion Callback() {
        return [this](const std::string& title, const std::string& text) {
            m_questions.push_back({title, text});
            return m_answer;
        };
    }
    const std::vector<Question>& Questions() const { return m_questions; }

private:
    DeleteAnswer m_answer;
    std::vector<Question> m_questions;
};

class FileDeleterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep test processes running side by side out of each
        // other's folders. A parameterised test's name contains '/', which would otherwise create
        // a nested path.
        std::string name = "vyra_file_deleter_" + std::to_string(::getpid()) + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        m_root = fs::temp_directory_path() / name;
        // Clears what a crashed earlier run with the same process id may have left behind.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }

    void TearDown() override {
        std::error_code error;
        // Permissions are widened before removal, because a folder without write permission would
        // block deleting its entries. The root comes first so that the iterator can open it, and
        // each subfolder is widened before the increment that descends into it.
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, error);
        for (fs::recursive_directory_iterator it(m_root, error), end; !error && it != end;
             it.increment(error)) {
            // Changing permissions through a symlink would act on its target, which may be missing
            // or lie outside the folder.
            if (!it->is_symlink()) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
                // One failed change must not end the walk, since the loop condition tests this
                // same error.
                error.clear();
            }
        }
        fs::remove_all(m_root, error);
    }

    fs::path Write(const fs::path& relative, bool readOnly = false) const {
        const fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        // The unnamed stream closes at the end of this statement, so the data is written before
        // the permissions change.
        std::ofstream(path) << "frame data";
        if (readOnly) {
            fs::permissions(
                path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
        }
        return path;
    }

    static bool IsReadOnly(const fs::path& path) {
        // status() follows symlinks. Looking at the owner's bit is enough, as Write() clears all
        // three write bits together.
        return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
    }

    fs::path m_root;
};

TEST_F(FileDeleterTest, ReadOnlyFileFollowsTheAnswer) {
    struct Case {
        const char* label;
        bool readOnly;
        DeleteAnswer answer;
        bool asked;
        bool kept;
        bool skipped;
    };
    const Case cases[] = {
        {"writable file goes without a question", false, DeleteAnswer::No, false, false, false},
        {"yes", true, DeleteAnswer::Yes, true, false, false},
        {"no", true, DeleteAnswer::No, true, true, true},
        {"cancel", true, DeleteAnswer::Cancel, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The label serves as a subfolder, so a file kept by one case cannot be mistaken for the
        // next case's file.
        const fs::path file = Write(fs::path(c.label) / "cam01 night.avi", c.readOnly);
        Asker asker(c.answer);
        FileDeleter deleter(true, asker.Callback());

        // A refusal is not an error: "no" and "cancel" also return true with code 0, and the
        // caller learns about the kept file from Skipped().
        EXPECT_TRUE(deleter.DeletePath(file));
        EXPECT_EQ(deleter.LastErrorCode(), 0);
        EXPECT_EQ(fs::exists(file), c.kept);
        EXPECT_EQ(deleter.Skipped(), c.skipped);
        if (c.kept) {
            EXPECT_TRUE(IsReadOnly(file));
        }
        if (c.asked) {
            // Stops the test here if nothing was asked, as the lines below index the first
            // question.
            ASSERT_EQ(asker.Questions().size(), 1u);
            EXPECT_EQ(asker.Questions()[0].title, "Warning");
            EXPECT_EQ(asker.Questions()[0].text,
                      "cam01 night.avi is read olny. Do you want delete it?");
        } else {
            EXPECT_TRUE(asker.Questions().empty());
        }
    }
}

TEST_F(FileDeleterTest, ReadOnlyFileWithoutAsking) {
    const fs::path file = Write("locked.avi", true);
    // The answer would keep the file if the deleter consulted it, so the deletion shows that the
    // false flag bypasses the callback.
    Asker asker(DeleteAnswer::No);
    FileDeleter deleter(false, asker.Callback());

    EXPECT_TRUE(deleter.DeletePath(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(deleter.Skipped());
    EXPECT_TRUE(asker.Questions().empty());
}

TEST_F(FileDeleterTest, AskingWithoutCallbackKeepsReadOnlyFile) {
    const fs::path file = Write("locked.avi", true);
    // A default deleter asks but has nobody to ask, and that counts as a refusal: the file stays
    // and is reported as skipped.
    FileDeleter deleter;

    EXPECT_TRUE(deleter.DeletePath(file));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(deleter.Skipped());
}

TEST_F(FileDeleterTest, FolderTreeKeepsOnlyTheRefusedFile) {
    Write("day/cam1.avi");
    Write("day/cam2/kept.avi", true);
    Write("day/cam2/other.avi");
    Write("day/cam3/hour/clip.avi");
    Asker asker(DeleteAnswer::No);
    FileDeleter deleter(true, asker.Callback());

    // One refused file does not stop the walk. Its siblings and the nested cam3 folder go, while
    // cam2 and day stay because they still lead to kept.avi, and the call as a whole still
    // succeeds.
    EXPECT_TRUE(deleter.DeletePath(m_root / "day"));
    EXPECT_TRUE(deleter.Skipped());
    EXPECT_EQ(deleter.LastErrorCode(), 0);
    EXPECT_EQ(asker.Questions().size(), 1u);
    EXPECT_TRUE(fs::exists(m_root / "day/cam2/kept.avi"));
    EXPECT_FALSE(fs::exists(m_root / "day/cam1.avi"));
    EXPECT_FALSE(fs::exists(m_root / "day/cam2/other.avi"));
    EXPECT_FALSE(fs::exists(m_root / "day/cam3"));
}

TEST_F(FileDeleterTest, MissingPathFailsWithSystemMessage) {
    FileDeleter deleter;

    EXPECT_FALSE(deleter.DeletePath(m_root / "absent"));
    EXPECT_EQ(deleter.LastErrorCode(), ENOENT);
    EXPECT_EQ(deleter.LastErrorText(), std::strerror(ENOENT));
    EXPECT_FALSE(deleter.Skipped());
}

TEST_F(FileDeleterTest, SymlinksGoWithoutTouchingTheirTargets) {
    // Read-only on purpose: following the link would raise a question, and the "yes" below would
    // then delete the target.
    const fs::path target = Write("outside/target.avi", true);
    const fs::path inFolder = Write("outside/folder/clip.avi");
    fs::create_directories(m_root / "links");
    fs::create_symlink(target, m_root / "links/to file");
    fs::create_directory_symlink(inFolder.parent_path(), m_root / "links/to folder");
    fs::create_symlink(m_root / "nowhere", m_root / "links/dangling");
    Asker asker(DeleteAnswer::Yes);
    FileDeleter deleter(true, asker.Callback());

    EXPECT_TRUE(deleter.DeletePath(m_root / "links"));
    // The folder can be gone only if all three links were removed, including the dangling one, for
    // which an existence check that follows links would say there is nothing there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_root / "links")));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(IsReadOnly(target));
    EXPECT_TRUE(fs::exists(inFolder));
    EXPECT_TRUE(asker.Questions().empty());
}

}  // namespace
}  // namespace vyra
