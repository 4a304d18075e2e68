// VyraViewer: shows a station's viewer the way a browser would, or registers the viewer control.
//
//   VyraViewer URL            e.g. VyraViewer http://station:2269/
//   VyraViewer --register     registers the libVyraClient.so that comes with this program
//   VyraViewer --unregister
//   ... --system              in the machine's registrations, for every user (as root)

#include <QApplication>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "viewer/host/ControlLibrary.h"
#include "viewer/host/ViewerHost.h"

namespace {

constexpr const char* kUsage =
    "usage: VyraViewer URL | VyraViewer --register [--system] | VyraViewer --unregister "
    "[--system]";

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

bool HasDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool system = argc == 3 && std::string(argv[2]) == "--system";
    if ((argc != 2 && !system) || argv[1][0] == '\0') {
        std::cerr << kUsage << "\n";
        return 2;
    }
    const std::string argument = argv[1];
    if (system && argument != "--register" && argument != "--unregister") {
        std::cerr << kUsage << "\n";
        return 2;
    }
    if (argument == "--help" || argument == "-h") {
        std::cout << kUsage << "\n";
        return 0;
    }
    if (argument == "--register" || argument == "--unregister") {
        const std::filesystem::path library = vyra::viewer::BundledControlLibrary(ProgramFolder());
        if (library.empty()) {
            std::cerr << "VyraViewer: " << vyra::viewer::kControlLibraryName
                      << " is neither beside VyraViewer nor in ../lib/vyra\n";
            return 1;
        }
        // The control writes where the registry path leads; the machine's registrations are
        // that path for the system's data folder.
        if (system && ::setenv("XDG_DATA_HOME", vyra::viewer::kSystemDataFolder, 1) != 0) {
            std::cerr << "VyraViewer: cannot choose the machine's registrations\n";
            return 1;
        }
        return vyra::viewer::RunRegistration(library, argument == "--unregister", std::cout,
                                             std::cerr);
    }
    if (argument.front() == '-') {
        std::cerr << kUsage << "\n";
        return 2;
    }
    // Without a display Qt would abort with a message of its own.
    if (!HasDisplay()) {
        std::cerr << "VyraViewer: no display to show the viewer on (DISPLAY is not set)\n";
        return 1;
    }
    QApplication application(argc, argv);
    return vyra::viewer::RunViewer(argument, std::cerr);
}
