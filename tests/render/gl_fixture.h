#pragma once
// A window and OpenGL context for the rendering tests (an X display is
// required: these tests fail, not skip, without one), and synthetic X input.

#include <gtest/gtest.h>
#include <GL/glew.h>
#include <X11/Xlib.h>
#include <GL/glx.h>

#include <cstdlib>
#include <memory>

#include "fakes.h"
#include "platform/gl_extensions.h"
#include "platform/x11_window.h"

namespace kxtest {

inline bool displayPresent() {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) return false;
    Display* dpy = Platform::openConnection();
    if (!dpy) return false;
    XCloseDisplay(dpy);
    return true;
}

#define KX_REQUIRE_DISPLAY()                                                                     \
    ASSERT_TRUE(::kxtest::displayPresent())                                                      \
        << "these tests need an X display (DISPLAY is \"" << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") \
        << "\"); scripts/test.sh starts Xvfb"

// Sends one input event to a window from a connection of its own; `fill`
// completes the event.
template <class Fill>
void sendEvent(unsigned long window, long mask, Fill fill) {
    Display* dpy = Platform::openConnection();
    ASSERT_NE(dpy, nullptr);
    XEvent ev{};
    fill(dpy, ev);
    XSendEvent(dpy, window, True, mask, &ev);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

inline void sendKey(unsigned long window, unsigned long keysym, bool press, unsigned int state = 0) {
    sendEvent(window, press ? KeyPressMask : KeyReleaseMask, [&](Display* dpy, XEvent& ev) {
        ev.xkey.type = press ? KeyPress : KeyRelease;
        ev.xkey.window = window;
        ev.xkey.root = DefaultRootWindow(dpy);
        ev.xkey.time = CurrentTime;
        ev.xkey.same_screen = True;
        ev.xkey.state = state;
        ev.xkey.keycode = XKeysymToKeycode(dpy, keysym);
    });
}

inline void sendButton(unsigned long window, unsigned button, bool press, int x, int y) {
    sendEvent(window, press ? ButtonPressMask : ButtonReleaseMask, [&](Display* dpy, XEvent& ev) {
        ev.xbutton.type = press ? ButtonPress : ButtonRelease;
        ev.xbutton.window = window;
        ev.xbutton.root = DefaultRootWindow(dpy);
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.button = button;
        ev.xbutton.same_screen = True;
    });
}

// The window manager's request to close a window.
inline void sendDeleteRequest(unsigned long window) {
    sendEvent(window, NoEventMask, [&](Display* dpy, XEvent& ev) {
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
    });
}

// Keeps the GL driver loaded until the process ends, for the programs whose
// tests check for leaks: closing the last display unloads the driver, and
// what it allocated once for the process then has no module left to name
// it, so the check at exit reports blocks that no suppression can match. A
// connection kept open, with the driver loaded for its screen, keeps all of
// that reachable. Such a program adds it once:
//   static auto* const kept = ::testing::AddGlobalTestEnvironment(new kxtest::DriverKeptLoaded);
struct DriverKeptLoaded : ::testing::Environment {
    void SetUp() override {
        static Display* const kept = [] {
            Display* dpy = Platform::openConnection();
            int n = 0;
            if (dpy)
                if (GLXFBConfig* configs = glXGetFBConfigs(dpy, DefaultScreen(dpy), &n)) XFree(configs);
            return dpy;
        }();
        (void)kept;
    }
};

// An opened application: window, current context, loader ready, limits read.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override {
        KX_REQUIRE_DISPLAY();
        app = std::make_unique<RecordingApp>();
        Rend::WindowSettings ws;
        ws.width = 64;
        ws.height = 48;
        app->setWindowSettings(ws);
        app->open();
        app->queryLimits();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    void TearDown() override {
        Platform::clearDisabledExtensions();
        if (app) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            app->requestClose();
        }
        app.reset();
    }

    static GLint geti(GLenum e) {
        GLint v[4] = {};
        glGetIntegerv(e, v);
        return v[0];
    }
    static bool on(GLenum e) { return glIsEnabled(e) == GL_TRUE; }

    std::unique_ptr<RecordingApp> app;
};

} // namespace kxtest
