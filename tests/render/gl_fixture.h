#pragma once
// A window and OpenGL context for the rendering tests (an X display is
// required: these tests fail, not skip, without one), and synthetic X input.

#include <gtest/gtest.h>
#include <GL/glew.h>
#include <X11/Xlib.h>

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

// Sends a key event for a keysym to a window from a connection of its own.
inline void sendKey(unsigned long window, unsigned long keysym, bool press, unsigned int state = 0) {
    Display* dpy = Platform::openConnection();
    ASSERT_NE(dpy, nullptr);
    XEvent ev{};
    ev.xkey.type = press ? KeyPress : KeyRelease;
    ev.xkey.display = dpy;
    ev.xkey.window = window;
    ev.xkey.root = DefaultRootWindow(dpy);
    ev.xkey.subwindow = 0;
    ev.xkey.time = CurrentTime;
    ev.xkey.same_screen = True;
    ev.xkey.state = state;
    ev.xkey.keycode = XKeysymToKeycode(dpy, keysym);
    XSendEvent(dpy, window, True, press ? KeyPressMask : KeyReleaseMask, &ev);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

inline void sendButton(unsigned long window, unsigned button, bool press, int x, int y) {
    Display* dpy = Platform::openConnection();
    ASSERT_NE(dpy, nullptr);
    XEvent ev{};
    ev.xbutton.type = press ? ButtonPress : ButtonRelease;
    ev.xbutton.display = dpy;
    ev.xbutton.window = window;
    ev.xbutton.root = DefaultRootWindow(dpy);
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.button = button;
    ev.xbutton.same_screen = True;
    XSendEvent(dpy, window, True, press ? ButtonPressMask : ButtonReleaseMask, &ev);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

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
