/*
 * Takes the built control library through its whole life as a host program does: register it, read
 * the registry, load it from the entry, show the control in a Qt window, release it and
 * unregister. The object element that starts this is parsed from the page lines the server itself
 * produces. The fixture sends registrations to a temporary data folder through XDG_DATA_HOME.
 * Further tests cover the error texts, which registry wins, and where a bundled library is looked
 * for.
 */
#include "viewer/host/HostedControl.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "server/net/ViewerPage.h"
#include "viewer/host/ControlLibrary.h"
#include "viewer/host/ObjectElement.h"
#include "viewer/registry/RegistryFile.h"

namespace vyra::viewer {
namespace {

namespace fs = std::filesystem;

// The real libVyraClient.so, registered into a data folder of the test's own: XDG_DATA_HOME
// points there while the test runs, so the library's own registration writes there.
class HostedControlTest : public testing_support::TemporaryFolderTest {
protected:
    void SetUp() override {
        // An empty optional means the variable was not set, so TearDown can remove it instead of
        // setting it to an empty string.
        if (const char* old = std::getenv("XDG_DATA_HOME")) {
            m_oldDataHome = old;
        }
        setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
    }

    void TearDown() override {
        if (m_oldDataHome) {
            setenv("XDG_DATA_HOME", m_oldDataHome->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    static ObjectElement StationObject() {
        // Nothing listens on port 1 of the loopback address, so the viewer's connection
        // attempts fail at once and stay on this machine.
        std::vector<std::string> videoPorts(16, "1");
        std::string page;
        for (const std::string& line : ViewerPageLines("127.0.0.1", "1", videoPorts)) {
            page += line + "\r\n";
        }
        return FindObjectElement(page).value();
    }

    RegistryData Registry() const {
        return RegistryFile(m_folder / "data/VyraClient/registry").Read();
    }

    int Register(bool unregister) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunRegistration(VYRA_CLIENT_LIBRARY, unregister, out, err);
        // Either direction must leave the error stream empty; the status is returned for the
        // caller to judge.
        EXPECT_EQ(err.str(), "");
        return status;
    }

    std::optional<std::string> m_oldDataHome;
};

TEST_F(HostedControlTest, RegistersLoadsShowsAndReleasesTheRealControl) {
    ASSERT_EQ(Register(false), 0);
    const ObjectElement object = StationObject();
    // Comparing with the canonical path shows that the entry is absolute and free of symbolic
    // links.
    EXPECT_EQ(RegisteredLibrary(Registry(), object.classId), fs::canonical(VYRA_CLIENT_LIBRARY));

    std::string error;
    std::unique_ptr<HostedControl> control = HostedControl::Open(object, Registry(), error);
    ASSERT_TRUE(control) << error;
    // The answer must be S_FALSE while the control exists and turn to S_OK once it has been
    // released.
    EXPECT_EQ(control->Library().canUnloadNow(), com::S_FALSE);

    QWidget window;
    window.setFixedSize(object.width, object.height);
    ASSERT_TRUE(control->Activate(&window, error)) << error;
    window.show();
    // Host window, the control's window, the viewer window.
    QWidget* viewer = nullptr;
    // This test includes no header for the viewer's class, so the window is found by the name in
    // its meta-object and not by a cast.
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (std::string(child->metaObject()->className()) == "vyra::viewer::CMainMenuDlg") {
            viewer = child;
        }
    }
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(viewer->parentWidget(), nullptr);
    EXPECT_EQ(viewer->parentWidget()->parentWidget(), &window);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->size(), QSize(640, 480));

