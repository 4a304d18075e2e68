#include <QApplication>

#include "server/core/StationStartup.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The window may rest in the tray; the station ends only through its own tear-down.
    application.setQuitOnLastWindowClosed(false);
    return vyra::RunStation(vyra::StationOptions{});
}
