// Starts a station and a viewer window watching it, and photographs the viewer with the
// station's cameras in the grid, zoomed in to one camera and in full screen, so that what the
// viewer draws can be looked at.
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
        Photograph(host, output / "viewer-four-cameras.png");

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
        delete viewer;
        station.SendMessage(vyra::WM_CLOSE_PROGRAM);
    };
    return vyra::RunStation(options);
}
