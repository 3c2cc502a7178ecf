#pragma once
// The fatal-error message box: one line "caption: text" on standard error,
// then, when an X display can be opened, a small modal window titled with the
// caption that shows the text on one line (cut short where the screen is too
// narrow for it; standard error has it whole) and an OK button. Line breaks and
// tabs in the text show as one blank each run. Return, Escape, a click on OK
// or the window manager's close dismiss it.

#include <functional>
#include <string>

namespace Platform {

void showMessageBox(const std::string& caption, const std::string& text);

// Where the box stands on a screen of the given size and what its line
// shows. The box stands 100 pixels in from the screen's top left (a tenth of
// the width on a screen narrower than 1000 pixels), as wide as its line,
// with its border within the screen; a line wider than the box leaves room
// for is cut, at a character, and ends in "...". `textWidth` measures a
// line in pixels of the box's font.
struct MessageBoxLayout {
    static constexpr int kBorder = 1, kMargin = 16, kButtonWidth = 80, kButtonHeight = 26;
    int x = 0, y = 0, width = 0, height = 0;  // the inside of the box, its border around it
    std::string line;                         // as shown
    int buttonX = 0, buttonY = 0;             // inside the box
};
MessageBoxLayout layOutMessageBox(const std::string& line, int screenWidth, int screenHeight, int lineHeight,
                                  const std::function<int(const std::string&)>& textWidth);

// The box's line alone: "caption: text" on standard error, the text on one
// line as the box shows it.
void writeMessageLine(const std::string& caption, const std::string& text);

} // namespace Platform
