/*
 * Takes a page address through to a running control window. RunViewer feeds each step's result
 * into the next, from fetched page to object element, control and window, and the first failure
 * writes one line and returns 1. The event loop then runs until HostWindow's close handler asks
 * the application to quit.
 */
#include "viewer/host/ViewerHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include "platform/fetch/PageFetch.h"
#include "viewer/host/HostedControl.h"
#include "viewer/host/ObjectElement.h"
#include "viewer/registry/RegistryFile.h"

namespace vyra::viewer {
namespace {

// The browser's page area: a fixed-size window whose closing ends the program, whatever other
// windows the control has open.
class HostWindow : public QWidget {
public:
    HostWindow(int width, int height, const std::string& title) {
        setFixedSize(width, height);
        // Latin-1 maps each byte to one character, so no byte sequence can fail to convert.
        setWindowTitle(QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size())));
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        QCoreApplication::quit();
    }
};

}  // namespace

int RunViewer(const std::string& url, std::ostream& err) {
    PageFetchOptions options;
    options.userAgent = "VyraViewer";
    const FetchedPage page = FetchPage(url, options);
    if (!page.ok) {
        err << "VyraViewer: cannot reach " << url << ": " << page.error << "\n";
        return 1;
    }
    const std::optional<ObjectElement> object = FindObjectElement(page.body);
    if (!object) {
        err << "VyraViewer: the page " << page.finalUrl << " holds no viewer object\n";
        return 1;
    }

    std::string error;
    std::unique_ptr<HostedControl> control =
        HostedControl::Open(*object, RegistrationsFor(object->classId), error);
    if (!control) {
        err << "VyraViewer: " << error << "\n";
        return 1;
    }
    HostWindow window(object->width, object->height, "VyraViewer - " + page.finalUrl);
    if (!control->Activate(&window, error)) {
        err << "VyraViewer: " << error << "\n";
        return 1;
    }
    // Keeps Qt from ending the loop by its own count of open windows; HostWindow::closeEvent does
    // it instead.
    QApplication::setQuitOnLastWindowClosed(false);
    window.show();
    QApplication::exec();
    // Must come before the return: window is destroyed ahead of control, and the control's window
    // is its child.
    control->Deactivate();
    return 0;
}

}  // namespace vyra::viewer
