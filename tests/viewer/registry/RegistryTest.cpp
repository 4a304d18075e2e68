#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "viewer/registry/ComInterfaces.h"
#include "viewer/registry/Guid.h"
#include "viewer/registry/RegistryFile.h"
#include "viewer/registry/TextPropertyBag.h"

namespace vyra::viewer {
namespace {

namespace fs = std::filesystem;
using com::GUID;

constexpr GUID kControl{
    0xDF46477C, 0x1404, 0x11D0, {0x8F, 0x00, 0x00, 0xAA, 0x00, 0xBB, 0xF1, 0x19}};

TEST(GuidTest, ParsesBracedAndBareFormsInEitherCase) {
    for (const char* text :
         {"{DF46477C-1404-11D0-8F00-00AA00BBF119}", "DF46477C-1404-11D0-8F00-00AA00BBF119",
          "{df46477c-1404-11d0-8f00-00aa00bbf119}"}) {
        const std::optional<GUID> guid = com::ParseGuid(text);
        ASSERT_TRUE(guid) << text;
        EXPECT_EQ(*guid, kControl) << text;
        EXPECT_EQ(com::FormatGuid(*guid), "{DF46477C-1404-11D0-8F00-00AA00BBF119}");
    }
    EXPECT_EQ(com::FormatGuid(GUID{0x1, 0x2, 0x3, {0, 1, 2, 3, 4, 5, 6, 7}}),
              "{00000001-0002-0003-0001-020304050607}");
}

TEST(GuidTest, RefusesAnythingElse) {
    for (const char* text : {
             "",
             "{}",
             "{DF46477C-1404-11D0-8F00-00AA00BBF119",    // brace not closed
             "DF46477C-1404-11D0-8F00-00AA00BBF119}",    // brace not opened
             "(DF46477C-1404-11D0-8F00-00AA00BBF119)",   // other brackets
             "{DF46477C-1404-11D0-8F00-00AA00BBF11}",    // a digit short
             "{DF46477C-1404-11D0-8F00-00AA00BBF1190}",  // a digit over
             "{DF46477C+1404-11D0-8F00-00AA00BBF119}",   // no dash
             "{DF46477C-1404-11D08-F00-00AA00BBF119}",   // dash misplaced
             "{DF46477G-1404-11D0-8F00-00AA00BBF119}",   // not hex
             " DF46477C-1404-11D0-8F00-00AA00BBF119",    // blank
             "clsid:DF46477C-1404-11D0-8F00-00AA00BBF119",
         }) {
        EXPECT_FALSE(com::ParseGuid(text)) << text;
    }
}

TEST(RegistryDataTest, KeysAndNamesMatchWithoutCaseAndSetReplaces) {
    RegistryData data;
    data.Set("CLSID\\{A}\\InprocServer32", "", "/old.so");
    data.Set("clsid\\{a}\\inprocserver32", "", "/new.so");
    data.Set("CLSID\\{A}\\InprocServer32", "ThreadingModel", "Apartment");
    EXPECT_EQ(data.Values().size(), 2u);
    EXPECT_EQ(data.Get("Clsid\\{A}\\InProcServer32"), "/new.so");
    EXPECT_EQ(data.Get("CLSID\\{A}\\InprocServer32", "threadingmodel"), "Apartment");
    EXPECT_FALSE(data.Get("CLSID\\{A}\\InprocServer32", "Other"));
    EXPECT_FALSE(data.Get("CLSID\\{A}"));
}

TEST(RegistryDataTest, RemovingKeyTakesSubkeysButNotKeysThatOnlyShareItsStart) {
    RegistryData data;
    data.Set("CLSID\\{A}", "", "control");
    data.Set("CLSID\\{A}\\Implemented Categories\\{C}", "", "");
    data.Set("CLSID\\{A}X", "", "another class");
    data.Set("CLSID\\{B}", "", "page");
    data.RemoveKey("clsid\\{a}");
    EXPECT_FALSE(data.HasKey("CLSID\\{A}"));
    EXPECT_TRUE(data.HasKey("CLSID\\{A}X"));
    EXPECT_TRUE(data.HasKey("CLSID\\{B}"));
    EXPECT_TRUE(data.HasKey("CLSID"));
}

TEST(RegistryDataTest, AnyTextSurvivesTheFile) {
    RegistryData data;
    const std::string odd = "tab\there, line\nend, cr\r, 100%, #hash, back\\slash, \xE9t\xE9, \x7f";
    data.Set("#key with " + odd, "name " + odd, odd);
    data.Set("Plain\\Key", "", "");
    const std::string text = data.Serialise();
    const RegistryData read = RegistryData::Parse(text);
    ASSERT_EQ(read.Values().size(), 2u);
    EXPECT_EQ(read.Get("#key with " + odd, "name " + odd), odd);
    EXPECT_EQ(read.Get("Plain\\Key"), "");
}

TEST(RegistryDataTest, MalformedLinesAreSkipped) {
    const std::string text =
        "# comment\n"
        "\n"
        "Good\\One\t\tfirst\r\n"
        "no tabs at all\n"
        "One\ttab only\n"
        "Too\tmany\ttabs\there\n"
        "\t\tempty key\n"
        "Bad\\Escape\t\t%G1\n"
        "Cut\\Escape\t\tend%4\n"
        "Good\\Two\tName\tsecond %25 %09";  // no line end at the end of the file
    const RegistryData data = RegistryData::Parse(text);
    ASSERT_EQ(data.Values().size(), 2u);
    EXPECT_EQ(data.Get("Good\\One"), "first");
    EXPECT_EQ(data.Get("Good\\Two", "Name"), "second % \t");
}

// Sets one environment variable for a test and puts it back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(RegistryPathTest, FollowsXdgDataHomeOnlyWhenAbsolute) {
    const ScopedVariable home("HOME", "/home/viewer");
    {
        const ScopedVariable data("XDG_DATA_HOME", "/data");
        EXPECT_EQ(DefaultRegistryPath(), fs::path("/data/VyraClient/registry"));
    }
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        const ScopedVariable data("XDG_DATA_HOME", ignored);
        EXPECT_EQ(DefaultRegistryPath(), fs::path("/home/viewer/.local/share/VyraClient/registry"));
    }
}

