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
    std::string line;
    bool gap = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t') {
            gap = true;
            continue;
        }
        if (gap && !line.empty()) line += ' ';
        gap = false;
        line += c;
    }
    return line;
}

} // namespace

void writeMessageLine(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), oneLine(text).c_str());
    std::fflush(stderr);
}

void showMessageBox(const std::string& caption, const std::string& message) {
    const std::string text = oneLine(message);
    writeMessageLine(caption, text);

    Display* dpy = Platform::openConnection();
    if (!dpy) return;
    int screen = DefaultScreen(dpy);
    XFontStruct* font = XLoadQueryFont(dpy, "fixed");
    int lineHeight = font ? font->ascent + font->descent + 2 : 14;
    int ascent = font ? font->ascent : 11;

    const int textWidth = std::max(
        120, font ? XTextWidth(font, text.c_str(), static_cast<int>(text.size())) : 7 * static_cast<int>(text.size()));
    const int margin = 16, buttonW = 80, buttonH = 26;
    // As wide as the line, within the screen (the box stands 100 pixels in).
    int width = std::min(textWidth + 2 * margin, std::max(1000, DisplayWidth(dpy, screen) - 200));
    int height = margin + lineHeight + margin + buttonH + margin;
    int buttonX = (width - buttonW) / 2, buttonY = height - margin - buttonH;

    XSetWindowAttributes attrs{};
    attrs.background_pixel = WhitePixel(dpy, screen);
    attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask;
    Window win = XCreateWindow(dpy, RootWindow(dpy, screen), 100, 100, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 1, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    XStoreName(dpy, win, caption.c_str());
    Atom wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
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
    XMapRaised(dpy, win);

    bool done = false;
    while (!done) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        switch (ev.type) {
        case Expose:
            if (ev.xexpose.count != 0) break;
            XDrawString(dpy, win, gc, margin, margin + ascent, text.c_str(), static_cast<int>(text.size()));
            XDrawRectangle(dpy, win, gc, buttonX, buttonY, buttonW, buttonH);
            XDrawString(dpy, win, gc, buttonX + buttonW / 2 - 7, buttonY + buttonH / 2 + ascent / 2, "OK", 2);
            break;
        case MapNotify:
            XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
            break;
        case KeyPress: {
            KeySym ks = XLookupKeysym(&ev.xkey, 0);
            if (ks == XK_Return || ks == XK_KP_Enter || ks == XK_Escape) done = true;
            break;
        }
        case ButtonPress:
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
    XFreeGC(dpy, gc);
    if (font) XFreeFont(dpy, font);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
}

} // namespace Platform
