// kxsnap [--size WxH] [--seed N] [--sheet FILE] CONTAINER OUTDIR T...
// Loads a container through the player's own start-up (without music), opens
// a window (800 x 600 unless --size says otherwise) and plays the track as the
// player's run loop would, from its start at a fixed frame step of 1/60 s:
// each step ticks the timer (the frame time particle systems move on is the
// time since the step before), runs the player's update and its draw. A
// requested time T (seconds) that falls between two steps gets a step of its
// own. At each T it writes the window's back buffer, before the swap, top row
// first, as OUTDIR/frame-<ms>.png (the milliseconds in six digits); the times
// are taken in increasing order whatever order they are given in. Steps that
// no requested frame needs are not drawn where drawing cannot change what a
// later frame shows. The random generator is seeded with N (default 1), so
// the same arguments give the same bytes. --sheet also tiles the frames, in
// the order given, at a quarter of their width and height, four per row, into
// FILE. Exit status 0; 1 with the player's message; 2 on a usage error.

#include <GL/glew.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Player/Player.h"
#include "effects/SceneEffect.h"
#include "platform/memory.h"
#include "render/PBufferWIN32.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba; // top row first
};

// The player on a clock of its own: each tick of the timer moves it on to the
// music time kxsnap names next, and the frame time is the time since the tick
// before, as the run loop's timer gives it. Window close requests are held
// back until every frame is taken.
class SnapPlayer : public Player {
public:
    using Player::Player;
    void requestClose() override { closeAsked_ = true; }
    void closeWindow() { Rend::RendererWIN::requestClose(); }

    void resetTimer() override {
        ticked_ = false;
        time_ = frameTime_ = 0.0;
    }
    void tickTimer() override {
        frameTime_ = ticked_ ? next_ - time_ : 0.0;
        time_ = next_;
        ticked_ = true;
    }
    double getTime() override { return time_; }
    // The warm-up at start-up keeps its own frame time.
    double getFrameTime() override { return warmingUp() ? Player::getFrameTime() : frameTime_; }

    // One pass of the run loop at music time t: the tick, the update and,
    // when asked, the draw (left in the back buffer for the caller to read
    // before it swaps).
    void step(double t, bool draw) {
        next_ = t;
        tickTimer();
        updateTrack(static_cast<float>(getTime()));
        if (draw) drawFrame(static_cast<float>(getTime()));
    }

private:
    bool closeAsked_ = false;
    bool ticked_ = false;
    double next_ = 0.0, time_ = 0.0, frameTime_ = 0.0;
};

// Whether the track draws a scene at t (the update and draw passes visit a
// node only while its span holds the time). A scene moves on as it is drawn
// (its nodes, particle systems among them, are updated by the draw), so every
// step of a scene is drawn; every other effect's picture depends only on the
// time and on what its update left, so a step that no requested frame needs
// need not be drawn there.
bool showsScene(const EFX::Node& node, float t) {
    for (const Core::Ref<Core::Node>& c : node.getChildren()) {
        const auto* child = dynamic_cast<const EFX::Node*>(c.get());
        if (!child || !child->getInterval().contains(t)) continue;
        if (dynamic_cast<const EFX::SceneEffect*>(child) || showsScene(*child, t)) return true;
    }
    return false;
}

// The run loop's frame step, and how near a requested time must be to a step
// of that grid to be taken as that step.
constexpr double kFrameStep = 1.0 / 60.0;
constexpr double kOnGrid = 1e-7;

int usage() {
    std::fprintf(stderr, "usage: kxsnap [--size WxH] [--seed N] [--sheet FILE] CONTAINER OUTDIR T...\n");
    return 2;
}

// A number is the whole text: a blank before it is refused as one after it is.
bool parseInt(const std::string& s, long lo, long hi, long& out) {
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool parseTime(const std::string& s, double& out) {
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s.c_str(), &end);
    // Six digits of milliseconds.
    if (errno || *end || !std::isfinite(v) || v < 0 || std::lround(v * 1000.0) > 999999) return false;
    out = v;
    return true;
}

bool writePNG(const std::string& path, const Picture& p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.width);
    image.height = static_cast<png_uint_32>(p.height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, p.rgba.data(), 0, nullptr) != 0;
}

// The window's back buffer. A frame that ends inside a pbuffer leaves that
// pbuffer's context current: the window's is made current for the read and
// the pbuffer begun again afterwards.
Picture readBackBuffer(SnapPlayer& player, int width, int height) {
    Rend::PBufferWIN32* target = dynamic_cast<Rend::PBufferWIN32*>(player.getRenderTarget().get());
    const bool inPBuffer = target && target->surface().isCurrent();
    if (inPBuffer) target->end();
    Picture p;
    p.width = width;
    p.height = height;
    std::vector<unsigned char> rows(static_cast<size_t>(width) * height * 4);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    p.rgba.resize(rows.size());
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::copy_n(&rows[(static_cast<size_t>(height) - 1 - y) * stride], stride, &p.rgba[y * stride]);
    if (inPBuffer) target->begin();
    return p;
}

