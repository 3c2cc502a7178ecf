/*
 * Shows the fatal-error box. showMessageBox flattens the message with oneLine and writes it to
 * standard error first, so the text is out even when no display opens. It then opens a connection
 * of its own and measures text with the "fixed" font, or 7 pixels a byte without it.
 * layOutMessageBox, helped by cutToFit, places the box and cuts its line. A private event loop on
 * that connection runs until a dismissing key, click or close message, and then the GC, font,
 * window and connection are freed before it returns.
 */
#include "platform/message_box.h"
#include "platform/x11_window.h"

#include <X11/Xlib.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>

namespace Platform {

namespace {

// The text as one line: each run of line breaks and tabs becomes one blank,
// and none is left at either end.
std::string oneLine(const std::string& text) {
    // Example: "a\n\nb\t" gives "a b": both breaks set `gap`, 'b' adds one blank because `line`
    // already holds 'a', and the trailing tab adds nothing because no character follows it.
    std::string line;
    bool gap = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t') {
            gap = true;
            continue;
        }
        // A gap before the first character adds nothing, so leading breaks leave no blank; blanks
        // already in the text are kept as they are.
        if (gap && !line.empty()) line += ' ';
        gap = false;
        line += c;
    }
    return line;
}

// The longest start of `line`, cut between characters (never inside one's
// bytes) and without blanks at its end, that fits in `room` pixels with
// "..." after it; "" when "..." alone does not fit.
std::string cutToFit(const std::string& line, int room, const std::function<int(const std::string&)>& textWidth) {
    static const std::string dots = "...";
    // If even "..." is too wide, nothing at all is shown, so the search below can take a start of
    // length 0 with "..." as always fitting.
    if (textWidth(dots) > room) return "";
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls just before a
    // character's lead byte.
    auto boundary = [&](size_t n) {
        while (n > 0 && n < line.size() && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
        return n;
    };
    // Widths grow with the length: the longest start that fits, by halves.
    size_t fits = 0, tooLong = line.size();
    // Invariant: `fits` fits with "..." and `tooLong` does not, since the caller only cuts a line
    // that is too wide whole. Example: ten 7-pixel characters, "..." 21 pixels, room 70: mid 5
    // gives 56 (fits), mid 7 gives 70 (fits), mid 8 gives 77 (too long), so 7 characters stay.
    while (tooLong - fits > 1) {
        const size_t mid = fits + (tooLong - fits) / 2;
        if (textWidth(line.substr(0, mid) + dots) <= room) fits = mid;
        else tooLong = mid;
    }
    // Moving back only shortens the start, so the result still fits.
    size_t n = boundary(fits);
    while (n > 0 && line[n - 1] == ' ') --n;
    return line.substr(0, n) + dots;
}

} // namespace

// Example: an 800-pixel-wide screen gives an inset of 80 and at most 638 pixels of width. A
// 1000-pixel line then makes the box 638 wide with 606 pixels of room, so the line is cut. A
// 50-pixel line makes the box 152 wide, because of the 120-pixel minimum plus the margins.
MessageBoxLayout layOutMessageBox(const std::string& line, int screenWidth, int screenHeight, int lineHeight,
                                  const std::function<int(const std::string&)>& textWidth) {
    using L = MessageBoxLayout;
    L box;
    const int inset = std::min(100, std::max(0, screenWidth / 10));
    // As wide as the line (at least 120 pixels of it), within the screen.
    const int most = std::max(1, screenWidth - 2 * inset - 2 * L::kBorder);
    const int lineWidth = textWidth(line);
    box.width = std::min(std::max(120, lineWidth) + 2 * L::kMargin, most);
    // Three margins around one text line and the button: 74 pixels plus the line height.
    box.height = L::kMargin + lineHeight + L::kMargin + L::kButtonHeight + L::kMargin;
    box.x = inset;
    // 100 pixels down, unless the screen is too short for that; then it is moved up so the bottom
    // border stays on screen, but never above 0.
    box.y = std::min(100, std::max(0, screenHeight - box.height - 2 * L::kBorder));
    const int room = box.width - 2 * L::kMargin;
    // The line is only cut when it is wider than the room; cutToFit relies on that.
    box.line = lineWidth <= room ? line : cutToFit(line, room, textWidth);
    box.buttonX = (box.width - L::kButtonWidth) / 2;
    box.buttonY = box.height - L::kMargin - L::kButtonHeight;
    return box;
}

