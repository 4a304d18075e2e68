#include <sys/resource.h>

#include <cstdlib>

#include <QApplication>

#include "server/core/StationStartup.h"

namespace {

// Every viewer holds descriptors; the usual soft limit of 1,024 would stop new connections long
// before the machine runs out, and a listener at that limit retries its accept in a busy loop.
void AllowAllDescriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    AllowAllDescriptors();
    QApplication application(argc, argv);
    // The window may rest in the tray; the station ends only through its own tear-down.
    application.setQuitOnLastWindowClosed(false);
    vyra::StationOptions options;
    // The tests that start the program give a silent sink: an intrusion there sounds nowhere.
    if (const char* sink = std::getenv("VYRA_SIREN_SINK"); sink != nullptr && *sink != '\0') {
        options.sirenSink = sink;
    }
    return vyra::RunStation(options);
}
