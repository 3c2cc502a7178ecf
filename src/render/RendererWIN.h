#pragma once
// The window implementation of the renderer's interface: an X window with a
// GLX context, fullscreen through a display-mode change, the window
// procedure with its key and mouse translation, the message pump and a
// performance-counter timer.

#include <cstdint>
#include <string>

#include "platform/x11_window.h"
#include "render/Renderer.h"

namespace Rend {

class RendererWIN : public Renderer {
public:
    // The class name the window is registered under.
    static constexpr const char* kWindowClass = "Quarn_WindowClass";

    RendererWIN();
    ~RendererWIN() override;

    void open() override;
    void close() override;
    bool pumpMessages() override;
    void swapBuffers() override;
    void requestClose() override;
    void redraw() override;
    void setTitle(const std::string& title) override;
    double getTime() override { return time_; }
    double getFrameTime() override { return frameTime_; }
    void resetTimer() override;
    void tickTimer() override;

    void createWindow();
    void createContext();
    void releaseContext();
    bool changeDisplayMode(int width, int height, int bits, int refresh);
    static int getMouseButton(const Platform::Message& message);
    int translateKey(int virtualKey) const;
    // Handles one window message for the window's renderer.
    static void windowProc(const Platform::Message& message);

    // The window layer (tests send it events and read its state).
    Platform::X11Window& windowLayer() { return window_; }
    bool hasWindow() const { return window_.exists(); }
    bool hasContext() const { return window_.hasContext(); }

private:
    // Destroys the window once: the destroy message first (close, context
    // release, quit), then the X window itself.
    void destroyWindow();

    Platform::X11Window window_;
    int64_t lastCounter_ = 0;
    int64_t frequency_ = 0;
    double time_ = 0.0;
    double frameTime_ = 0.0;
    bool destroying_ = false;
};

} // namespace Rend
