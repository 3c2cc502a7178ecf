#pragma once
// The fatal-error message box: one line "caption: text" on standard error,
// then, when an X display can be opened, a small modal window titled with the
// caption that shows the text on one line and an OK button. Line breaks and
// tabs in the text show as one blank each run. Return, Escape, a click on OK
// or the window manager's close dismiss it.

#include <string>

namespace Platform {

void showMessageBox(const std::string& caption, const std::string& text);

// The box's line alone: "caption: text" on standard error, the text on one
// line as the box shows it.
void writeMessageLine(const std::string& caption, const std::string& text);

} // namespace Platform
