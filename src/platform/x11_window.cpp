/*
 * Wraps one Xlib connection with one top-level window and its GLX 1.3 drawable and context. They
 * are built in a set order: openDisplay, create, choosePixelFormat, then setPixelFormat, which may
 * remake the window on the configuration's visual, then createContext and makeCurrent. A failure
 * in the last steps frees the GLX objects made so far. peek and wait hand out posted messages
 * first, then translate X events into Message, keeping the size and the held keys up to date. A
 * mode change through XRandR is remembered process-wide in gSavedMode and put back by
 * restoreDisplayMode, destroy, the destructor or an exit handler. X errors from calls that can
 * fail are collected by trap and untrap.
 */
#include "platform/x11_window.h"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <unistd.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/gl_extensions.h"
#include "platform/glx_pbuffer.h"
#include "platform/x11_keys.h"

namespace Platform {

namespace {

// Collects X protocol errors of the calls made between trap() and untrap()
// instead of ending the process.
int gTrappedError = 0;
int (*gPreviousHandler)(Display*, XErrorEvent*) = nullptr;

// Records the error code and returns 0, so Xlib carries on instead of ending the process.
int trapHandler(Display*, XErrorEvent* e) {
    gTrappedError = e->error_code;
    return 0;
}

// The sync first sends errors of earlier requests to the previous handler, so they are not counted
// as this call's.
void trap(Display* dpy) {
    XSync(dpy, False);
    gTrappedError = 0;
    gPreviousHandler = XSetErrorHandler(trapHandler);
}

// The sync makes errors of the trapped requests arrive before the previous handler is put back.
// The result is true only when none arrived.
bool untrap(Display* dpy) {
    XSync(dpy, False);
    XSetErrorHandler(gPreviousHandler);
    return gTrappedError == 0;
}

// The screen size in force before a mode change, put back at process exit
// when nothing restored it earlier.
struct SavedMode {
    Display* dpy = nullptr;
    SizeID size = 0;
    Rotation rotation = RR_Rotate_0;
    short rate = 0;
    bool active = false;
};
SavedMode gSavedMode;
bool gAtExitInstalled = false;

// Reads the screen configuration afresh and sets the saved size, rotation and rate. `active` is
// cleared even when the configuration cannot be read, so the restore is tried only once.
void restoreSavedMode() {
    if (!gSavedMode.active || !gSavedMode.dpy) return;
    Display* dpy = gSavedMode.dpy;
    Window root = DefaultRootWindow(dpy);
    if (XRRScreenConfiguration* conf = XRRGetScreenInfo(dpy, root)) {
        XRRSetScreenConfigAndRate(dpy, conf, root, gSavedMode.size, gSavedMode.rotation,
                                  gSavedMode.rate, CurrentTime);
        XRRFreeScreenConfigInfo(conf);
        XSync(dpy, False);
    }
    gSavedMode.active = false;
}

void restoreAtExit() { restoreSavedMode(); }

// The XIfEvent predicate: it matches the MapNotify of the window whose id `arg` points to.
Bool isMapNotifyFor(Display*, XEvent* ev, XPointer arg) {
    return ev->type == MapNotify && ev->xmap.window == *reinterpret_cast<Window*>(arg);
}

} // namespace

// When DISPLAY is set and not empty, it tries 21 times, 50 ms apart, giving up after about a
// second. Without DISPLAY it tries once.
Display* openConnection() {
    // A busy server can turn a connection away for a moment (the connect
    // comes back with EAGAIN): try a few times before giving up.
    for (int attempt = 0;; ++attempt) {
        if (Display* dpy = XOpenDisplay(nullptr)) return dpy;
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name || attempt >= 20) return nullptr;
        timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

struct X11Window::Impl {
    Display* dpy = nullptr;
    std::string dpyName;
    int glxMajor = 0, glxMinor = 0;
    Atom wmProtocols = 0, wmDelete = 0;

    Window win = 0;
    Colormap colormap = 0;
    Visual* visual = nullptr;
    int depth = 0;
    bool fullscreen = false;
    std::string title, className;
    int width = 0, height = 0;
    Cursor blankCursor = 0;

    GLXFBConfig fbconfig = nullptr;
    GLXWindow drawable = 0;
    GLXContext context = nullptr;

    std::deque<Message> queue;
    // Indexed by virtual-key code; true from a key's press to its release.
    bool held[256] = {};
    // The modifier state of the last key event, which isKeyHeld uses for Shift.
    unsigned int lastState = 0;

    // Builds a window on the given visual with a colormap of its own. Members change only on
    // success; on failure the colormap is freed and the current window stays.
    bool makeWindow(Visual* vis, int dep) {
        int screen = DefaultScreen(dpy);
        Window root = RootWindow(dpy, screen);
        Colormap cmap = XCreateColormap(dpy, root, vis, AllocNone);
        XSetWindowAttributes attrs{};
        attrs.colormap = cmap;
        attrs.background_pixel = BlackPixel(dpy, screen);
        attrs.border_pixel = 0;
        // In fullscreen the window bypasses the window manager, so it is neither placed nor
        // decorated.
        attrs.override_redirect = fullscreen ? True : False;
        attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                           PointerMotionMask | StructureNotifyMask | FocusChangeMask | ExposureMask;
        unsigned long mask = CWColormap | CWBackPixel | CWBorderPixel | CWOverrideRedirect | CWEventMask;
        trap(dpy);
        Window w = XCreateWindow(dpy, root, 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, dep, InputOutput, vis, mask, &attrs);
        if (!untrap(dpy) || !w) {
            if (w) XDestroyWindow(dpy, w);
            XFreeColormap(dpy, cmap);
            return false;
        }
        XStoreName(dpy, w, title.c_str());
        XClassHint* hint = XAllocClassHint();
        if (hint) {
            hint->res_name = const_cast<char*>(title.c_str());
            hint->res_class = const_cast<char*>(className.c_str());
            XSetClassHint(dpy, w, hint);
            XFree(hint);
        }
        if (XSizeHints* size = XAllocSizeHints()) {
            // Equal minimum and maximum sizes keep window managers from resizing the window.
            size->flags = PMinSize | PMaxSize | PPosition;
            size->min_width = size->max_width = width;
            size->min_height = size->max_height = height;
            XSetWMNormalHints(dpy, w, size);
            XFree(size);
        }
        XSetWMProtocols(dpy, w, &wmDelete, 1);
    {
        // Lets tools and window managers tell which process owns the window.
        long pid = static_cast<long>(getpid());
        XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
    }
        win = w;
        colormap = cmap;
        visual = vis;
        depth = dep;
        return true;
    }

    // Flushes so the server frees the resources now rather than at the next request.
    void dropWindow() {
        if (!dpy) return;
        if (win) XDestroyWindow(dpy, win);
        if (colormap) XFreeColormap(dpy, colormap);
        if (blankCursor) XFreeCursor(dpy, blankCursor);
        win = 0;
        colormap = 0;
        blankCursor = 0;
        XFlush(dpy);
    }

    void translate(XEvent& ev, Message& m) {
        // Starts from an empty Message, so events of other windows, or events that are not
        // handled, come out empty.
        m = Message();
        if (ev.xany.window != win || !win) return;
        switch (ev.type) {
        case ConfigureNotify:
            // A ConfigureNotify that only moves the window gives no Size message.
            if (ev.xconfigure.width != width || ev.xconfigure.height != height) {
                width = ev.xconfigure.width;
                height = ev.xconfigure.height;
                m.type = Message::Size;
                m.a = width;
                m.b = height;
            }
            break;
        case FocusIn:
            // Focus changes that come from the pointer give no Activate or Deactivate message.
            if (ev.xfocus.detail != NotifyPointer) m.type = Message::Activate;
            break;
        case FocusOut:
            if (ev.xfocus.detail != NotifyPointer) m.type = Message::Deactivate;
            break;
        case KeyPress:
        case KeyRelease: {
            KeySym ks = XLookupKeysym(&ev.xkey, 0);
            KeySym shifted = XLookupKeysym(&ev.xkey, 1);
            // With Mod2 in the state, a keypad key whose shifted keysym is a digit or the decimal
            // point reports that keysym, so it gives the keypad digit code instead of a cursor-key
            // code.
            if ((ev.xkey.state & Mod2Mask) &&
                ((shifted >= XK_KP_0 && shifted <= XK_KP_9) || shifted == XK_KP_Decimal))
                ks = shifted;
            int vk = virtualKeyFromKeysym(ks);
            bool down = ev.type == KeyPress;
            // Code 0, for keys without a code, is never marked as held.
            if (vk > 0 && vk < 256) held[vk] = down;
            lastState = ev.xkey.state;
            m.type = down ? Message::KeyDown : Message::KeyUp;
            m.a = vk;
            break;
        }
        case MotionNotify:
            m.type = Message::MouseMove;
            m.a = ev.xmotion.x;
            m.b = ev.xmotion.y;
            break;
        case ButtonPress:
        case ButtonRelease: {
            // X buttons 1 to 5 become 1, 3, 2, 5 and 4, so X's 2 and 3, and X's 4 and 5, swap
            // places.
            static const int kButton[] = {0, 1, 3, 2, 5, 4};
            unsigned b = ev.xbutton.button;
            if (b < 1 || b > 5) break;
            bool wheel = b >= 4;
            // The release of buttons 4 and 5 is dropped, so each press gives one MouseDown only.
            if (ev.type == ButtonRelease && wheel) break;
            m.type = ev.type == ButtonPress ? Message::MouseDown : Message::MouseUp;
            m.a = ev.xbutton.x;
            m.b = ev.xbutton.y;
            m.c = kButton[b];
            break;
        }
        case ClientMessage:
            if (ev.xclient.message_type == wmProtocols &&
                static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete)
                m.type = Message::Close;
            break;
        default:
            break;
        }
    }
};

X11Window::X11Window() : d_(new Impl) {}

// The context is released before the window is destroyed. gSavedMode is cleared when it refers to
// this display, so the exit handler never uses the closed connection.
X11Window::~X11Window() {
    releaseContext();
    destroy();
    restoreDisplayMode();
    if (d_->dpy) {
        if (gSavedMode.dpy == d_->dpy) gSavedMode = SavedMode();
        XCloseDisplay(d_->dpy);
    }
}

// Opening again does nothing. Detectable auto-repeat makes a held key repeat with presses only,
// with no releases in between, so `held` stays true. The GLX version is 0.0 when GLX is absent.
bool X11Window::openDisplay() {
    if (d_->dpy) return true;
    const char* name = std::getenv("DISPLAY");
    d_->dpyName = name ? name : "";
    d_->dpy = openConnection();
    if (!d_->dpy) return false;
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d_->dpy, True, &supported);
    d_->wmProtocols = XInternAtom(d_->dpy, "WM_PROTOCOLS", False);
    d_->wmDelete = XInternAtom(d_->dpy, "WM_DELETE_WINDOW", False);
    if (!glXQueryVersion(d_->dpy, &d_->glxMajor, &d_->glxMinor)) d_->glxMajor = d_->glxMinor = 0;
    setGLXVersion(d_->glxMajor, d_->glxMinor);
    setRenderTextureAvailable(pbuffersSupported(d_->dpy));
    return true;
}

bool X11Window::hasDisplay() const { return d_->dpy != nullptr; }

std::string X11Window::displayName() const { return d_->dpyName; }

void X11Window::glxVersion(int& major, int& minor) const {
    major = d_->glxMajor;
    minor = d_->glxMinor;
}

// The last listed size with the requested width and height is chosen. A refresh of -1 keeps the
// current rate; any other value must be listed for that size. The current rotation is kept.
bool X11Window::changeDisplayMode(int width, int height, int refresh) {
    Display* dpy = d_->dpy;
    if (!dpy) return false;
    int ev = 0, err = 0;
    if (!XRRQueryExtension(dpy, &ev, &err)) return false;
    Window root = DefaultRootWindow(dpy);
    XRRScreenConfiguration* conf = XRRGetScreenInfo(dpy, root);
    if (!conf) return false;
    int count = 0;
    XRRScreenSize* sizes = XRRConfigSizes(conf, &count);
    int index = -1;
    for (int i = 0; i < count; ++i)
        if (sizes[i].width == width && sizes[i].height == height) index = i;
    bool rateOk = true;
    if (index >= 0 && refresh != -1) {
        int nrates = 0;
        short* rates = XRRConfigRates(conf, index, &nrates);
        rateOk = false;
        for (int i = 0; i < nrates; ++i)
            if (rates[i] == refresh) rateOk = true;
    }
    if (index < 0 || !rateOk) {
        XRRFreeScreenConfigInfo(conf);
        return false;
    }
    Rotation rotation = RR_Rotate_0;
    SizeID current = XRRConfigCurrentConfiguration(conf, &rotation);
    short currentRate = XRRConfigCurrentRate(conf);
    short rate = refresh != -1 ? static_cast<short>(refresh) : currentRate;
    trap(dpy);
    Status st = XRRSetScreenConfigAndRate(dpy, conf, root, static_cast<SizeID>(index), rotation, rate,
                                          CurrentTime);
    bool ok = untrap(dpy) && st == RRSetConfigSuccess;
    XRRFreeScreenConfigInfo(conf);
    if (!ok) return false;
    // Only the mode before the first change is saved, so later changes still restore to it.
    if (!gSavedMode.active) {
        gSavedMode.dpy = dpy;
        gSavedMode.size = current;
        gSavedMode.rotation = rotation;
        gSavedMode.rate = currentRate;
        gSavedMode.active = true;
    }
    // The exit handler is installed once per process.
    if (!gAtExitInstalled) {
        std::atexit(restoreAtExit);
        gAtExitInstalled = true;
    }
    return true;
}

void X11Window::restoreDisplayMode() {
    // Restores only a mode that was saved on this window's display.
    if (gSavedMode.active && gSavedMode.dpy == d_->dpy) restoreSavedMode();
}

bool X11Window::create(const std::string& title, const std::string& className, int width, int height,
                       bool fullscreen) {
    Impl& d = *d_;
    // Fails without a display, with a window already made, or with a size of 0 or less. The window
    // starts on the default visual, which setPixelFormat may replace.
    if (!d.dpy || d.win || width <= 0 || height <= 0) return false;
    d.title = title;
    d.className = className;
    d.width = width;
    d.height = height;
    d.fullscreen = fullscreen;
    int screen = DefaultScreen(d.dpy);
    return d.makeWindow(DefaultVisual(d.dpy, screen), DefaultDepth(d.dpy, screen));
}

bool X11Window::exists() const { return d_->win != 0; }

void X11Window::destroy() {
    if (!d_->win) return;
    d_->dropWindow();
    // The configuration is forgotten, so a new window must choose one again.
    d_->fbconfig = nullptr;
    restoreDisplayMode();
}

bool X11Window::choosePixelFormat(const PixelFormat& f) {
    Impl& d = *d_;
    if (!d.dpy || !d.win) return false;
    // Needs GLX 1.3 for frame-buffer configurations.
    if (d.glxMajor < 1 || (d.glxMajor == 1 && d.glxMinor < 3)) return false;
    // The accumulation bits are split equally over the four channels; 64 gives 16 each.
    int accum = f.accumBits > 0 ? f.accumBits / 4 : 0;
    std::vector<int> attrs = {
        GLX_X_RENDERABLE, True,
        GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
        GLX_RENDER_TYPE, GLX_RGBA_BIT,
        GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
        GLX_DOUBLEBUFFER, True,
        GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
        GLX_BUFFER_SIZE, f.colourBits > 0 ? f.colourBits : 32,
        GLX_DEPTH_SIZE, f.depthBits > 0 ? f.depthBits : 0,
        GLX_STENCIL_SIZE, f.stencilBits > 0 ? f.stencilBits : 0,
        GLX_ACCUM_RED_SIZE, accum, GLX_ACCUM_GREEN_SIZE, accum,
        GLX_ACCUM_BLUE_SIZE, accum, GLX_ACCUM_ALPHA_SIZE, accum,
        None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(d.dpy, DefaultScreen(d.dpy), attrs.data(), &count);
    if (!configs) return false;
    GLXFBConfig chosen = nullptr;
    // The first configuration that has an X visual is taken.
    for (int i = 0; i < count && !chosen; ++i) {
        if (XVisualInfo* vi = glXGetVisualFromFBConfig(d.dpy, configs[i])) {
            chosen = configs[i];
            XFree(vi);
        }
    }
    XFree(configs);
    d.fbconfig = chosen;
    return chosen != nullptr;
}

bool X11Window::setPixelFormat() {
    Impl& d = *d_;
    if (!d.dpy || !d.win || !d.fbconfig) return false;
    XVisualInfo* vi = glXGetVisualFromFBConfig(d.dpy, d.fbconfig);
    if (!vi) return false;
    bool ok = true;
    // The old window and colormap are freed only after the new window is made; if making it fails,
    // the old one stays.
    if (vi->visual != d.visual) {
        // The window's visual is fixed when it is made: make it again on the
        // configuration's visual.
        Window old = d.win;
        Colormap oldMap = d.colormap;
        ok = d.makeWindow(vi->visual, vi->depth);
        if (ok) {
            XDestroyWindow(d.dpy, old);
            XFreeColormap(d.dpy, oldMap);
        }
    }
    XFree(vi);
    if (!ok) return false;
    trap(d.dpy);
    // Trapped, because the server can refuse the drawable with an X error rather than a null
    // result.
    GLXWindow drawable = glXCreateWindow(d.dpy, d.fbconfig, d.win, nullptr);
    if (!untrap(d.dpy) || !drawable) {
        if (drawable) glXDestroyWindow(d.dpy, drawable);
        return false;
    }
    d.drawable = drawable;
    return true;
}

bool X11Window::createContext() {
    Impl& d = *d_;
    if (!d.drawable) return false;
    trap(d.dpy);
    // Asks for direct rendering and shares with no other context. On failure the drawable goes
    // too, so setPixelFormat must run again.
    GLXContext ctx = glXCreateNewContext(d.dpy, d.fbconfig, GLX_RGBA_TYPE, nullptr, True);
    bool ok = untrap(d.dpy) && ctx;
    if (!ok) {
        if (ctx) glXDestroyContext(d.dpy, ctx);
        glXDestroyWindow(d.dpy, d.drawable);
        d.drawable = 0;
        return false;
    }
    d.context = ctx;
    return true;
}

bool X11Window::makeCurrent() {
    Impl& d = *d_;
    if (!d.drawable || !d.context) return false;
    trap(d.dpy);
    // The same drawable is used for drawing and reading. On failure, both the context and the
    // drawable are freed.
    Bool done = glXMakeContextCurrent(d.dpy, d.drawable, d.drawable, d.context);
    if (!untrap(d.dpy) || !done) {
        glXDestroyContext(d.dpy, d.context);
        d.context = nullptr;
        glXDestroyWindow(d.dpy, d.drawable);
        d.drawable = 0;
        return false;
    }
    return true;
}

void X11Window::releaseContext() {
    Impl& d = *d_;
    if (!d.context || !d.drawable) return;
    // Unbinds before destroying, so neither the context nor the drawable is current when it goes.
    glXMakeContextCurrent(d.dpy, None, None, nullptr);
    glXDestroyContext(d.dpy, d.context);
    d.context = nullptr;
    glXDestroyWindow(d.dpy, d.drawable);
    d.drawable = 0;
}

bool X11Window::hasDrawable() const { return d_->drawable != 0; }

bool X11Window::hasContext() const { return d_->context != nullptr; }

void X11Window::show() {
    Impl& d = *d_;
    if (!d.win) return;
    XMapRaised(d.dpy, d.win);
    XEvent ev;
    // Blocks until the server reports this window mapped, so drawing starts on a shown window.
    XIfEvent(d.dpy, &ev, isMapNotifyFor, reinterpret_cast<XPointer>(&d.win));
    // The window manager does not manage the fullscreen window, so it is given focus here.
    if (d.fullscreen) XSetInputFocus(d.dpy, d.win, RevertToParent, CurrentTime);
    XSync(d.dpy, False);
}

void X11Window::hideCursor() {
    Impl& d = *d_;
    if (!d.win) return;
    // The cursor is a 1x1 empty bitmap used as both its shape and its mask, so nothing is drawn.
    // It is made once, reused, and freed by dropWindow.
    if (!d.blankCursor) {
        static const char bits[1] = {0};
        Pixmap pix = XCreateBitmapFromData(d.dpy, d.win, bits, 1, 1);
        XColor black{};
        d.blankCursor = XCreatePixmapCursor(d.dpy, pix, pix, &black, &black, 0, 0);
        XFreePixmap(d.dpy, pix);
    }
    XDefineCursor(d.dpy, d.win, d.blankCursor);
    XFlush(d.dpy);
}

void X11Window::showCursor() {
    if (!d_->win) return;
    XUndefineCursor(d_->dpy, d_->win);
    XFlush(d_->dpy);
}

void X11Window::clientSize(int& width, int& height) const {
    // Reports 0 by 0 without a window, or when the attributes cannot be read.
    width = height = 0;
    if (!d_->win) return;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d_->dpy, d_->win, &attrs)) {
        width = attrs.width;
        height = attrs.height;
    }
}

