// kxsnap [--size WxH] [--seed N] [--sheet FILE] [--every-step] CONTAINER OUTDIR T...
// The frames a container shows at the times T, as the player draws them.
// - Start-up: the player's own, without music, in a window of 800 x 600 or
//   --size (each side 1 to 4096). The random generator is seeded with N
//   (default 1): the same arguments give the same bytes.
// - Clock: the track steps every 1/60 s from where the player's clock starts
//   (the track's start, or 0 when that is negative, infinite or not a
//   number, as the music's seek puts it). A step is one pass of the run
//   loop: the timer's tick (particles move on the time since the step
//   before), the update and the draw.
// - Times: seconds from 0 to 999.999, taken in increasing order. A T within
//   1e-7 s of a step is that step, taken at the step's own time; one between
//   steps gets a step of its own, which every later frame then follows; one
//   past the track's end gets a step after the last, and a line on stderr.
// - Frames: the colour of the window's back buffer before the swap (the
//   window ignores alpha), written at once as an RGB
//   OUTDIR/frame-<milliseconds of T, rounded, 6 digits>.png. Times that name
//   one file are one frame, the earliest's, and must lie within 2e-7 s of
//   each other.
// - --sheet FILE also tiles the frames, in the order given, at a quarter of
//   their width and height, four per row; only the tiles are kept until it
//   is written.
// - Steps that no frame needs are not drawn where leaving them out changes
//   no later frame (PictureWalk), so each frame is, byte for byte, the one
//   --every-step gives, which draws every step as the player does.
// - Status 0; 1 with the player's message (its one line), or when a file
//   cannot be written; 2 on a bad argument (arguments.h), a time out of
//   range, times that would write one file, or an OUTDIR or sheet it cannot
//   write, each told on one line before anything is drawn.

#include <GL/glew.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../arguments.h"
#include "Player/Player.h"
#include "core/Music.h"
#include "effects/BlurEffects.h"
#include "effects/GLSLEffects.h"
#include "effects/RenderTargetEffect.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "render/PBufferWIN32.h"
#include "render/TextureKinds.h"

namespace {

// What the window shows: its colour channels (the window ignores alpha).
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // top row first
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

// The pbuffer the renderer draws into (left selected by the last frame drawn),
// or null while the drawing goes to the window.
Rend::PBufferWIN32* currentPBuffer(SnapPlayer& player) {
    auto* target = dynamic_cast<Rend::PBufferWIN32*>(player.getRenderTarget().get());
    return target && target->surface().isCurrent() ? target : nullptr;
}

// How the draw of one step at t uses the pictures that outlast a frame: the
// pbuffers and every texture that drawing writes (all but the textures of
// images). The walk visits the nodes that run at t in the order the draw
// pass does (the update and draw passes visit a node only while its span
// holds the time). The step builds on earlier steps when what it draws
// depends on what one of them left: a node whose drawing keeps state of its
// own (a scene's nodes move on as it is drawn), a texture read before this
// step wrote it (a blur's source, any texture another effect names), drawing
// into a pbuffer not cleared in this step, or a step that ends in another
// render target than it began with. Otherwise each such picture it draws is
// drawn whole from this step's own drawing, and of a run of such steps only
// the last needs drawing: the walk's signature (the nodes, which blurs write
// and the clear masks) tells where a run ends.
//
// This rests on a step's pixels depending on earlier steps only through what
// they leave in textures, pbuffers and scenes. The driver's immediate mode
// can make a long primitive's pixels depend on every vertex sent before it
// (RendererParticles.cpp tells how), which is why particle systems are drawn
// from arrays; effects still send their vertices one by one, and no frame of
// the sample depends on what was sent before them.
class PictureWalk {
public:
    PictureWalk(SnapPlayer& player, float t) : player_(player), t_(t) {
        remembered_ = player.getRenderTarget().get();
        // The frame begins with a clear of the target it draws into.
        if (currentPBuffer(player)) {
            current_ = remembered_;
            buildsOn_ = true; // the window keeps what earlier steps drew
        }
        start_ = current_;
    }

