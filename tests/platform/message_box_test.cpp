// The fatal-error message box is shown and dismissed as a user would: a key
// press on the box, or a click on OK. Its place and line on screens of many
// widths, and on a narrow screen of an X server of the test's own.

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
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

// Dismisses the box once it is mapped, after `look` has seen it.
void dismissWith(const std::string& title, bool click,
                 const std::function<void(Display*, Window, const XWindowAttributes&)>& look) {
    Display* dpy = Platform::openConnection();
    ASSERT_NE(dpy, nullptr);
    Window w = findMapped(dpy, title);
    ASSERT_NE(w, 0u) << "the message box \"" << title << "\" was not mapped within 120 s";
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    look(dpy, w, a);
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
        std::thread user([&] {
            dismissWith(caption, click, [&](Display*, Window, const XWindowAttributes& a) { heights[click] = a.height; });
        });
        Platform::showMessageBox(caption, click ? "line one" : "line one\nline two\r\n\tand three\n");
        user.join();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  caption + (click ? ": line one\n" : ": line one line two and three\n"));
    }
    EXPECT_GT(heights[0], 0);
    EXPECT_EQ(heights[0], heights[1]) << "three lines take the height of one";
}

// A line of `n` words "word0 word1 ...".
std::string words(int n) {
    std::string line;
    for (int i = 0; i < n; ++i) line += (i ? " word" : "word") + std::to_string(i);
    return line;
}

// The box on screens of many widths, its line measured as the fixed font's
// 6 pixels a byte: the box and its border within the screen, 100 pixels in
// where there is room (a tenth of the width in on a narrow one); the line whole when it fits, else the longest start
// that fits with "..." after it, cut between characters.
TEST(MessageBox, LaidOutWithinTheScreen) {
    using L = Platform::MessageBoxLayout;
    auto width6 = [](const std::string& s) { return 6 * static_cast<int>(s.size()); };
    std::string accents;  // two bytes a character
    for (int i = 0; i < 150; ++i) accents += "\xc3\xa9";
    const std::string shortLine = "Could not open demo.kxc", longLine = words(200);
    const struct {
        int screenWidth, screenHeight;
        const std::string& line;
        bool whole;
    } rows[] = {
        {640, 480, longLine, false},  {1000, 768, longLine, false}, {1199, 900, longLine, false},
        {1280, 1024, longLine, false}, {2560, 1440, longLine, false}, {10000, 2000, longLine, true},
        {640, 480, shortLine, true},  {200, 150, shortLine, false}, {640, 480, accents, false},
        {656, 480, accents, false},   {3000, 480, accents, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.screenWidth) + " x " + std::to_string(row.screenHeight) + ", a line of " +
                     std::to_string(row.line.size()) + " bytes");
        const L box = Platform::layOutMessageBox(row.line, row.screenWidth, row.screenHeight, 15, width6);
        EXPECT_EQ(box.x, std::min(100, row.screenWidth / 10));
        EXPECT_EQ(box.y, std::min(100, row.screenHeight - box.height - 2 * L::kBorder));  // 100 in where there is room
        EXPECT_LE(box.x + box.width + 2 * L::kBorder, row.screenWidth);
        EXPECT_LE(box.y + box.height + 2 * L::kBorder, row.screenHeight);
        EXPECT_EQ(box.height, 3 * L::kMargin + 15 + L::kButtonHeight);
        EXPECT_EQ(box.buttonY + L::kButtonHeight + L::kMargin, box.height);
        if (box.width >= L::kButtonWidth) {
            EXPECT_GE(box.buttonX, 0);
            EXPECT_LE(box.buttonX + L::kButtonWidth, box.width);
        }
        const int room = box.width - 2 * L::kMargin;
        EXPECT_LE(width6(box.line), room);
        if (row.whole) {
            EXPECT_EQ(box.line, row.line);
            EXPECT_EQ(box.width, std::max(120, width6(row.line)) + 2 * L::kMargin);
            continue;
        }
        // Cut: as wide as the screen lets it be, the line a start of the text and "...".
        EXPECT_EQ(box.x + box.width + 2 * L::kBorder, row.screenWidth - box.x);
        ASSERT_GE(box.line.size(), 3u);
        EXPECT_EQ(box.line.substr(box.line.size() - 3), "...");
        const std::string start = box.line.substr(0, box.line.size() - 3);
        ASSERT_EQ(row.line.compare(0, start.size(), start), 0) << box.line;
        EXPECT_TRUE(start.empty() || start.back() != ' ') << box.line;
        EXPECT_NE(static_cast<unsigned char>(row.line[start.size()]) & 0xC0, 0x80) << "cut inside a character";
        // One character more, after any blanks, would not fit.
        size_t more = start.size();
        while (more < row.line.size() && row.line[more] == ' ') ++more;
        ++more;
        while (more < row.line.size() && (static_cast<unsigned char>(row.line[more]) & 0xC0) == 0x80) ++more;
        EXPECT_GT(width6(row.line.substr(0, more) + "..."), room) << box.line;
    }
}

