#include "server/core/StationStartup.h"

#include <QApplication>
#include <QEventLoop>

#include <iostream>

#include "platform/system/TerminationSignals.h"
#include "server/core/CMainMenuDlg.h"
#include "ui/menus/MenuDialog.h"

namespace vyra {
namespace {

// Offscreen and minimal platforms have nobody to click a message box away.
bool CanAskAPerson() {
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

// The on-screen message box over whichever menu asks, in the LAYOUT colours.
bool AskOnScreen(SettingsStore& store, const std::array<std::string, 4>& lines) {
    if (!CanAskAPerson()) {
        return false;
    }
    QWidget* asking = QApplication::activeModalWidget();
    const QPoint position = asking ? asking->pos() : QPoint(0, 0);
    return ShowMessageBox(MenuColoursFromLayout(store.ReadLayoutSettings()), asking, position,
                          lines);
}

}  // namespace

int RunStation(const StationOptions& options) {
    const AppFolders folders = AppFolders::ForProgramFolder(options.programFolder);
    folders.CreateSubFolders();
    ProcessLocks locks;
    StationEvents events;
    HistoryFlag historyFlag;
    SettingsStore* asking = nullptr;
    UserHistory history(folders.history, locks.Of(LockId::UserHistory), events, options.clock,
                        [&asking](const std::string& title, const std::string& text) {
                            // OK deletes the read-only file; CANCEL leaves it.
                            return asking && AskOnScreen(*asking, {title, text, "", ""})
                                       ? DeleteAnswer::Yes
                                       : DeleteAnswer::No;
                        });
    SettingsStore store(folders.settings, locks, historyFlag, history, options.externalAddress);
    asking = &store;

    SingleInstance guard(options.instanceName);
    if (!guard.Acquire()) {
        std::cerr << kAlreadyRunningText << std::endl;
        AskOnScreen(store, {kAlreadyRunningText, "", "", ""});
        return 1;
    }

    // Only the station that runs may finish what an earlier one left, and before any group is
    // read.
    store.FinishInterruptedWrites();
    store.LoadHistoryFlag();
    ShellSystemCommand shell;
    StationServices services{
        folders,       locks,
        historyFlag,   history,
        store,         options.systemCommand ? *options.systemCommand : shell,
        options.clock, options.freeSpace ? options.freeSpace : DiskFreeSpace(folders.program),
        events,        options.sirenSink};
    // A service manager or a terminal stops the station the same way the close box does. The
    // handler is in place before the station exists; a signal that arrives meanwhile waits in
    // the event loop until the window runs.
    Station* running = nullptr;
    TerminationSignals terminationSignals([&running](int) {
        if (running) {
            running->RequestClose();
        }
    });
    // The station first, then the window that shows it; the window goes first at the end.
    Station station(services, options.timers ? options.timers : EventLoopTimers());
    CMainMenuDlg window(station);
    station.Start();
    running = &station;

    QEventLoop run;
    bool ended = false;
    QObject::connect(&window, &QDialog::finished, &run, [&] {
        ended = true;
        run.quit();
    });
    window.show();
    if (options.onRunning) {
        options.onRunning(window);
    }
    if (!ended) {
        run.exec();
    }
    running = nullptr;
    window.TearDown();
    station.TearDown();
    return 0;
}

}  // namespace vyra