    void visit(const EFX::Node& node) {
        for (const Core::Ref<Core::Node>& c : node.getChildren()) {
            const auto* child = dynamic_cast<const EFX::Node*>(c.get());
            if (!child || !child->getInterval().contains(t_)) continue;
            signature_.push_back(reinterpret_cast<uintptr_t>(child));
            visitOne(*child);
            visit(*child);
        }
    }

    // Whether the step builds on earlier ones, once every node is visited.
    bool buildsOn() const { return buildsOn_ || current_ != start_; }
    const std::vector<uintptr_t>& signature() const { return signature_; }

private:
    struct Fresh {
        bool colour = false, depth = false;
    };

    void visitOne(const EFX::Node& node) {
        if (const auto* target = dynamic_cast<const EFX::RenderTargetEffect*>(&node)) {
            const int mask = target->getClearMask(t_);
            signature_.push_back(static_cast<uintptr_t>(mask));
            // Leaving a pbuffer copies it into its texture.
            if (current_ && fresh_[current_].colour) writtenPBuffers_.push_back(current_);
            current_ = nullptr;
            if (target->getTargetName() != "screen") {
                if (Rend::PBuffer* p = player_.findPBuffer(target->getTargetName()).get()) remembered_ = p;
                current_ = remembered_;
            }
            if (current_) {
                fresh_[current_].colour |= (mask & 1) != 0;
                fresh_[current_].depth |= (mask & 2) != 0;
            }
            return;
        }
        const Rend::Texture* source = nullptr;
        const Rend::Texture* destination = nullptr;
        bool writes = false;
        if (const auto* blur = dynamic_cast<const EFX::TextureBlurEffect*>(&node)) {
            source = blur->getSource().get(), destination = blur->getDestination().get();
            writes = blur->writesDestination(t_);
        } else if (const auto* pass = dynamic_cast<const EFX::SeparableGLSLEffect*>(&node)) {
            source = pass->getSource().get(), destination = pass->getDestination().get();
            writes = pass->writesDestination(t_);
        } else {
            if (dynamic_cast<const EFX::Sequence*>(&node)) return; // draws nothing
            if (node.drawingKeepsState()) buildsOn_ = true;
            // What any other effect reads it names in its parameters.
            for (const auto& entry : node.getVariables())
                if (const auto* name = dynamic_cast<const Core::StringVariable*>(entry.second.get()))
                    if (!name->getValue().empty() &&
                        keptFromBefore(Rend::TextureRegistry::instance().find(name->getValue()).get()))
                        buildsOn_ = true;
            if (current_ && !(fresh_[current_].colour && fresh_[current_].depth)) buildsOn_ = true;
            return;
        }
        // A blur: its passes draw with no depth test into the target's
        // lower left corner, the first from the source, and the destination
        // takes the last whole.
        signature_.push_back(writes ? 1 : 0);
        if (!writes) return;
        if (keptFromBefore(source) || (current_ && !fresh_[current_].colour)) buildsOn_ = true;
        writtenTextures_.push_back(destination);
    }

    // Whether a texture holds what an earlier step drew: one drawing writes
    // and this step has not written yet.
    bool keptFromBefore(const Rend::Texture* texture) const {
        if (!texture || dynamic_cast<const Rend::TextureImage*>(texture)) return false;
        if (const auto* p = dynamic_cast<const Rend::PBufferTexture*>(texture))
            return std::find(writtenPBuffers_.begin(), writtenPBuffers_.end(), p->getPBuffer().get()) ==
                   writtenPBuffers_.end();
        return std::find(writtenTextures_.begin(), writtenTextures_.end(), texture) == writtenTextures_.end();
    }