    // Copied before the reset, because control can no longer be asked for it afterwards.
    const ControlLibrary library = control->Library();
    control.reset();
    EXPECT_TRUE(window.findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(library.canUnloadNow(), com::S_OK);

    ASSERT_EQ(Register(true), 0);
    EXPECT_FALSE(RegisteredLibrary(Registry(), object.classId));
    // Opening goes by the registration: the library file still exists, yet without its entry there
    // is no control.
    EXPECT_FALSE(HostedControl::Open(object, Registry(), error));
}

TEST_F(HostedControlTest, ClearReasonsWhenTheControlCannotBeHad) {
    const ObjectElement object = StationObject();
    const fs::path notALibrary = m_folder / "libVyraClient.so";
    std::ofstream(notALibrary) << "not a library";
    const std::string key = InprocServerKey(object.classId);
    // No value in registered leaves the registry empty. Each of the words has to appear somewhere
    // in the one-line error text, so the wording around them can change.
    const struct {
        const char* name;
        std::optional<std::string> registered;
        std::vector<std::string> words;
    } cases[] = {
        {"not registered",
         std::nullopt,
         {"{DF46477C-1404-11D0-8F00-00AA00BBF119}", "not registered", "run VyraViewer --register",
          "\"VyraClient.cab\" is never downloaded"}},
        {"relative path", "libVyraClient.so", {"cannot load", "not absolute"}},
        {"not a library", notALibrary.string(), {"cannot load", notALibrary.string()}},
        {"no such file", (m_folder / "gone.so").string(), {"cannot load", "gone.so"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryData registry;
        if (c.registered) {
            registry.Set(key, "", *c.registered);
        }
        std::string error;
        EXPECT_FALSE(HostedControl::Open(object, registry, error));
        EXPECT_EQ(error.find('\n'), std::string::npos);
        for (const std::string& word : c.words) {
            EXPECT_NE(error.find(word), std::string::npos) << error;
        }
    }
}

TEST_F(HostedControlTest, TheMachinesRegistrationServesUsersWhoseOwnDoesNotNameTheControl) {
    // The package registers into the machine's registry; here a folder of the test's own.
    const fs::path machine = m_folder / "machine/VyraClient/registry";
    // The library writes wherever the variable points at the moment, so it is moved for one
    // registration and then set back. The user's registry has not been written when the first
    // lookup runs.
    setenv("XDG_DATA_HOME", (m_folder / "machine").c_str(), 1);
    ASSERT_EQ(Register(false), 0);
    setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
    const fs::path user = m_folder / "data/VyraClient/registry";
    const com::GUID classId = StationObject().classId;
    EXPECT_EQ(RegisteredLibrary(RegistrationsFor(classId, user, machine), classId),
              fs::canonical(VYRA_CLIENT_LIBRARY));
    // Every user reads the machine's registrations.
    struct stat info {};
    ASSERT_EQ(::stat(machine.c_str(), &info), 0);
    // The mask keeps only the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // A user's own registration comes first.
    RegistryFile(user).Update(
        [&](RegistryData& data) { data.Set(InprocServerKey(classId), "", "/elsewhere/lib.so"); });
    // The lookup returns the entry as written; the path need not exist.
    EXPECT_EQ(RegisteredLibrary(RegistrationsFor(classId, user, machine), classId),
              fs::path("/elsewhere/lib.so"));
}

TEST(ControlLibraryTest, BundledLibraryBesideTheProgramOrInTheInstalledLayout) {
    const fs::path root = testing_support::MakeTemporaryFolder("vyra-layout");
    fs::create_directories(root / "bin");
    // Neither place has the library yet, and the answer is an empty path.
    EXPECT_EQ(BundledControlLibrary(root / "bin"), fs::path());
    fs::create_directories(root / "lib/vyra");
    std::ofstream(root / "lib/vyra/libVyraClient.so") << "installed";
    EXPECT_EQ(BundledControlLibrary(root / "bin"), root / "lib/vyra/libVyraClient.so");
    std::ofstream(root / "bin/libVyraClient.so") << "beside";
    // Both files exist now, and the one beside the program wins over the one in lib/vyra.
    EXPECT_EQ(BundledControlLibrary(root / "bin"), root / "bin/libVyraClient.so");
    fs::remove_all(root);
}

}  // namespace
}  // namespace vyra::viewer
