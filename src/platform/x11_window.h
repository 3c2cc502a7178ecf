#pragma once
// The window and OpenGL context layer over Xlib and GLX 1.3: one X window of
// an exact client size, an RGBA 8-8-8-8 double-buffered frame-buffer
// configuration, a direct context, fullscreen through XRandR, and a message
// queue that delivers internal messages ahead of X events, one at a time.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

struct _XDisplay;

namespace Platform {

// XOpenDisplay of the environment's DISPLAY, tried again for a moment when
// the server turns the connection away; null when no display answers.
_XDisplay* openConnection();

struct Message {
    enum Type {
        Empty,      // taken from the queue but carries nothing (paint, ignored events)
        Quit,
        Close,      // the window manager's delete request
        Destroy,
        Size,       // a = width, b = height
        Activate,
        Deactivate,
        KeyDown,    // a = virtual-key code
        KeyUp,
        MouseMove,  // a = x, b = y
        MouseDown,  // a = x, b = y, c = button (1 left, 2 right, 3 middle, 4/5 wheel)
        MouseUp,
    };
    Type type = Empty;
    int a = 0, b = 0, c = 0;
};

struct PixelFormat {
    int colourBits = 32;
    int depthBits = 24;
    int stencilBits = 8;
    int accumBits = 0;
};

class X11Window {
public:
    X11Window();
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // The display connection (the environment's DISPLAY). False when none can
    // be opened; the name that failed is then in displayName().
    bool openDisplay();
    bool hasDisplay() const;
    std::string displayName() const;

    // Switches the screen to width x height when it offers that size (the
    // refresh rate too when it is not -1); the size in force before is put
    // back by restoreDisplayMode, by the destructor and at process exit.
    bool changeDisplayMode(int width, int height, int refresh);
    void restoreDisplayMode();

    // An unmapped window whose client area is width x height; fullscreen makes
    // it borderless at (0, 0) above everything.
    bool create(const std::string& title, const std::string& className, int width, int height,
                bool fullscreen);
    bool exists() const;
    void destroy();

    // Context creation in its four steps; each false return leaves nothing of
    // itself behind.
    bool choosePixelFormat(const PixelFormat& format);
    bool setPixelFormat();
    bool createContext();
    bool makeCurrent();
    // No context current, context and drawable gone.
    void releaseContext();
    bool hasDrawable() const;
    bool hasContext() const;
    // The GLX version of the connection (0.0 before openDisplay).
    void glxVersion(int& major, int& minor) const;

    // Maps the window and waits until it is viewable.
    void show();
    void hideCursor();
    void showCursor();
    void clientSize(int& width, int& height) const;
    void setTitle(const std::string& title);
    void swapBuffers();

    // Internal messages come out before X events.
    void post(const Message& m);
    // At most one message; false when none was waiting. Never blocks.
    bool peek(Message& m);
    // Blocks until a message is there.
    void wait(Message& m);

    // Whether a key is down, by the window's own key events.
    bool isKeyHeld(int virtualKey) const;
    // The X window id (0 when none), for tests that send it events.
    unsigned long windowId() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace Platform
