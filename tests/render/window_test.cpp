// The window, its context and the run loop: hook order, closing from inside a
// hook, synthetic input, refused fullscreen, failed context creation and a
// missing display.

#include <gtest/gtest.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "gl_fixture.h"

#include <GL/glx.h>

// Tests drive an application subclass through run() and open() and check the log of hook names it
// records, what requestClose does when called from inside a hook, how synthetic X key and button
// events arrive at the hooks, window properties read over a second X connection, and the failure
// paths of creation and display connection. ScriptedApp adds per-frame and key-up callbacks plus a
// frame bound, so every run() ends. A global environment is registered here, before any test runs.
static auto* const kDriverKept = ::testing::AddGlobalTestEnvironment(new kxtest::DriverKeptLoaded);

namespace {

using kxtest::RecordingApp;

// An application whose update runs a script by frame number, and that closes
// itself when a frame bound is reached so no test can hang.
class ScriptedApp : public RecordingApp {
public:
    // Called after the frame counter is bumped, so the first update passes 1.
    std::function<void(ScriptedApp&, int frame)> onUpdate;
    std::function<void(ScriptedApp&, int key)> onKeyUp;
    int frame = 0;
    // Bound on frames; reaching it closes the app. inputFor compares the final frame against it to
    // detect input that never arrived.
    int maxFrames = 20000;
    // Sampled after the base shutdown hook has run, so true means a GL context was still current
    // throughout shutdown.
    bool contextDuringShutdown = false;

