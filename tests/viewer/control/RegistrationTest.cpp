/*
 * Checks what registering the library writes to the registry, what unregistering removes, and how
 * each responds when an update fails. RegistrationTest works on a real RegistryFile in a temporary
 * folder and reads it back after the call. The step tests use FailingStore instead, which refuses
 * chosen updates by number. They therefore depend on the order and number of updates: six for
 * RegisterServer and four for UnregisterServer. Adding, merging or moving a step means renumbering
 * their tables.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "viewer/control/Identifiers.h"
#include "viewer/control/Registration.h"
#include "viewer/registry/RegistryFile.h"

namespace vyra::viewer {
namespace {

using namespace com;

constexpr const char* kLibrary = "/opt/vyra/lib/vyra/libVyraClient.so";
const std::string kControlKey = "CLSID\\{DF46477C-1404-11D0-8F00-00AA00BBF119}";
const std::string kPageKey = "CLSID\\{DF46477D-1404-11D0-8F00-00AA00BBF119}";
const std::string kScriptingKey = "Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
const std::string kInitializingKey = "Component Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}";

class RegistrationTest : public testing_support::TemporaryFolderTest {
protected:
    // The initialiser uses m_folder, which is ready by then because the base class is constructed
    // before this member.
    RegistryFile m_file{m_folder / "VyraClient" / "registry"};
    std::ostringstream m_debug;
};

TEST_F(RegistrationTest, WritesWhatAHostNeeds) {
    ASSERT_EQ(RegisterServer(m_file, kLibrary, m_debug), S_OK);
    EXPECT_EQ(m_debug.str(), "");
    const RegistryData data = m_file.Read();
    // One row for each value to look up. An empty name means the default value of the key.
    const struct {
        std::string key;
        std::string name;
        std::string value;
    } expected[] = {
        {kControlKey, "", "Vyra Client 16.0.0.1"},
        {kControlKey + "\\InprocServer32", "", kLibrary},
        {kControlKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {kControlKey + "\\ProgID", "", "VyraClient.VyraClientCtrl.1"},
        {kControlKey + "\\MiscStatus\\1", "", "131473"},  // 0x20191
        {kControlKey + "\\ToolboxBitmap32", "", std::string(kLibrary) + ", 1135"},
        {kControlKey + "\\TypeLib", "", "{DF464779-1404-11D0-8F00-00AA00BBF119}"},
        {kControlKey + "\\Version", "", "1.0"},
        {kControlKey + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "", ""},
        {kControlKey + "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}", "", ""},
        {"VyraClient.VyraClientCtrl.1\\CLSID", "", "{DF46477C-1404-11D0-8F00-00AA00BBF119}"},
        {kPageKey, "", "VyraClient Property Page"},
        {kPageKey + "\\InprocServer32", "", kLibrary},
        {kPageKey + "\\ProgID", "", "VyraClient.VyraClientPropPage.1"},
        {"VyraClient.VyraClientPropPage.1\\CLSID", "", "{DF46477D-1404-11D0-8F00-00AA00BBF119}"},
        {"TypeLib\\{DF464779-1404-11D0-8F00-00AA00BBF119}\\1.0", "", "SAFECTLLib"},
        {"TypeLib\\{DF464779-1404-11D0-8F00-00AA00BBF119}\\1.0\\0\\linux", "", kLibrary},
        {"Interface\\{DF46477A-1404-11D0-8F00-00AA00BBF119}", "", "_DSafe"},
        {"Interface\\{DF46477A-1404-11D0-8F00-00AA00BBF119}", "HelpString",
         "Dispatch interface for Vyra Client Control"},
        {"Interface\\{DF46477B-1404-11D0-8F00-00AA00BBF119}", "", "_DSafeEvents"},
        {"Interface\\{DF46477B-1404-11D0-8F00-00AA00BBF119}", "HelpString",
         "Event interface for VyraClient Control"},
        {kScriptingKey, "409", "Controls that are safely scriptable"},
        {kInitializingKey, "409", "Controls safely initializable from persistent data"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(data.Get(e.key, e.name), e.value) << e.key << " " << e.name;
    }
    // Not insertable into documents.
    EXPECT_FALSE(data.HasKey(kControlKey + "\\Insertable"));
    // InprocServerKey has to give the same key that registration wrote, as this lookup finds the
    // library path through it.
    EXPECT_EQ(data.Get(InprocServerKey(CLSID_VyraClientCtrl)), kLibrary);

    // Registering again changes nothing.
    const std::size_t count = data.Values().size();
    // Compares the number of values, so a second run may overwrite entries but not add any.
    ASSERT_EQ(RegisterServer(m_file, kLibrary, m_debug), S_OK);
    EXPECT_EQ(m_file.Read().Values().size(), count);
}

TEST_F(RegistrationTest, UnregistrationRemovesClassesButKeepsCategories) {
    // An entry of another class, put there first to show that unregistering removes only its own
    // keys and not the whole CLSID branch.
    ASSERT_TRUE(m_file.Update([](RegistryData& data) { data.Set("CLSID\\{OTHER}", "", "kept"); }));
    ASSERT_EQ(RegisterServer(m_file, kLibrary, m_debug), S_OK);
    ASSERT_EQ(UnregisterServer(m_file), S_OK);
    const RegistryData data = m_file.Read();
    for (const std::string& key :
         {kControlKey, kPageKey, std::string("VyraClient.VyraClientCtrl.1"),
          std::string("VyraClient.VyraClientPropPage.1"),
          std::string("TypeLib\\{DF464779-1404-11D0-8F00-00AA00BBF119}\\1.0"),
          std::string("Interface\\{DF46477A-1404-11D0-8F00-00AA00BBF119}"),
          std::string("Interface\\{DF46477B-1404-11D0-8F00-00AA00BBF119}")}) {
        EXPECT_FALSE(data.HasKey(key)) << key;
    }
    // The two categories are shared by all controls that declare them, so they must outlive this
    // one.
    EXPECT_EQ(data.Get(kScriptingKey, "409"), "Controls that are safely scriptable");
    EXPECT_TRUE(data.HasKey(kInitializingKey));
    EXPECT_EQ(data.Get("CLSID\\{OTHER}"), "kept");
    // Nothing left to remove is no failure.
    EXPECT_EQ(UnregisterServer(m_file), S_OK);
}

TEST_F(RegistrationTest, LibraryPathMustBeAbsolute) {
    // An empty path, a bare file name and a path relative to the current folder are all refused,
    // with the same code as a failed type library step. The check below shows that this happens
    // before anything is written.
    for (const char* path : {"", "libVyraClient.so", "./libVyraClient.so"}) {
        EXPECT_EQ(RegisterServer(m_file, path, m_debug), SELFREG_E_TYPELIB) << path;
    }
    EXPECT_TRUE(m_file.Read().Values().empty());
}

// A store whose updates fail by number (0 is the first).
class FailingStore final : public RegistryStore {
public:
    explicit FailingStore(std::set<int> failing) : m_failing(std::move(failing)) {}
    RegistryData Read() const override { return m_data; }
    bool Update(const std::function<void(RegistryData&)>& change) override {
        // The number goes up for refused updates too, so Updates() counts attempts. With {1}
        // failing, update 0 passes, update 1 is refused, and a caller that stops there leaves a
        // count of 2.
        if (m_failing.contains(m_updates++)) {
            return false;
        }
        // Reached only by accepted updates, so a refused one leaves the data as it was.
        change(m_data);
        return true;
    }
    int Updates() const { return m_updates; }

private:
    std::set<int> m_failing;
    RegistryData m_data;
    int m_updates = 0;
};

// Updates 0 and 1, the type library and the classes, end registration at once with their own error
// and no message. Updates 2 to 5 each write a message when they fail, and the remaining steps
// still run, so the count is 6. Only the last one, safe for initializing, changes the result to
// E_FAIL; with {4} failing the result is still S_OK.
TEST(RegistrationStepsTest, EachStepFailsAsItShould) {
    const struct {
        const char* name;
        std::set<int> failing;
        HRESULT result;
        int updates;
        std::string debug;
    } cases[] = {
        {"type library", {0}, SELFREG_E_TYPELIB, 1, ""},
        {"classes", {1}, SELFREG_E_CLASS, 2, ""},
        {"scriptable category",
         {2},
         S_OK,
         6,
         "Failed to create component category (scriptable)!\n"},
        {"persistence category",
         {3},
         S_OK,
         6,
         "Failed to create component category (persistence)!\n"},
        {"safe for scripting", {4}, S_OK, 6, "Failed to register control as safe for scripting!\n"},
        {"safe for initializing",
         {5},
         E_FAIL,
         6,
         "Failed to register control as safe for initializing!\n"},
        {"every category step",
         {2, 3, 4, 5},
         E_FAIL,
         6,
         "Failed to create component category (scriptable)!\n"
         "Failed to create component category (persistence)!\n"
         "Failed to register control as safe for scripting!\n"
         "Failed to register control as safe for initializing!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, because both the update number and the data carry on from
        // call to call.
        FailingStore store(c.failing);
        std::ostringstream debug;
        EXPECT_EQ(RegisterServer(store, kLibrary, debug), c.result);
        EXPECT_EQ(store.Updates(), c.updates);
        EXPECT_EQ(debug.str(), c.debug);
    }
}

// The first two updates stop the run with the same codes as in registration. The two category
// updates are tried whatever happens: with {2, 3} failing, all four are attempted and the result
// is S_OK. UnregisterServer takes no debug stream, so the count is the only trace of those
// failures.
TEST(RegistrationStepsTest, UnregistrationStopsAtTheFirstTwoStepsOnly) {
    const struct {
        const char* name;
        std::set<int> failing;
        HRESULT result;
        int updates;
    } cases[] = {
        {"type library", {0}, SELFREG_E_TYPELIB, 1},
        {"classes", {1}, SELFREG_E_CLASS, 2},
        {"categories ignored", {2, 3}, S_OK, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailingStore store(c.failing);
        EXPECT_EQ(UnregisterServer(store), c.result);
        EXPECT_EQ(store.Updates(), c.updates);
    }
}

}  // namespace
}  // namespace vyra::viewer
