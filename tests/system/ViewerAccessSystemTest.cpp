// A fresh viewer against a station with the factory PASSWORD group: it is asked for the access
// code once, and with the right code it shows the station's pictures and reads its settings.
#include <QTest>

#include <gtest/gtest.h>

#include "StationFixture.h"
#include "TestSupport.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "viewer/CMainMenuDlg.h"
#include "viewer/CVideoSocket.h"
#include "viewer/Requests.h"
#include "viewer/ViewerCalls.h"
#include "viewer/ViewerState.h"

namespace vyra::system_test {
namespace {

// Runs a viewer window inside the test process against a station started as its own program, and
// answers the viewer's keypad by clicking its keys. The settings are written before the station
// starts, and its ports are then handed to the viewer. A wrong code goes first and the right one
// second; the frame count and the station's history show what came of each. The waits run the Qt
// event loop, so the window's events are handled meanwhile.
void Type(CNumberKeypadMenuDlg& keypad, const std::string& code) {
    for (char digit : code) {
        keypad.Key(QString(QChar(digit)))->click();
    }
    keypad.Key("OK")->click();
}

TEST(ViewerAccessSystemTest, AFreshViewerAsksForTheCodeOnceAndThenWorks) {
    Station station;
    station.UseFreePorts();
    station.SetCamera(1, "test://ball", "10");
    station.LimitStream(1, "30", "50");
    station.RequireAccessCode(true, true);
    const Station::Started started = station.StartAndListen();
    if (started == Station::Started::AnotherStationRuns) {
        GTEST_SKIP() << "another station runs on this machine";
    }
    ASSERT_EQ(started, Station::Started::Listening);

    viewer::ViewerState state;
    state.Initialise("127.0.0.1", station.ControlPort());
    std::array<int, kCameraCount> videoPorts{};
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        // Cameras count from 1 and the array from 0, so camera 1's port lands in slot 0.
        videoPorts[camera - 1] = station.VideoPort(camera);
    }
    QWidget control;
    control.resize(640, 480);
    auto* window = new viewer::CMainMenuDlg(state, "127.0.0.1", videoPorts, &control);
    control.show();
    int asked = 0;
    // Types the code on the keypad once it shows.
    auto answer = [&](const std::string& code) {
        // Empty again on each call, so the second call has to find a keypad that is visible at
        // that moment.
        CNumberKeypadMenuDlg* keypad = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                for (auto* candidate : control.findChildren<CNumberKeypadMenuDlg*>()) {
                    if (candidate->isVisible()) {
                        keypad = candidate;
                    }
                }
                return keypad != nullptr;
            },
            10000);
        if (shown) {
            ++asked;
            Type(*keypad, code);
        }
        return shown;
    };
    ASSERT_TRUE(answer("1111")) << "asked for the code";
    ASSERT_TRUE(answer("3172")) << "asked again after a wrong code";

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Null counts as not ready yet, and three frames show a running stream rather than a
            // single picture.
            const viewer::CVideoSocket* camera = window->VideoConnection(1);
            return camera != nullptr && camera->FramesDrawn() >= 3;
        },
        15000))
        << "the pictures come once the code was presented";
    EXPECT_EQ(asked, 2) << "asked once more after the wrong code, then never again";
    const std::string history = station.History();
    EXPECT_NE(history.find("CONTROL ACCESS CODE REFUSED"), std::string::npos);
    EXPECT_NE(history.find("CONTROL ACCESS CODE ACCEPTED"), std::string::npos);
    EXPECT_NE(history.find("VIDEO 01 ACCESS CODE ACCEPTED"), std::string::npos);
    EXPECT_FALSE(testing_support::ShowsCode(history, "3172"));
    // Deleting the child takes it off control's list, so control does not delete it again; state
    // was declared earlier and outlives both.
    delete window;
}

}  // namespace
}  // namespace vyra::system_test