void X11Window::setTitle(const std::string& title) {
    if (!d_->win) return;
    d_->title = title;
    XStoreName(d_->dpy, d_->win, title.c_str());
    // Waits until the server has taken it, so that anyone who asks next sees it.
    XSync(d_->dpy, False);
}

void X11Window::swapBuffers() {
    if (d_->drawable && d_->context) glXSwapBuffers(d_->dpy, d_->drawable);
}

// Posted messages come out of peek before any X event.
void X11Window::post(const Message& m) { d_->queue.push_back(m); }

bool X11Window::peek(Message& m) {
    if (!d_->queue.empty()) {
        m = d_->queue.front();
        d_->queue.pop_front();
        return true;
    }
    // Any X event makes peek return true, even one that translates to an empty Message.
    if (!d_->dpy || XPending(d_->dpy) == 0) return false;
    XEvent ev;
    XNextEvent(d_->dpy, &ev);
    d_->translate(ev, m);
    return true;
}

void X11Window::wait(Message& m) {
    // Otherwise it blocks until the next X event; without a display, `m` stays empty.
    if (peek(m)) return;
    m = Message();
    if (!d_->dpy) return;
    XEvent ev;
    XNextEvent(d_->dpy, &ev);
    d_->translate(ev, m);
}

bool X11Window::isKeyHeld(int vk) const {
    const Impl& d = *d_;
    // Shift also counts when the last key event's state had Shift set; Control and Menu rely on
    // the held flags alone.
    if (vk == VkShift) return d.held[VkLShift] || d.held[VkRShift] || (d.lastState & ShiftMask);
    if (vk == VkControl) return d.held[VkLControl] || d.held[VkRControl];
    if (vk == VkMenu) return d.held[VkLMenu] || d.held[VkRMenu];
    return vk > 0 && vk < 256 && d.held[vk];
}

// 0 without a window.
unsigned long X11Window::windowId() const { return d_->win; }

} // namespace Platform