    void update(float t) override {
        RecordingApp::update(t);
        ++frame;
        if (onUpdate) onUpdate(*this, frame);
        // Only while a window exists, so a run already closed by a script is not closed twice.
        if (frame >= maxFrames && hasWindow()) requestClose();
    }
    void shutdown() override {
        RecordingApp::shutdown();
        // glXGetCurrentContext reports the calling thread's current context, which is the one the
        // loop rendered with.
        contextDuringShutdown = glXGetCurrentContext() != nullptr;
    }
    void handleKeyUp(int key) override {
        RecordingApp::handleKeyUp(key);
        if (onKeyUp) onKeyUp(*this, key);
    }
};

Rend::WindowSettings smallWindow() {
    Rend::WindowSettings ws;
    ws.width = 800;
    ws.height = 600;
    return ws;
}

TEST(RunLoop, HookOrderAndCloseFromUpdate) {
    KX_REQUIRE_DISPLAY();
    ScriptedApp app;
    app.setWindowSettings(smallWindow());
    // Frames 1 and 2 each log update then render; frame 3 closes partway through its update.
    app.onUpdate = [](ScriptedApp& a, int frame) {
        if (frame == 3) {
            a.requestClose();
            a.log.push_back("after close");
            // requestClose tears down synchronously: shutdown is already logged, and the window
            // and context are gone before the callback returns.
            EXPECT_FALSE(a.hasWindow());
            EXPECT_EQ(glXGetCurrentContext(), nullptr);
        }
    };
    app.run();
    // Every "update" is followed by a "render"; the close runs inside update.
    std::vector<std::string> want = {"init",   "resize 800x600", "update", "render", "update", "render",
                                     "update", "shutdown",       "after close", "render"};
    EXPECT_EQ(app.log, want);
    EXPECT_TRUE(app.contextDuringShutdown);
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    EXPECT_FALSE(app.hasWindow());
    // Closing again does nothing.
    app.requestClose();
    EXPECT_EQ(app.log.size(), want.size());
}

// Runs an application, sends it input once its first frame is under way and
// then an Escape release, which closes it; gives the key and mouse hooks
// that ran, in order.
std::vector<std::string> inputFor(const std::function<void(unsigned long window)>& send) {
    ScriptedApp app;
    app.setWindowSettings(smallWindow());
    app.onUpdate = [&](ScriptedApp& a, int frame) {
        // Input is sent only once, on the first frame. The trailing Escape release is what ends
        // the run.
        if (frame != 1) return;
        unsigned long w = a.windowLayer().windowId();
        send(w);
        kxtest::sendKey(w, XK_Escape, false);
    };
    app.onKeyUp = [](ScriptedApp& a, int key) {
        // Escape arrives at the key hooks as code 27, as the expected "keyup 27" entries show.
        if (key == 27) a.requestClose();
    };
    app.run();
    EXPECT_LT(app.frame, app.maxFrames) << "the Escape release never arrived";
    std::vector<std::string> input;
    // rfind(prefix, 0) == 0 is a prefix test, so only key and mouse entries are kept.
    for (const std::string& e : app.log)
        if (e.rfind("key", 0) == 0 || e.rfind("mouse", 0) == 0) input.push_back(e);
    return input;
}

// Expected translation: 'a' gives 97 and with Shift gives 65, Caps Lock 301, right Control 305,
// Escape 27. Repeated presses of 'a' without releases each log a key-down.
TEST(RunLoop, KeysReachTheHooksTranslated) {
    KX_REQUIRE_DISPLAY();
    std::vector<std::string> got = inputFor([](unsigned long w) {
        // A held key repeats key-downs without key-ups.
        kxtest::sendKey(w, XK_a, true);
        kxtest::sendKey(w, XK_a, true);
        kxtest::sendKey(w, XK_a, true, ShiftMask);
        // The Caps Lock key held (not its toggle) gives capitals.
        kxtest::sendKey(w, XK_Caps_Lock, true);
        kxtest::sendKey(w, XK_b, true);
        // The release still carries LockMask, yet the next 'b' arrives as 98. Only a held Caps
        // Lock gives capitals; the lock bit in the event state does not.
        kxtest::sendKey(w, XK_Caps_Lock, false, LockMask);
        kxtest::sendKey(w, XK_b, true, LockMask);
        kxtest::sendKey(w, XK_Control_R, true);
        kxtest::sendKey(w, XK_Control_R, false, ControlMask);
        kxtest::sendKey(w, XK_Escape, true);
    });
    std::vector<std::string> want = {"keydown 97",  "keydown 97",  "keydown 65", "keydown 301",
                                     "keydown 66",  "keyup 301",   "keydown 98", "keydown 305",
                                     "keyup 305",   "keydown 27",  "keyup 27"};
    EXPECT_EQ(got, want);
}

// Buttons 2 and 3 arrive swapped (2 gives 3, 3 gives 2), and wheel buttons 4 and 5 arrive as 5 and
// 4. Releases of 4 and 5 log nothing.
TEST(RunLoop, MouseButtonsAndWheel) {
    KX_REQUIRE_DISPLAY();
    std::vector<std::string> got = inputFor([](unsigned long w) {
        kxtest::sendButton(w, 1, true, 10, 20);
        kxtest::sendButton(w, 1, false, 10, 20);
        kxtest::sendButton(w, 2, true, 3, 4);
        kxtest::sendButton(w, 3, true, 5, 6);
        kxtest::sendButton(w, 4, true, 7, 8); // wheel up: a press only
        kxtest::sendButton(w, 4, false, 7, 8);
        kxtest::sendButton(w, 5, true, 9, 9); // wheel down
        kxtest::sendButton(w, 5, false, 9, 9);
    });
    std::vector<std::string> want = {"mousedown 10,20 1", "mouseup 10,20 1", "mousedown 3,4 3",
                                     "mousedown 5,6 2",   "mousedown 7,8 5", "mousedown 9,9 4",
                                     "keyup 27"};
    EXPECT_EQ(got, want);
}

// A window-manager delete request ends the loop on its own, and the shutdown hook runs exactly
// once.
TEST(RunLoop, WindowManagerCloseEndsTheLoop) {
    KX_REQUIRE_DISPLAY();
    ScriptedApp app;
    app.setWindowSettings(smallWindow());
    app.onUpdate = [](ScriptedApp& a, int frame) {
        if (frame == 1) kxtest::sendDeleteRequest(a.windowLayer().windowId());
    };
    app.run();
    EXPECT_LT(app.frame, app.maxFrames);
    EXPECT_FALSE(app.hasWindow());
    EXPECT_EQ(std::count(app.log.begin(), app.log.end(), "shutdown"), 1);
}

// Sends a key release as soon as the window exists.
class InitSends : public ScriptedApp {
public:
    // The release is queued once the window exists and before the loop starts, so it is waiting
    // when the loop first polls.
    void init() override {
        ScriptedApp::init();
        kxtest::sendKey(windowLayer().windowId(), XK_q, false);
    }
};

// With waitForEvents the loop never logs update, and a frame renders only in response to a
// message.
TEST(RunLoop, WaitForEventsNeverUpdates) {
    KX_REQUIRE_DISPLAY();
    InitSends app;
    Rend::WindowSettings ws = smallWindow();
    ws.waitForEvents = true;
    app.setWindowSettings(ws);
    app.onKeyUp = [](ScriptedApp& a, int) { a.requestClose(); };
    app.run();
    for (const std::string& e : app.log) EXPECT_NE(e, "update");
    auto key = std::find(app.log.begin(), app.log.end(), "keyup 113");
    ASSERT_NE(key, app.log.end());
    // The close ran inside the key handler; that message's frame still renders.
    std::vector<std::string> tail(key, app.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"keyup 113", "shutdown", "render"}));
}

// No screen mode matches 321x123, so the fullscreen flag is cleared in the stored settings while
// the client area keeps the requested size.
TEST(Window, RefusedFullscreenStaysWindowedAtTheClientSize) {
    KX_REQUIRE_DISPLAY();
    RecordingApp app;
    Rend::WindowSettings ws;
    ws.width = 321; // no screen offers this size
    ws.height = 123;
    ws.fullscreen = true;
    app.setWindowSettings(ws);
    app.open();
    EXPECT_FALSE(app.getWindowSettings().fullscreen);
    int w = 0, h = 0;
    app.windowLayer().clientSize(w, h);
    EXPECT_EQ(w, 321);
    EXPECT_EQ(h, 123);
    EXPECT_EQ(app.getWindowWidth(), 321);
    app.requestClose();
}