// An X server of the test's own, of one screen of the given size, for as
// long as this lives: it names its display on a pipe once it listens.
class OwnXServer {
public:
    OwnXServer(int width, int height) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]), screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1), dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&p, 1, 60000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (c == '\n' && !number.empty()) display_ = ":" + number;
    }
    ~OwnXServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // Empty when it did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// On a screen 640 pixels wide a line of 2,000 pixels: the box and its border
// stay on the screen, the line is drawn up to the box's right margin and no
// further, and standard error has the line whole.
TEST(MessageBox, OnANarrowScreenTheBoxStaysWithinIt) {
    OwnXServer server(640, 480);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    const std::string caption = "kx test box narrow", line = words(300);
    int right = -1;  // the rightmost column of the line's pixels
    XWindowAttributes seen{};
    testing::internal::CaptureStderr();
    std::thread user([&] {
        dismissWith(caption, false, [&](Display* dpy, Window w, const XWindowAttributes& a) {
            seen = a;
            const unsigned long black = BlackPixel(dpy, DefaultScreen(dpy));
            // The line's band, once it has been drawn, as far as it is on the
            // screen (only that part of a window can be read).
            const int top = Platform::MessageBoxLayout::kMargin, bottom = top + 15;
            const int shown = std::min(a.width, DisplayWidth(dpy, DefaultScreen(dpy)) - a.x - a.border_width);
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (shown > 0 && right < 0 && std::chrono::steady_clock::now() < limit) {
                XImage* image = XGetImage(dpy, w, 0, top, shown, bottom - top, AllPlanes, ZPixmap);
                for (int y = 0; image && y < bottom - top; ++y)
                    for (int x = 0; x < shown; ++x)
                        if (XGetPixel(image, x, y) == black) right = std::max(right, x);
                if (image) XDestroyImage(image);
                if (right < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    });
    Platform::showMessageBox(caption, line);
    user.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), caption + ": " + line + "\n");
    EXPECT_GE(seen.x, 0);
    EXPECT_GE(seen.y, 0);
    EXPECT_LE(seen.x + seen.width + 2 * seen.border_width, 640);
    EXPECT_LE(seen.y + seen.height + 2 * seen.border_width, 480);
    ASSERT_GE(right, 0) << "the line was not drawn";
    EXPECT_LT(right, seen.width - Platform::MessageBoxLayout::kMargin);
    EXPECT_GE(right, seen.width - Platform::MessageBoxLayout::kMargin - 2 * 6) << "the line stops short of the margin";
}

TEST(MessageBox, WithoutADisplayOnlyTheLine) {
    setenv("DISPLAY", ":7777", 1);
    testing::internal::CaptureStderr();
    Platform::showMessageBox("FATAL", "UNKNOWN EXCEPTION");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FATAL: UNKNOWN EXCEPTION\n");
}

} // namespace