    SnapPlayer& player_;
    float t_;
    Rend::PBuffer* remembered_ = nullptr; // the pbuffer an unknown name selects
    Rend::PBuffer* current_ = nullptr;    // null while drawing into the window
    Rend::PBuffer* start_ = nullptr;
    std::map<const Rend::PBuffer*, Fresh> fresh_;
    std::vector<const Rend::PBuffer*> writtenPBuffers_;
    std::vector<const Rend::Texture*> writtenTextures_;
    std::vector<uintptr_t> signature_;
    bool buildsOn_ = false;
};

// The walk of the step at t: whether it builds on earlier steps, and its signature.
struct StepUse {
    bool buildsOn = false;
    std::vector<uintptr_t> signature;
};

StepUse stepUse(SnapPlayer& player, const EFX::Track* track, double t) {
    PictureWalk walk(player, static_cast<float>(t));
    if (track) walk.visit(*track);
    return {walk.buildsOn(), walk.signature()};
}

// The run loop's frame step, and how near a requested time must be to a step
// of that grid to be taken as that step.
constexpr double kFrameStep = 1.0 / 60.0;
constexpr double kOnGrid = 1e-7;

const char kSynopsis[] = "kxsnap [--size WxH] [--seed N] [--sheet FILE] [--every-step] CONTAINER OUTDIR T...";
const std::vector<kxtool::Option> kOptions = {
    {"--size", "WxH", "the window's size, each side 1 to 4096 (default 800x600)"},
    {"--seed", "N", "the random generator's seed, 0 to 4294967295 (default 1)"},
    {"--sheet", "FILE", "also writes the frames tiled at a quarter size, four per row, to FILE (default none)"},
    {"--every-step", nullptr, "draws every step, as the player does (the frames are the same bytes)"},
};

// The file of the frame at t in its folder: the milliseconds of t, rounded.
std::string frameFile(double t) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06ld.png", std::lround(t * 1000.0));
    return name;
}

// A time is a number of seconds whose milliseconds, rounded, fit the six
// digits of a frame's name: 0 to 999.999 s (so that stepping to it takes at
// most 60,000 steps, whatever the track's start and end). The bound is
// checked before the rounding, which could not hold larger numbers.
bool parseTime(const std::string& s, double& out) {
    return kxtool::parseDecimal(s, 0.0, 1000.0, out) && out * 1000.0 < 999999.5;
}

bool writePNG(const std::string& path, const Picture& p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.width);
    image.height = static_cast<png_uint_32>(p.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, p.rgb.data(), 0, nullptr) != 0;
}

// The colour of the window's back buffer, into `p` (its storage reused from
// frame to frame). A frame that ends inside a pbuffer leaves that pbuffer's
// context current: the window's is made current for the read and the
// pbuffer begun again afterwards.
void readBackBuffer(SnapPlayer& player, int width, int height, Picture& p, std::vector<unsigned char>& rows) {
    Rend::PBufferWIN32* target = currentPBuffer(player);
    if (target) target->end();
    p.width = width;
    p.height = height;
    rows.resize(static_cast<size_t>(width) * height * 3);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    p.rgb.resize(rows.size());
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::copy_n(&rows[(static_cast<size_t>(height) - 1 - y) * stride], stride, &p.rgb[y * stride]);
    if (target) target->begin();
}

// The contact sheet: each frame at a quarter of its width and height (4 x 4
// averages), four per row, on black, laid in as the frame is taken.
class ContactSheet {
public:
    ContactSheet(size_t frames, int width, int height)
        : tw_(std::max(1, width / 4)), th_(std::max(1, height / 4)) {
        const int columns = static_cast<int>(std::min<size_t>(4, frames));
        const size_t rows = (frames + 3) / 4;
        sheet_.width = tw_ * columns;
        sheet_.height = static_cast<int>(static_cast<size_t>(th_) * rows);
        sheet_.rgb.assign(static_cast<size_t>(sheet_.width) * sheet_.height * 3, 0);
    }

