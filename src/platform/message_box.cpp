#include "platform/message_box.h"
#include "platform/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Platform {

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c == '\t' ? ' ' : c;
        }
    }
    lines.push_back(line);
    return lines;
}

} // namespace

void showMessageBox(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);

    Display* dpy = Platform::openConnection();
    if (!dpy) return;
    int screen = DefaultScreen(dpy);
    XFontStruct* font = XLoadQueryFont(dpy, "fixed");
    int lineHeight = font ? font->ascent + font->descent + 2 : 14;
    int ascent = font ? font->ascent : 11;

    std::vector<std::string> lines = splitLines(text);
    int textWidth = 120;
    for (const std::string& l : lines) {
        int w = font ? XTextWidth(font, l.c_str(), static_cast<int>(l.size())) : 7 * static_cast<int>(l.size());
        textWidth = std::max(textWidth, w);
    }
    const int margin = 16, buttonW = 80, buttonH = 26;
    int width = std::min(textWidth + 2 * margin, 1000);
    int height = margin + lineHeight * static_cast<int>(lines.size()) + margin + buttonH + margin;
    height = std::min(height, 800);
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
            for (size_t i = 0; i < lines.size(); ++i)
                XDrawString(dpy, win, gc, margin, margin + ascent + lineHeight * static_cast<int>(i),
                            lines[i].c_str(), static_cast<int>(lines[i].size()));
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
