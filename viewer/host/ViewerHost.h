#pragma once

#include <ostream>
#include <string>

namespace vyra::viewer {

// What VyraViewer does with a URL, as a browser would: fetches the page (following the
// station's redirect from "/"), finds the object element, creates the registered control with
// the element's PARAMs, shows it in a window of the element's size and runs the application's
// event loop until that window is closed. Needs the application object. Failures are one line
// on err; returns the exit status (0 once the window was shown and closed, else 1).
int RunViewer(const std::string& url, std::ostream& err);

}  // namespace vyra::viewer
