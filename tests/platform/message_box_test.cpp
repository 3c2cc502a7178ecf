// The fatal-error message box is shown and dismissed as a user would: a key
// press on the box, or a click on OK.

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/message_box.h"
#include "platform/x11_window.h"

namespace {

bool displayPresent() {
    Display* dpy = Platform::openConnection();
    if (!dpy) return false;
    XCloseDisplay(dpy);
    return true;
}

// Other windows on the display come and go while the tree is walked.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Finds a top-level window by its title, waiting until it is mapped (0 when
// it is not within the limit).
Window findMapped(Display* dpy, const std::string& title) {
    XSetErrorHandler(ignoreErrors);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < limit) {
        Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(dpy, root, &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && !found; ++i) {
                char* name = nullptr;
                XWindowAttributes a{};
                if (XFetchName(dpy, children[i], &name) && name) {
                    if (title == name && XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
                        found = children[i];
                    XFree(name);
                }
            }
            if (children) XFree(children);
        }
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Dismisses the box once it is mapped; `height` gets its height.
void dismissWith(const std::string& title, bool click, int* height) {
    Display* dpy = Platform::openConnection();
    ASSERT_NE(dpy, nullptr);
    Window w = findMapped(dpy, title);
    ASSERT_NE(w, 0u) << "the message box \"" << title << "\" was not mapped within 120 s";
    // Give the box time to draw before it is dismissed.
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    *height = a.height;
    XEvent ev{};
    if (click) {
        ev.xbutton.type = ButtonPress;
        ev.xbutton.window = w;
        ev.xbutton.button = Button1;
        ev.xbutton.x = a.width / 2;
        ev.xbutton.y = a.height - 16 - 13;
        ev.xbutton.same_screen = True;
        XSendEvent(dpy, w, True, ButtonPressMask, &ev);
    } else {
        ev.xkey.type = KeyPress;
        ev.xkey.window = w;
        ev.xkey.root = DefaultRootWindow(dpy);
        ev.xkey.keycode = XKeysymToKeycode(dpy, XK_Return);
        ev.xkey.same_screen = True;
        XSendEvent(dpy, w, True, KeyPressMask, &ev);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

// A message of several lines is shown on one, in the box as on stderr.
TEST(MessageBox, ShownAndDismissedByReturnOrOK) {
    ASSERT_TRUE(displayPresent()) << "this test needs an X display; scripts/test.sh starts Xvfb";
    int heights[2] = {0, 0};
    for (bool click : {false, true}) {
        std::string caption = click ? "kx test box click" : "kx test box key";
        testing::internal::CaptureStderr();
        std::thread user([&] { dismissWith(caption, click, &heights[click]); });
        Platform::showMessageBox(caption, click ? "line one" : "line one\nline two\r\n\tand three\n");
        user.join();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  caption + (click ? ": line one\n" : ": line one line two and three\n"));
    }
    EXPECT_GT(heights[0], 0);
    EXPECT_EQ(heights[0], heights[1]) << "three lines take the height of one";
}

TEST(MessageBox, WithoutADisplayOnlyTheLine) {
    setenv("DISPLAY", ":7777", 1);
    testing::internal::CaptureStderr();
    Platform::showMessageBox("FATAL", "UNKNOWN EXCEPTION");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FATAL: UNKNOWN EXCEPTION\n");
}

} // namespace
