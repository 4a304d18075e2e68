// Starts a station and a viewer window watching it, and photographs the viewer with the
// station's cameras in the grid, zoomed in to one camera, in full screen, and its settings menu,
// an editor and the user history browser, so that what the viewer draws can be looked at. When
// the station wants the access code, the keypad that asks for it is photographed and answered.
// When the station has recordings, the viewer playing back the first of them, with the slider's
// tics and motion marks.
//   viewer_screenshots OUTPUT_FOLDER PROGRAM_FOLDER   (under xvfb-run for a real X screen)
// PROGRAM_FOLDER is a station's folder, for example one seeded by seed_demo.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScreen>

#include <filesystem>
#include <iostream>

#include "platform/system/RecordingSystemCommand.h"
#include "protocol/Tokens.h"
#include "server/core/CMainMenuDlg.h"
#include "server/core/StationStartup.h"
#include "server/engine/RecordingIndex.h"
#include "ui/menus/Browsers.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "ui/menus/MenuDialog.h"
#include "viewer/CFullScreenMenuDlg.h"
#include "viewer/CMainMenuDlg.h"
#include "viewer/ViewerState.h"

namespace {

void Settle(int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

void Photograph(QWidget& shown, const std::filesystem::path& file) {
    Settle(2500);
    QScreen* screen = shown.screen();
    const QRect area = shown.frameGeometry();
    const QPixmap shot =
        screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
               : shown.grab();
    shot.save(QString::fromStdString(file.string()));
    std::cout << file.string() << "\n";
}

void Click(QWidget& window, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, window.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(&window, &release);
}

// The menu shown inside the viewer's control, once it is there.
vyra::MenuDialog* WaitForMenu(QWidget& control, const QString& dialog) {
    for (int tries = 0; tries < 100; ++tries) {
        for (auto* menu : control.findChildren<vyra::MenuDialog*>()) {
            if (menu->isVisible() && menu->objectName() == dialog) {
                return menu;
            }
        }
        Settle(50);
    }
    std::cerr << "menu " << dialog.toStdString() << " did not open\n";
    return nullptr;
}

// The access code keypad, when the viewer shows one within a few seconds.
vyra::CNumberKeypadMenuDlg* WaitForKeypad(QWidget& control) {
    for (int tries = 0; tries < 60; ++tries) {
        for (auto* keypad : control.findChildren<vyra::CNumberKeypadMenuDlg*>()) {
            if (keypad->isVisible()) {
                return keypad;
            }
        }
        Settle(50);
    }
    return nullptr;
}

// Presses a button of the menu shown and waits for the next one.
vyra::MenuDialog* Choose(QWidget& control, vyra::MenuDialog* menu, const QString& caption,
                         const QString& next) {
    if (menu == nullptr || menu->Button(caption) == nullptr) {
        return nullptr;
    }
    menu->Button(caption)->click();
    return WaitForMenu(control, next);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: viewer_screenshots OUTPUT_FOLDER PROGRAM_FOLDER\n";
        return 2;
    }
    const std::filesystem::path output = std::filesystem::absolute(argv[1]);
    std::filesystem::create_directories(output);
    QApplication application(argc, argv);

    vyra::RecordingSystemCommand command;
    vyra::StationOptions options;
    options.programFolder = argv[2];
    options.instanceName = "vyra-viewer-screenshots-" + std::to_string(::getpid());
    options.sirenSink = "fakesink";
    options.systemCommand = &command;
    options.externalAddress = [] { return std::string("127.0.0.1"); };
    options.onRunning = [&](vyra::CMainMenuDlg& station) {
        station.showMinimized();
        const vyra::SettingsGroup internet = station.GroupCopy(vyra::GroupKey::Internet);
        std::array<int, vyra::kCameraCount> videoPorts{};
        for (int camera = 1; camera <= vyra::kCameraCount; ++camera) {
            videoPorts[camera - 1] = vyra::ToInteger(internet.values[2 + camera]);
        }
        vyra::viewer::ViewerState state;
        state.Initialise("127.0.0.1", vyra::ToInteger(internet.values[2]));
        QWidget host;
        host.setWindowTitle("Vyra Viewer");
        host.setFixedSize(640, 480);
        auto* viewer = new vyra::viewer::CMainMenuDlg(state, "127.0.0.1", videoPorts, &host);
        host.move(0, 0);
        host.show();
        // With the factory PASSWORD group the viewer asks for the access code first.
        if (auto* keypad = WaitForKeypad(host)) {
            Photograph(host, output / "viewer-access-code.png");
            for (const char digit : station.GroupCopy(vyra::GroupKey::Password).values[0]) {
                if (auto* key = keypad->Key(QString(QChar(digit)))) {
                    key->click();
                }
            }
            keypad->Key("OK")->click();
        }
        Photograph(host, output / "viewer-four-cameras.png");
        // Played back from the station's first recording, when it has one: the slider's tics and
        // the marks of the motion events in its span.
        const vyra::RecordingIndex recordings =
            vyra::RecordingIndex::Read(std::filesystem::path(argv[2]) / "Video");
        for (int camera = 1; camera <= vyra::kCameraCount; ++camera) {
            if (!recordings.Recordings(camera).empty()) {
                station.Core().SetPlaybackTime(std::chrono::system_clock::to_time_t(
                                                   recordings.Recordings(camera).front().start) +
                                               1);
                station.Core().PressButton("Play");
                Photograph(host, output / "viewer-playback.png");
                station.Core().PressButton("Stop");
                break;
            }
        }

        const auto centreOfCameraOne = [&] {
            return vyra::TileOf(viewer->Grid(), viewer->View(), 1)->center();
        };
        for (int step = 0; step < 3; ++step) {
            Click(*viewer, centreOfCameraOne());
        }
        Photograph(host, output / "viewer-one-camera.png");

        Click(*viewer, centreOfCameraOne());
        viewer->PressButton(vyra::MainButton::FullScreen);
        if (QWidget* fullScreen = viewer->FullScreenWindow()) {
            Photograph(*fullScreen, output / "viewer-full-screen.png");
            fullScreen->close();
        }
        Settle(200);

        viewer->PressButton(vyra::MainButton::SettingsMenu);
        vyra::MenuDialog* settings = WaitForMenu(host, "1390");
        if (vyra::MenuDialog* alarm = Choose(host, settings, "ALARM", "1062")) {
            // SET arms; its caption follows the state the station sends back.
            if (QAbstractButton* set = alarm->Button("SET: DISARMED")) {
                set->click();
            }
            Photograph(host, output / "viewer-alarm-menu.png");
            Choose(host, alarm, "EXIT", "1390");
        }
        if (settings != nullptr) {
            Photograph(host, output / "viewer-settings-menu.png");
            vyra::MenuDialog* devices = Choose(host, settings, "DEVICES", "1106");
            if (vyra::MenuDialog* internet = Choose(host, devices, "INTERNET", "1151")) {
                Photograph(host, output / "viewer-internet-editor.png");
                Choose(host, internet, "EXIT", "1106");
                Choose(host, devices, "EXIT", "1390");
            }
            vyra::MenuDialog* history = Choose(host, settings, "HISTORY", "1134");
            if (auto* browser = qobject_cast<vyra::CUserHistoryMenuDlg*>(
                    Choose(host, history, "USER HISTORY", "1402"))) {
                // The first page comes at once, the next one 3 s later; today's branch open.
                Settle(4000);
                QTreeWidgetItem* branch = browser->Tree()->topLevelItem(0);
                while (branch != nullptr) {
                    branch->setExpanded(true);
                    branch = branch->childCount() > 0 ? branch->child(0) : nullptr;
                }
                Photograph(host, output / "viewer-user-history.png");
            }
        }
        delete viewer;
        station.CloseProgram();
    };
    return vyra::RunStation(options);
}