TEST(Window, ClassNameTitleAndMapping) {
    KX_REQUIRE_DISPLAY();
    RecordingApp app;
    Rend::WindowSettings ws;
    ws.title = "Player";
    ws.width = 200;
    ws.height = 100;
    app.setWindowSettings(ws);
    app.open();
    // A separate connection inspects the window from outside the app's own connection.
    Display* dpy = Platform::openConnection();
    ASSERT_NE(dpy, nullptr);
    Window w = app.windowLayer().windowId();
    // XGetClassHint allocates both strings, and each must be released with XFree.
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(dpy, w, &hint));
    EXPECT_STREQ(hint.res_class, "Quarn_WindowClass");
    XFree(hint.res_name);
    XFree(hint.res_class);
    // The title is fetched anew on each call, so the second check sees the result of setTitle.
    auto title = [&] {
        char* name = nullptr;
        std::string t;
        if (XFetchName(dpy, w, &name) && name) {
            t = name;
            XFree(name);
        }
        return t;
    };
    EXPECT_EQ(title(), "Player");
    app.setTitle("Player 2");
    EXPECT_EQ(title(), "Player 2");
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, w, &a));
    EXPECT_EQ(a.map_state, IsViewable);
    // A windowed window leaves override_redirect off, so the window manager can decorate it.
    EXPECT_FALSE(a.override_redirect);
    app.requestClose();
    XCloseDisplay(dpy);
}

// When the requested size equals the screen size, fullscreen is kept. The window bypasses the
// window manager, sits at 0,0 and covers the screen.
TEST(Window, FullscreenAtTheScreenSizeIsBorderlessAtTheOrigin) {
    KX_REQUIRE_DISPLAY();
    Display* dpy = Platform::openConnection();
    ASSERT_NE(dpy, nullptr);
    int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
    RecordingApp app;
    Rend::WindowSettings ws;
    ws.width = sw;
    ws.height = sh;
    ws.fullscreen = true;
    app.setWindowSettings(ws);
    app.open();
    EXPECT_TRUE(app.getWindowSettings().fullscreen);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, app.windowLayer().windowId(), &a));
    EXPECT_TRUE(a.override_redirect);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, sw);
    EXPECT_EQ(a.height, sh);
    app.requestClose();
    // Closing leaves the screen at the size read before the window opened.
    EXPECT_EQ(DisplayWidth(dpy, DefaultScreen(dpy)), sw);
    XCloseDisplay(dpy);
}

TEST(Window, FailedCreationLeavesNoWindowAndNoContext) {
    KX_REQUIRE_DISPLAY();
    struct Case {
        int width, depthBits, stencilBits;
        const char* message;
    };
    // The first two cases fail at pixel-format selection. A width of 0 passes that stage and fails
    // when the window is created.
    const Case cases[] = {
        {640, 64, 8, "Unable to choose pixel format"}, // no configuration has 64 depth bits
        {640, 24, 255, "Unable to choose pixel format"},
        {0, 24, 8, "Unable to create window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RecordingApp app;
        Rend::WindowSettings ws;
        ws.width = c.width;
        ws.depthBits = c.depthBits;
        ws.stencilBits = c.stencilBits;
        app.setWindowSettings(ws);
        // Each failure must throw runtime_error with the listed message and leave no window, no
        // current context and no logged hook behind.
        try {
            app.open();
            ADD_FAILURE() << "open succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(app.hasWindow());
        EXPECT_FALSE(app.hasContext());
        EXPECT_EQ(glXGetCurrentContext(), nullptr);
        EXPECT_TRUE(app.log.empty()) << "no hook ran";
    }
}

TEST(Window, NoDisplayEndsWithStatus1AndOneLine) {
    // The body runs in a child process with DISPLAY pointed at an unreachable server. The child
    // must exit with status 1 and print a line matching the given text.
    EXPECT_EXIT(
        {
            setenv("DISPLAY", ":7777", 1);
            RecordingApp app;
            app.open();
        },
        ::testing::ExitedWithCode(1), "cannot open X display \":7777\"");
}

// Needs no display. After a reset, time and frame time are zero, and time is the running sum of
// the frame times from each tick.
TEST(Window, TimerResetsAndAccumulates) {
    RecordingApp app;
    app.resetTimer();
    EXPECT_EQ(app.getTime(), 0.0);
    EXPECT_EQ(app.getFrameTime(), 0.0);
    app.tickTimer();
    double first = app.getFrameTime();
    app.tickTimer();
    EXPECT_GE(first, 0.0);
    EXPECT_DOUBLE_EQ(app.getTime(), first + app.getFrameTime());
    app.resetTimer();
    EXPECT_EQ(app.getTime(), 0.0);
}

} // namespace