    void place(size_t i, const Picture& f) {
        const int ox = static_cast<int>(i % 4) * tw_;
        const size_t oy = (i / 4) * static_cast<size_t>(th_);
        for (int y = 0; y < th_; ++y)
            for (int x = 0; x < tw_; ++x)
                for (int c = 0; c < 3; ++c) {
                    int sum = 0, n = 0;
                    for (int dy = 0; dy < 4; ++dy)
                        for (int dx = 0; dx < 4; ++dx) {
                            const int sx = x * 4 + dx, sy = y * 4 + dy;
                            if (sx >= f.width || sy >= f.height) continue;
                            sum += f.rgb[(static_cast<size_t>(sy) * f.width + sx) * 3 + c];
                            ++n;
                        }
                    sheet_.rgb[((oy + y) * sheet_.width + ox + x) * 3 + c] =
                        static_cast<unsigned char>(n ? (sum + n / 2) / n : 0);
                }
    }

    const Picture& picture() const { return sheet_; }

private:
    int tw_, th_;
    Picture sheet_;
};

} // namespace

int main(int argc, char** argv) {
    Platform::keepFreedMemory();
    kxtool::CommandLine line("kxsnap", kSynopsis, kOptions);
    if (const int status = line.read(argc, argv); status != kxtool::CommandLine::kGoOn) return status;
    long width = 800, height = 600, seed = 1;
    bool everyStep = false;
    std::string sheetPath;
    for (const kxtool::Argument& a : line.arguments()) {
        if (a.is("--size")) {
            const size_t x = a.text.find('x');
            if (x == std::string::npos || !kxtool::parseDecimal(a.text.substr(0, x), 1L, 4096L, width) ||
                !kxtool::parseDecimal(a.text.substr(x + 1), 1L, 4096L, height))
                return line.refuse(a, "a size WxH, each side from 1 to 4096");
        } else if (a.is("--seed")) {
            if (!kxtool::parseDecimal(a.text, 0L, 4294967295L, seed))
                return line.refuse(a, "a whole number from 0 to 4294967295");
        } else if (a.is("--sheet")) {
            sheetPath = a.text;
        } else if (a.is("--every-step")) {
            everyStep = true;
        }
    }
    const std::vector<std::string> positional = line.operands();
    if (positional.size() < 1) return line.refuse("CONTAINER is missing");
    if (positional.size() < 2) return line.refuse("OUTDIR is missing");
    if (positional.size() < 3) return line.refuse("no time T given");
    const std::string container = positional[0], outDir = positional[1];
    std::vector<double> times;
    for (size_t i = 2; i < positional.size(); ++i) {
        double t = 0;
        if (!parseTime(positional[i], t))
            return line.refuse("time " + kxtool::shown(positional[i]) + " is not a number of seconds from 0 to 999.999");
        times.push_back(t);
    }
    // The times in increasing order, those given alike in the order given.
    std::vector<size_t> order(times.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return times[a] < times[b]; });
    // Times that name one file are one frame, the earliest's; they must lie
    // within 2e-7 s of each other (as two times taken as one step of the
    // grid do), or they would be different frames.
    for (size_t first = 0, n = 1; n < order.size(); ++n) {
        const double a = times[order[first]], b = times[order[n]];
        if (frameFile(a) != frameFile(b)) {
            first = n;
        } else if (b - a > 2 * kOnGrid) {
            return line.refuse("times " + kxtool::shown(positional[order[first] + 2]) + " and " +
                               kxtool::shown(positional[order[n] + 2]) + " would both be written to " +
                               frameFile(a).substr(1));
        }
    }
    if (const std::string why = kxtool::unwritableFolder(outDir); !why.empty())
        return line.refuse("cannot write frames into " + outDir + ": " + why);
    if (const std::string why = sheetPath.empty() ? "" : kxtool::unwritableFile(sheetPath); !why.empty())
        return line.refuse("cannot write the sheet " + sheetPath + ": " + why);

    StartUpOptions options;
    options.clockSeed = false;
    options.seed = static_cast<uint32_t>(seed);
    options.music = false;
    options.container = container;

    std::string caption, text;
    SnapPlayer* player = nullptr;
    std::unique_ptr<ContactSheet> sheet;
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
            if (!sheetPath.empty())
                sheet = std::make_unique<ContactSheet>(times.size(), static_cast<int>(width), static_cast<int>(height));
            // The track runs from where the player's clock starts, at a fixed
            // step, up to its end, with a step of its own at each requested
            // time off that grid. The clock starts where the music's seek to
            // the track's start puts it: at the start, or at 0 for a start
            // before it or not a number, whatever the start and the end are
            // (none of them makes the stepping endless or long).
            const EFX::Track* track = player->getTrack().get();
            const double from = track ? Music::wallClockStart(track->getInterval().getStart()) : 0.0;
            const double end = track ? track->getInterval().getEnd() : 0.0;
            const auto grid = [from](long k) { return from + static_cast<double>(k) * kFrameStep; };
            Picture frame;
            std::vector<unsigned char> rows;
            player->resetTimer();
            long k = 0;
            double takenAt = 0;       // the music time of the last frame taken
            bool takenOnGrid = false; // whether that was a step of the grid
            std::string takenName;
            for (size_t n = 0; n < order.size(); ++n) {
                const double t = times[order[n]];
                const std::string name = frameFile(t);
                // A time given twice, one taken as the grid step the last
                // frame was taken at, or one that names the last frame's
                // file, is that frame.
                const bool again = n > 0 && (t == times[order[n - 1]] || name == takenName ||
                                             (takenOnGrid && std::fabs(t - takenAt) <= kOnGrid));
                if (!again) {
                    for (;; ++k) {
                        const double g = grid(k);
                        if (g >= end || g > t - kOnGrid) break;
                        // The step before a requested frame is drawn too, so
                        // that the frame starts from the GL state the player's
                        // would; so is the last step of a run whose pictures
                        // later steps may show.
                        const bool last = g + kFrameStep > t - kOnGrid;
                        const StepUse use = stepUse(*player, track, g);
                        bool draw = everyStep || last || use.buildsOn;
                        if (!draw) {
                            const double next = grid(k + 1);
                            draw = next >= end || stepUse(*player, track, next).signature != use.signature;
                        }
                        player->step(g, draw);
                        if (draw) player->swapBuffers();
                    }
                    // A time that near a step of the grid is that step, taken
                    // at the step's own time, so that the steps after it are
                    // those of the grid alone.
                    takenOnGrid = std::fabs(grid(k) - t) <= kOnGrid;
                    takenAt = takenOnGrid ? grid(k++) : t;
                    if (takenAt > end)
                        std::fprintf(stderr, "kxsnap: %g s is past the end of the track (%g s)\n", t, end);
                    player->step(takenAt, true);
                    readBackBuffer(*player, static_cast<int>(width), static_cast<int>(height), frame, rows);
                    player->swapBuffers();
                }
                // The file is named by the time as given.
                if (!again || takenName != name) {
                    if (!writePNG(outDir + name, frame)) {
                        std::fprintf(stderr, "kxsnap: cannot write %s%s\n", outDir.c_str(), name.c_str());
                        written = false;
                        return;
                    }
                    takenName = name;
                }
                if (sheet) sheet->place(order[n], frame);
            }
            player->closeWindow();
        },
        caption, text);
    if (!ok) {
        // The player's line, as its message box writes it.
        Platform::writeMessageLine(caption, text);
        std::exit(1);
    }
    delete player;
    if (!written) return 1;
    if (sheet && !writePNG(sheetPath, sheet->picture())) {
        std::fprintf(stderr, "kxsnap: cannot write %s\n", sheetPath.c_str());
        return 1;
    }
    return 0;
}
