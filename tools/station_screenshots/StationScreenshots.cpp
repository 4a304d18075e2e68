// Starts a station and photographs its main window at VGA and XGA, windowed and full screen,
// and what a wrong access code on the settings button says, so that what the station draws can
// be looked at. With a moving camera in the program folder, also a tile's red motion frame (and
// the playback's slider then marks its events).
//   station_screenshots OUTPUT_FOLDER [PROGRAM_FOLDER]   (under xvfb-run for a real X screen)
// Without a program folder the station runs in an empty scratch folder.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>

#include "platform/system/RecordingSystemCommand.h"
#include "server/core/CMainMenuDlg.h"
#include "server/core/StationStartup.h"
#include "server/engine/RecordingIndex.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "ui/menus/CMessageBoxDlg.h"

namespace {

// Lets the cameras deliver frames and the window draw them.
void Settle(int milliseconds = 1500) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

void Photograph(vyra::CMainMenuDlg& window, const std::filesystem::path& file) {
    Settle();
    QScreen* screen = window.screen();
    const QPixmap shot = screen ? screen->grabWindow(0) : window.grab();
    shot.save(QString::fromStdString(file.string()));
    std::cout << file.string() << "\n";
}

// Presses on the menu of that kind once its modal run has begun.
template <typename Menu>
void OnceModal(std::function<void(Menu&)> press) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, press] {
        if (auto* menu = qobject_cast<Menu*>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            press(*menu);
        }
    });
    poll->start(20);
}

// The settings button with a wrong code typed (the factory settings ask for the code).
void PhotographWrongCode(vyra::CMainMenuDlg& window, const std::filesystem::path& file) {
    OnceModal<vyra::CNumberKeypadMenuDlg>([](vyra::CNumberKeypadMenuDlg& keypad) {
        for (const char* digit : {"1", "2", "3", "4"}) {
            keypad.Key(digit)->click();
        }
        keypad.Key("OK")->click();
    });
    OnceModal<vyra::CMessageBoxDlg>([&window, file](vyra::CMessageBoxDlg& box) {
        Photograph(window, file);
        box.OkButton()->click();
    });
    window.PressButton(vyra::MainButton::SettingsMenu);
}

// Records two short stretches, then plays the first back: the slider spans them, with a tic
// where each starts.
void PhotographPlayback(vyra::CMainMenuDlg& window, const std::filesystem::path& videoFolder,
                        const std::filesystem::path& file) {
    window.PressButton(vyra::MainButton::ShrinkWindow);  // leaves full screen
    for (int stretch = 0; stretch < 2; ++stretch) {
        window.PressButton(vyra::MainButton::Record);
        Settle(4000);
        window.PressButton(vyra::MainButton::Record);
        Settle(2000);
    }
    const vyra::RecordingIndex index = vyra::RecordingIndex::Read(videoFolder);
    if (index.Recordings(1).empty()) {
        std::cerr << "no recording to play\n";
        return;
    }
    const std::time_t from =
        std::chrono::system_clock::to_time_t(index.Recordings(1).front().start) + 1;
    window.Core().SetPlaybackTime(from);
    window.PressButton(vyra::MainButton::Play);
    Photograph(window, file);
    window.PressButton(vyra::MainButton::Stop);
}

// Once a camera sees motion (a seeded folder with a moving test pattern), its tile's red frame.
void PhotographMotion(vyra::CMainMenuDlg& window, const std::filesystem::path& file) {
    QElapsedTimer waited;
    waited.start();
    const auto anyMoving = [&window] {
        for (int camera = 1; camera <= vyra::kCameraCount; ++camera) {
            if (window.Core().CameraMoving(camera)) {
                return true;
            }
        }
        return false;
    };
    while (!anyMoving() && waited.elapsed() < 15000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!anyMoving()) {
        std::cerr << "no camera saw motion: no " << file.string() << "\n";
        return;
    }
    Photograph(window, file);
}

// Armed, then an intruder on camera 1, then disarmed again with the code.
void PhotographAlarm(vyra::CMainMenuDlg& window, const std::filesystem::path& output) {
    vyra::Station& station = window.Core();
    station.ArmAlarm(vyra::kTouchscreenUser);
    Settle(2500);  // the factory ALARM SET DELAY is a second
    Photograph(window, output / "alarm-armed.png");
    station.CameraMotion(1);
    Photograph(window, output / "alarm-intruder.png");
    station.DisarmAlarm(station.Menus().ReadGroup(vyra::GroupKey::Password).values[0],
                        vyra::kTouchscreenUser);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: station_screenshots OUTPUT_FOLDER [PROGRAM_FOLDER]\n";
        return 2;
    }
    const std::filesystem::path output = std::filesystem::absolute(argv[1]);
    std::filesystem::create_directories(output);
    QApplication application(argc, argv);

    std::string pattern = (std::filesystem::temp_directory_path() / "vyra-shots-XXXXXX").string();
    const bool scratch = argc == 2;
    const std::filesystem::path folder = scratch ? ::mkdtemp(pattern.data()) : argv[2];
    vyra::RecordingSystemCommand command;
    vyra::StationOptions options;
    options.programFolder = folder;
    options.instanceName = "vyra-screenshots-" + std::to_string(::getpid());
    options.systemCommand = &command;
    options.externalAddress = [] { return std::string("127.0.0.1"); };
    // The intruder shot must not sound the siren.
    options.sirenSink = "fakesink";
    options.onRunning = [&](vyra::CMainMenuDlg& window) {
        window.move(0, 0);
        Photograph(window, output / "vga-windowed.png");
        PhotographMotion(window, output / "motion-frame.png");
        PhotographWrongCode(window, output / "wrong-access-code.png");
        PhotographAlarm(window, output);
        window.PressButton(vyra::MainButton::FullScreen);
        Photograph(window, output / "vga-full-screen.png");
        // A size change lays the window out, which also leaves full screen.
        for (int step = 0; step < 4; ++step) {
            window.PressButton(vyra::MainButton::ExpandWindow);
        }
        window.move(0, 0);
        Photograph(window, output / "xga-windowed.png");
        window.PressButton(vyra::MainButton::FullScreen);
        Photograph(window, output / "xga-full-screen.png");
        PhotographPlayback(window, folder / "Video", output / "playback.png");
        window.CloseProgram();
    };
    const int result = vyra::RunStation(options);
    if (scratch) {
        std::filesystem::remove_all(folder);
    }
    return result;
}