void writeMessageLine(const std::string& caption, const std::string& text) {
    // Flushed at once so the line is out before the box starts waiting for input.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), oneLine(text).c_str());
    std::fflush(stderr);
}

void showMessageBox(const std::string& caption, const std::string& message) {
    const std::string text = oneLine(message);
    writeMessageLine(caption, text);

    // A connection separate from any window's, so the box can still show when the program's own
    // window layer has failed.
    Display* dpy = Platform::openConnection();
    if (!dpy) return;
    int screen = DefaultScreen(dpy);
    XFontStruct* font = XLoadQueryFont(dpy, "fixed");
    // Without the font, fixed metrics are used: a 14-pixel line and an 11-pixel ascent.
    int lineHeight = font ? font->ascent + font->descent + 2 : 14;
    int ascent = font ? font->ascent : 11;

    const MessageBoxLayout box = layOutMessageBox(
        text, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen), lineHeight, [&](const std::string& s) {
            const int n = static_cast<int>(s.size());
            // XTextWidth is given the byte count and measures the string as the font's glyphs.
            return font ? XTextWidth(font, s.c_str(), n) : 7 * n;
        });
    const int margin = MessageBoxLayout::kMargin;
    const int buttonW = MessageBoxLayout::kButtonWidth, buttonH = MessageBoxLayout::kButtonHeight;
    const int buttonX = box.buttonX, buttonY = box.buttonY;
    const std::string& shown = box.line;

    XSetWindowAttributes attrs{};
    attrs.background_pixel = WhitePixel(dpy, screen);
    attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask;
    Window win = XCreateWindow(dpy, RootWindow(dpy, screen), box.x, box.y, static_cast<unsigned>(box.width),
                               static_cast<unsigned>(box.height), MessageBoxLayout::kBorder, CopyFromParent,
                               InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    XStoreName(dpy, win, caption.c_str());
    Atom wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    // With WM_DELETE_WINDOW registered, a close from the window manager comes as a ClientMessage
    // handled below, instead of ending the connection.
    XSetWMProtocols(dpy, win, &wmDelete, 1);
    {
        // Lets tools and window managers tell which process owns the window.
        long pid = static_cast<long>(getpid());
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
    }
    Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dialog), 1);
    GC gc = XCreateGC(dpy, win, 0, nullptr);
    if (font) XSetFont(dpy, gc, font->fid);
    XSetForeground(dpy, gc, BlackPixel(dpy, screen));
    // Drawing happens only on Expose, which follows the mapping.
    XMapRaised(dpy, win);

    bool done = false;
    while (!done) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        switch (ev.type) {
        case Expose:
            // A nonzero count means more Expose events follow, so the box is drawn once, on the
            // last one.
            if (ev.xexpose.count != 0) break;
            XDrawString(dpy, win, gc, margin, margin + ascent, shown.c_str(), static_cast<int>(shown.size()));
            XDrawRectangle(dpy, win, gc, buttonX, buttonY, buttonW, buttonH);
            XDrawString(dpy, win, gc, buttonX + buttonW / 2 - 7, buttonY + buttonH / 2 + ascent / 2, "OK", 2);
            break;
        case MapNotify:
            // Focus is taken on mapping so that Return and Escape reach this window.
            XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
            break;
        case KeyPress: {
            // Index 0 is the unshifted keysym of the key.
            KeySym ks = XLookupKeysym(&ev.xkey, 0);
            if (ks == XK_Return || ks == XK_KP_Enter || ks == XK_Escape) done = true;
            break;
        }
        case ButtonPress:
            // Only a left click inside the button's rectangle dismisses the box; clicks elsewhere
            // in the box are ignored.
            if (ev.xbutton.button == Button1 && ev.xbutton.x >= buttonX && ev.xbutton.x < buttonX + buttonW &&
                ev.xbutton.y >= buttonY && ev.xbutton.y < buttonY + buttonH)
                done = true;
            break;
        case ClientMessage:
            if (ev.xclient.message_type == wmProtocols && static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete)
                done = true;
            break;
        default:
            break;
        }
    }
    // The GC and font are freed while the connection is still open, and the connection is closed
    // last.
    XFreeGC(dpy, gc);
    if (font) XFreeFont(dpy, font);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
}

} // namespace Platform
