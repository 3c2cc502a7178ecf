/*
 * Runs the renderer in an X window with an OpenGL context. open() builds the window and context,
 * starts GLEW and the renderer, and reports the first size. pumpMessages() hands each message to
 * the static windowProc, which reaches the renderer only through a file-level pointer. Shutting
 * down goes through destroyWindow(): it sends a Destroy message (which closes the renderer,
 * releases the context and posts Quit) and then removes the X window, with a flag that stops the
 * nested close() from destroying it twice. A performance counter provides the frame time and the
 * total time.
 */
#include "render/RendererWIN.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/timer.h"
#include "platform/x11_keys.h"
#include "render/KeyTable.h"

namespace Rend {

using Platform::Message;

namespace {
// The renderer that owns the window; set when the window is made.
RendererWIN* gWindowRenderer = nullptr;
} // namespace

RendererWIN::RendererWIN() = default;

RendererWIN::~RendererWIN() {
    // Only the recorded renderer clears the pointer, so destroying some other instance leaves
    // messages routed to the window's owner.
    if (gWindowRenderer == this) gWindowRenderer = nullptr;
}

void RendererWIN::open() {
    createWindow();
    // glewInit() needs a current context, so createWindow() must run first; init() and
    // handleResize() then see the loaded entry points.
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) throw std::runtime_error("glewInit() failed");
    init();
    handleResize(getWindowWidth(), getWindowHeight());
}

void RendererWIN::createWindow() {
    // A missing display ends the process with exit status 1 instead of throwing, unlike the later
    // failures.
    if (!window_.openDisplay()) {
        std::fprintf(stderr, "Player: cannot open X display \"%s\"\n", window_.displayName().c_str());
        std::exit(1);
    }
    // Fullscreen is kept only if the mode change succeeds; otherwise the window opens at the same
    // size as a normal window.
    if (settings_.fullscreen)
        settings_.fullscreen =
            changeDisplayMode(settings_.width, settings_.height, settings_.colourBits, settings_.refreshRate);
    if (!window_.create(settings_.title, kWindowClass, settings_.width, settings_.height, settings_.fullscreen))
        throw std::runtime_error("Unable to create window");
    // Recorded before the context is made, so messages sent while it is being created already
    // reach this renderer.
    gWindowRenderer = this;
    try {
        createContext();
    } catch (const std::runtime_error& e) {
        window_.destroy();
        // The window is gone by now; the caller gets a new runtime_error carrying the same
        // message.
        throw std::runtime_error(e.what());
    }
    window_.show();
    window_.hideCursor();
    int w = 0, h = 0;
    window_.clientSize(w, h);
    setViewportSize(w, h);
}

bool RendererWIN::changeDisplayMode(int width, int height, int bits, int refresh) {
    (void)bits; // the screen's depth is fixed; only the size and rate change
    return window_.changeDisplayMode(width, height, refresh);
}

void RendererWIN::createContext() {
    Platform::PixelFormat f;
    f.colourBits = settings_.colourBits;
    f.depthBits = settings_.depthBits;
    f.stencilBits = settings_.stencilBits;
    f.accumBits = settings_.accumBits;
    if (!window_.choosePixelFormat(f)) throw std::runtime_error("Unable to choose pixel format");
    if (!window_.setPixelFormat()) throw std::runtime_error("Unable to set pixel format");
    if (!window_.createContext()) throw std::runtime_error("Unable to create OpenGL context");
    if (!window_.makeCurrent()) throw std::runtime_error("Unable to make OpenGL context current");
}

void RendererWIN::releaseContext() { window_.releaseContext(); }

void RendererWIN::close() {
    shutdown();
    cleanup();
    if (window_.exists()) {
        window_.showCursor();
        destroyWindow();
    }
}

void RendererWIN::destroyWindow() {
    // The guard resets the flag on every exit, including an exception from windowProc or
    // destroy().
    if (!window_.exists() || destroying_) return;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{destroying_};
    destroying_ = true;
    // The Destroy handler calls close(), which calls destroyWindow() again. That inner call
    // returns at the flag, so the X window is destroyed once, after the context is released.
    windowProc(Message{Message::Destroy});
    window_.destroy();
}

bool RendererWIN::pumpMessages() {
    Message m;
    if (settings_.waitForEvents) {
        // wait() blocks until a message arrives. When peek() finds none, the loop keeps running
        // without handling anything.
        window_.wait(m);
    } else if (!window_.peek(m)) {
        return true;
    }
    // Quit is posted by the Destroy handling. Returning false tells the caller to stop pumping.
    if (m.type == Message::Quit) return false;
    windowProc(m);
    return true;
}

void RendererWIN::swapBuffers() { window_.swapBuffers(); }

void RendererWIN::requestClose() {
    if (window_.exists()) windowProc(Message{Message::Close});
}

void RendererWIN::redraw() {
    if (!window_.exists()) return;
    if (settings_.waitForEvents) {
        window_.post(Message{Message::Empty}); // wakes the pump for one frame
    } else {
        render();
        swapBuffers();
    }
}

void RendererWIN::setTitle(const std::string& title) { window_.setTitle(title); }

void RendererWIN::resetTimer() {
    lastCounter_ = Platform::counterNow();
    frequency_ = Platform::counterFrequency();
    time_ = 0.0;
    frameTime_ = 0.0;
}

void RendererWIN::tickTimer() {
    int64_t now = Platform::counterNow();
    // Seconds since the last tick: for example, 16000 ticks at a frequency of 1000000 give 0.016.
    // A frequency of zero, as before resetTimer(), gives 0.
    frameTime_ = frequency_ ? static_cast<double>(now - lastCounter_) / static_cast<double>(frequency_) : 0.0;
    lastCounter_ = now;
    time_ += frameTime_;
}

int RendererWIN::getMouseButton(const Message& m) {
    // Only button messages carry the button, in field c. Every other message yields 0.
    return m.type == Message::MouseDown || m.type == Message::MouseUp ? m.c : 0;
}

int RendererWIN::translateKey(int vk) const {
    // Either Shift or Caps Lock held selects the upper-case translation. Holding both still counts
    // as upper case.
    bool upper = window_.isKeyHeld(Platform::VkShift) || window_.isKeyHeld(Platform::VkCapital);
    return translateVirtualKey(vk, upper);
}

void RendererWIN::windowProc(const Message& m) {
    RendererWIN* r = gWindowRenderer;
    if (!r) return;
    switch (m.type) {
    case Message::Destroy:
        r->close();
        r->releaseContext();
        r->window_.post(Message{Message::Quit});
        break;
    case Message::Size:
        // The viewport is updated before handleResize() runs, so the handler already sees the new
        // size.
        r->setViewportSize(m.a, m.b);
        r->handleResize(m.a, m.b);
        break;
    case Message::Activate: r->handleActivate(); break;
    case Message::Deactivate: r->handleDeactivate(); break;
    case Message::Close: r->destroyWindow(); break;
    case Message::KeyDown: r->handleKeyDown(r->translateKey(m.a)); break;
    case Message::KeyUp: r->handleKeyUp(r->translateKey(m.a)); break;
    case Message::MouseMove: r->handleMouseMove(m.a, m.b); break;
    case Message::MouseDown: r->handleMouseDown(m.a, m.b, getMouseButton(m)); break;
    case Message::MouseUp: r->handleMouseUp(m.a, m.b, getMouseButton(m)); break;
    default: break;
    }
}

} // namespace Rend