class RegistryFileTest : public testing_support::TemporaryFolderTest {
protected:
    fs::path RegistryPath() const { return m_folder / "data" / "VyraClient" / "registry"; }
};

TEST_F(RegistryFileTest, MissingFileReadsEmptyAndUpdateCreatesFolderAndFile) {
    RegistryFile file(RegistryPath());
    EXPECT_TRUE(file.Read().Values().empty());
    ASSERT_TRUE(file.Update([](RegistryData& data) { data.Set("A", "", "1"); }));
    ASSERT_TRUE(file.Update([](RegistryData& data) { data.Set("B", "", "2"); }));
    const RegistryData read = RegistryFile(RegistryPath()).Read();
    EXPECT_EQ(read.Get("A"), "1");
    EXPECT_EQ(read.Get("B"), "2");
    // No temporary file is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(RegistryPath().parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry", "registry.lock"}));
}

TEST_F(RegistryFileTest, UpdateFailsWhereNoFolderCanBeMade) {
    const fs::path blocker = m_folder / "file";
    std::ofstream(blocker) << "not a folder";
    RegistryFile file(blocker / "VyraClient" / "registry");
    EXPECT_FALSE(file.Update([](RegistryData& data) { data.Set("A", "", "1"); }));
    EXPECT_FALSE(RegistryFile(fs::path()).Update([](RegistryData&) {}));
}

TEST_F(RegistryFileTest, OversizedFileIsNeitherReadNorOverwritten) {
    fs::create_directories(RegistryPath().parent_path());
    const std::string kept = "Kept\t\tvalue\n";
    {
        std::ofstream out(RegistryPath(), std::ios::binary);
        out << kept << std::string(kRegistryFileLimit, '#');
    }
    RegistryFile file(RegistryPath());
    EXPECT_TRUE(file.Read().Values().empty());
    EXPECT_FALSE(file.Update([](RegistryData& data) { data.Set("A", "", "1"); }));
    EXPECT_EQ(fs::file_size(RegistryPath()), kept.size() + kRegistryFileLimit);
}

// Writers in several processes at once: each adds its own keys, one update at a time. Without
// the lock between read and write, updates would overwrite each other's keys.
TEST_F(RegistryFileTest, WritersInSeveralProcessesLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kUpdates = 25;
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RegistryFile file(RegistryPath());
            bool ok = true;
            for (int update = 0; update < kUpdates; ++update) {
                ok = file.Update([&](RegistryData& data) {
                    data.Set("P" + std::to_string(process) + "\\" + std::to_string(update), "",
                             "x");
                }) && ok;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(RegistryFile(RegistryPath()).Read().Values().size(),
              static_cast<std::size_t>(kProcesses * kUpdates));
}

TEST(TextPropertyBagTest, ReadsByNameWithoutCaseFirstOneCounting) {
    com::TextPropertyBag bag({{"ServerHostname", "first"}, {"SERVERHOSTNAME", "second"}});
    std::string value = "stale";
    EXPECT_EQ(bag.Read("serverhostname", value), com::S_OK);
    EXPECT_EQ(value, "first");
    EXPECT_EQ(bag.Read("ServerControlPort", value), com::E_INVALIDARG);
    EXPECT_EQ(bag.Write("ServerControlPort", "2269"), com::S_OK);
    EXPECT_EQ(bag.Read("ServerControlPort", value), com::S_OK);
    EXPECT_EQ(value, "2269");

    void* object = nullptr;
    EXPECT_EQ(bag.QueryInterface(com::IID_IDispatch, &object), com::E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(bag.QueryInterface(com::IID_IPropertyBag, &object), com::S_OK);
    EXPECT_EQ(object, static_cast<com::IPropertyBag*>(&bag));
    bag.Release();
}

}  // namespace
}  // namespace vyra::viewer