// Each frame at a quarter of its width and height (4 x 4 averages), four per
// row, on black.
Picture contactSheet(const std::vector<Picture>& frames) {
    Picture sheet;
    if (frames.empty()) return sheet;
    const int tw = std::max(1, frames[0].width / 4), th = std::max(1, frames[0].height / 4);
    const int columns = std::min<int>(4, static_cast<int>(frames.size()));
    const int rows = (static_cast<int>(frames.size()) + 3) / 4;
    sheet.width = tw * columns;
    sheet.height = th * rows;
    sheet.rgba.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        const Picture& f = frames[i];
        const int ox = static_cast<int>(i % 4) * tw, oy = static_cast<int>(i / 4) * th;
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0, n = 0;
                    for (int dy = 0; dy < 4; ++dy)
                        for (int dx = 0; dx < 4; ++dx) {
                            const int sx = x * 4 + dx, sy = y * 4 + dy;
                            if (sx >= f.width || sy >= f.height) continue;
                            sum += f.rgba[(static_cast<size_t>(sy) * f.width + sx) * 4 + c];
                            ++n;
                        }
                    sheet.rgba[(static_cast<size_t>(oy + y) * sheet.width + ox + x) * 4 + c] =
                        static_cast<unsigned char>(n ? (sum + n / 2) / n : 0);
                }
    }
    return sheet;
}

} // namespace

int main(int argc, char** argv) {
    Platform::keepFreedMemory();
    long width = 800, height = 600, seed = 1;
    std::string sheetPath;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) {
            const std::string v = argv[++i];
            const size_t x = v.find('x');
            if (x == std::string::npos || !parseInt(v.substr(0, x), 1, 4096, width) ||
                !parseInt(v.substr(x + 1), 1, 4096, height))
                return usage();
        } else if (a == "--seed" && i + 1 < argc) {
            if (!parseInt(argv[++i], 0, 4294967295L, seed)) return usage();
        } else if (a == "--sheet" && i + 1 < argc) {
            sheetPath = argv[++i];
        } else if (a.size() > 1 && a[0] == '-' && a.find_first_not_of("-.0123456789") != std::string::npos) {
            return usage();
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() < 3) return usage();
    const std::string container = positional[0], outDir = positional[1];
    std::vector<double> times;
    for (size_t i = 2; i < positional.size(); ++i) {
        double t = 0;
        if (!parseTime(positional[i], t)) return usage();
        times.push_back(t);
    }

    StartUpOptions options;
    options.clockSeed = false;
    options.seed = static_cast<uint32_t>(seed);
    options.music = false;
    options.container = container;

    std::string caption, text;
    SnapPlayer* player = nullptr;
    std::vector<Picture> frames;
    bool written = true;
    const bool ok = runGuarded(
        [&] {
            player = new SnapPlayer(options);
            Rend::WindowSettings ws = player->getWindowSettings();
            ws.title = "kxsnap";
            ws.width = static_cast<int>(width);
            ws.height = static_cast<int>(height);
            ws.fullscreen = false;
            player->setWindowSettings(ws);
            player->open();
            player->queryLimits();
            // The track runs from its start at a fixed step, up to its end,
            // with a step of its own at each requested time off that grid.
            const EFX::Track* track = player->getTrack().get();
            const double start = track ? track->getInterval().getStart() : 0.0;
            const double end = track ? track->getInterval().getEnd() : 0.0;
            std::vector<size_t> order(times.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return times[a] < times[b]; });
            frames.resize(times.size());
            player->resetTimer();
            long k = 0;
            for (size_t n = 0; n < order.size(); ++n) {
                const double t = times[order[n]];
                if (n > 0 && t == times[order[n - 1]]) {
                    frames[order[n]] = frames[order[n - 1]];
                } else {
                    for (;; ++k) {
                        const double g = start + static_cast<double>(k) * kFrameStep;
                        if (g >= end || g > t - kOnGrid) break;
                        // The step before a requested frame is drawn too, so
                        // that the frame starts from the GL state the player's
                        // would.
                        const bool last = g + kFrameStep > t - kOnGrid;
                        const bool draw = last || (track && showsScene(*track, static_cast<float>(g)));
                        player->step(g, draw);
                        if (draw) player->swapBuffers();
                    }
                    if (std::fabs(start + static_cast<double>(k) * kFrameStep - t) <= kOnGrid) ++k;
                    player->step(t, true);
                    frames[order[n]] = readBackBuffer(*player, static_cast<int>(width), static_cast<int>(height));
                    player->swapBuffers();
                }
            }
            for (size_t i = 0; i < times.size(); ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "/frame-%06ld.png", std::lround(times[i] * 1000.0));
                if (!writePNG(outDir + name, frames[i])) {
                    std::fprintf(stderr, "kxsnap: cannot write %s%s\n", outDir.c_str(), name);
                    written = false;
                    return;
                }
            }
            player->closeWindow();
        },
        caption, text);
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
        std::exit(1);
    }
    delete player;
    if (!written) return 1;
    if (!sheetPath.empty() && !writePNG(sheetPath, contactSheet(frames))) {
        std::fprintf(stderr, "kxsnap: cannot write %s\n", sheetPath.c_str());
        return 1;
    }
    return 0;
}
