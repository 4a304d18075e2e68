/*
 * Tests that a group of files is replaced as a whole or not at all, in a temporary folder. The
 * fixture writes an old set beside two unrelated files, and the tests run ReplaceFilesTogether
 * over it, stopping it after a chosen step or making a write fail. What remains is judged by the
 * first word of each file's content and by the names left in the folder. The stopped runs are
 * first brought to an end by FinishFileReplacements, as a new start would do.
 */
#include "platform/files/FileSets.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace vyra {
namespace {

// The order counts: the failing write below picks the second entry by index, and the rename cases
// run up to the three files listed here.
const std::vector<std::string> kSet = {"ALabel.ini", "AValue.ini", "AStatus.ini"};

// A file that can't be opened gives an empty string, which SetState then reports as neither "old"
// nor "new".
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class FileSetsTest : public testing_support::TemporaryFolderTest {
protected:
    FileSetsTest() {
        for (const std::string& name : kSet) {
            std::ofstream(m_folder / name) << "old " << name;
        }
        // Another owner's file and its temporary file are never touched.
        std::ofstream(m_folder / "notes.txt") << "kept";
        std::ofstream(m_folder / ".notes.txt.Ab12Cd") << "kept";
    }

    std::vector<FileReplacement> NewFiles() const {
        std::vector<FileReplacement> files;
        for (const std::string& name : kSet) {
            files.push_back({name, "new " + name});
        }
        return files;
    }
    FinishedReplacements Finish() const {
        // The predicate says which names belong to the set. It refuses notes.txt, so that file's
        // temporary neighbour must survive the clean-up.
        return FinishFileReplacements(m_folder, [](std::string_view name) {
            return std::find(kSet.begin(), kSet.end(), name) != kSet.end();
        });
    }
    // "old" or "new" when every file of the set is so, else what each holds.
    std::string SetState() const {
        std::set<std::string> states;
        std::string each;
        for (const std::string& name : kSet) {
            const std::string content = Bytes(m_folder / name);
            // Only the first word is compared, since the rest differs by file: "old ALabel.ini"
            // and "old AValue.ini" both give "old", and the set then holds one state.
            states.insert(content.substr(0, content.find(' ')));
            each += name + ": " + content + "; ";
        }
        return states.size() == 1 ? *states.begin() : each;
    }
    // Dot files are listed too, so a temporary file left behind shows up in the comparison.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(FileSetsTest, ACrashAtAnyStepLeavesTheOldOrTheNewSetOnceFinished) {
    struct Case {
        std::string name;
        std::optional<ReplacementStep> crashAfter;
        int occurrence;  // of the step, for the renames
        std::string state;
        int completed;
    };
    // Committed is the turning point: a stop before it must end in the old set with nothing
    // completed, a stop from there on in the new set with one replacement completed by Finish. The
    // run without a crash leaves Finish nothing to do, hence 0.
    const Case cases[] = {
        {"new files written", ReplacementStep::FilesWritten, 1, "old", 0},
        {"commit mark written", ReplacementStep::MarkWritten, 1, "old", 0},
        {"committed", ReplacementStep::Committed, 1, "new", 1},
        {"one file renamed", ReplacementStep::FileRenamed, 1, "new", 1},
        {"two files renamed", ReplacementStep::FileRenamed, 2, "new", 1},
        {"all renamed, the mark not yet removed", ReplacementStep::FileRenamed, 3, "new", 1},
        {"no crash", std::nullopt, 0, "new", 0},
    };
    const std::set<std::string> untouched = Names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : kSet) {
            // An earlier case may have left the new contents, so each case starts from the old
            // ones again.
            std::ofstream(m_folder / name, std::ios::trunc) << "old " << name;
        }
        int seen = 0;
        const bool replaced = ReplaceFilesTogether(
            m_folder, "A", NewFiles(), nullptr, 0600, [&](ReplacementStep step) {
                // Returning false stops the replacement at that step. With FileRenamed and
                // occurrence 2, the first rename makes seen 1 and goes on, the second makes it 2
                // and stops. An empty crashAfter equals no step, so that run reaches its end.
                seen += step == c.crashAfter ? 1 : 0;
                return step != c.crashAfter || seen < c.occurrence;
            });
        EXPECT_EQ(replaced, !c.crashAfter.has_value());
        const FinishedReplacements finished = Finish();
        EXPECT_EQ(finished.completed, c.completed);
        EXPECT_EQ(SetState(), c.state);
        EXPECT_EQ(Names(), untouched) << "nothing of the replacement stays";
        EXPECT_EQ(Finish().completed, 0) << "a second start finds nothing to finish";
    }
}

TEST_F(FileSetsTest, AFileThatCannotBeWrittenLeavesTheOldSetAndNothingElse) {
    const std::set<std::string> untouched = Names();
    std::vector<FileReplacement> files = NewFiles();
    // 4096 bytes exceed the 1024-byte limit set below, while the other two files stay well under
    // it, so only this one can fail.
    files[1].content = std::string(4096, 'v');
    // A file size limit stands in for a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    // Only the soft limit is lowered, so the process may raise it again without privileges.
    tight.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    std::string failed;
    const bool replaced = ReplaceFilesTogether(m_folder, "A", files, &failed);
    // Taken at once, before a later call can overwrite errno.
    const int reason = errno;
    // The limit holds for the whole process, so it is lifted before the checks, whose output might
    // go to a file.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(failed, "AValue.ini");
    EXPECT_EQ(reason, EFBIG);
    // Finish is not called here: the failed call itself must leave the old set and clear away its
    // new files.
    EXPECT_EQ(SetState(), "old");
    EXPECT_EQ(Names(), untouched);
}

}  // namespace
}  // namespace vyra
