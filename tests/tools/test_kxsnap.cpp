// kxsnap: frames of a container at given times, through the player's start-up.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "scratch_dir.h"
#include "tools/run_tool.h"
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Player/Player.h"
#include "core/KXCFormat.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "core/TimeFunctions.h"
#include "effects/BlurEffects.h"
#include "effects/ImageEffect.h"
#include "effects/Registration.h"
#include "effects/RenderTargetEffect.h"
#include "effects/SceneEffect.h"
#include "effects/TrackResource.h"
#include "effect_content.h"
#include "particle_content.h"
#include "render/GLSLResource.h"
#include "render/Registration.h"
#include "render_content.h"
#include "scene/Camera.h"
#include "scene/ParticleEmitters.h"
#include "scene/Particles.h"
#include "scene/Registration.h"
#include "scene/Scene.h"

namespace {

using kxtest::run;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Png {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

Png readPng(const std::string& path) {
    Png p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGBA;
    p.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) return Png();
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    return p;
}

const std::string kTool = KXSNAP_TOOL;

using Core::Ref;

std::string frameName(int ms) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06d.png", ms);
    return name;
}

// Writes a container holding the scene library (every scene registered now)
// when `scenes` is set, the renderer content of the sample when `sampleContent`
// is, and a track over [start, seconds] with `effects` as its children, in
// that order, each over the span it has; `first` come before all of them.
void writeTrack(const std::string& path, const std::vector<Ref<EFX::Node>>& effects, float seconds, bool scenes,
                bool sampleContent, float start = 0, const std::vector<Ref<Core::Resource>>& first = {}) {
    Core::KXCFormat kxc;
    for (const Ref<Core::Resource>& r : first) kxc.add(r);
    if (sampleContent) mkdemo::addRenderContent(kxc);
    if (scenes) kxc.add(Ref<Core::Resource>(new SG::SceneResource));
    Ref<EFX::Track> track(new EFX::Track);
    track->setName("test");
    track->setInterval(EFX::TimeInterval(start, seconds));
    for (const Ref<EFX::Node>& e : effects) track->addChild(e);
    Ref<EFX::TrackResource> r(new EFX::TrackResource);
    r->setTrack(track);
    kxc.add(Ref<Core::Resource>(r));
    std::ofstream os(path, std::ios::binary);
    kxc.write(os);
    ASSERT_TRUE(os.good()) << path;
}

// The same with one effect over the whole track.
void writeContainer(const std::string& path, const Ref<EFX::Node>& effect, float seconds, bool scenes,
                    bool sampleContent) {
    effect->setInterval(EFX::TimeInterval(0, seconds));
    writeTrack(path, {effect}, seconds, scenes, sampleContent);
}

template <class V, class... A>
void set(EFX::Node& n, const char* name, A... a) {
    Core::dynamicRef<V>(n.Core::VariableMap::find(name))->setValue(a...);
}

// An image of `texture` over the whole overlay, opaque.
Ref<EFX::ImageEffect> fullScreen(const std::string& name, const std::string& texture) {
    Ref<EFX::ImageEffect> e(new EFX::ImageEffect);
    e->setName(name);
    set<Core::StringVariable>(*e, "Texture", texture);
    set<Core::IntegerVariable>(*e, "Width", 640);
    set<Core::IntegerVariable>(*e, "Height", 480);
    set<Core::IntegerVariable>(*e, "DrawMode", 0);
    set<Core::Vector2Variable>(*e, "Position", 320.0f, 240.0f);
    return e;
}

void registerClasses() {
    Core::registerCreators();
    Math::registerCreators();
    SG::registerCreators();
    EFX::registerCreators();
    Rend::registerCreators();
}

// Green particles at 50 pixels a unit: scene "drops" has an orthographic
// camera 16 x 12 units across at (0, 0, 10) looking down -z, and an emitter
// at the origin sending 600 particles a second (size 0.04, never fading or
// growing, life 2 s). The sphere emitter sends them straight outwards at 3
// units a second; the bubble emitter along +x at 0.05 units a step, gaining
// 0.05 units a step every second. Their system hangs under a switch, which
// never draws its children, when `hidden`.
enum class Emitter { sphere, bubble };

std::string particleContainer(const std::string& dir, bool hidden, Emitter kind = Emitter::sphere) {
    registerClasses();
    SG::SceneRegistry::destroy();
    Ref<SG::Group> root(new SG::Group);
    root->setName("root");
    Ref<SG::OrthographicCamera> camera(new SG::OrthographicCamera);
    camera->setName("camera");
    camera->setSize(16, 12, 64);
    camera->setPosition({0, 0, 10});
    root->addChild(camera);
    Ref<SG::ParticleEmitter> emitter(kind == Emitter::sphere ? static_cast<SG::ParticleEmitter*>(new SG::SphereEmitter)
                                                             : new SG::BubbleEmitter);
    emitter->setName("source");
    SG::ParticleEmitterProps& p = emitter->props();
    p.rate = 600;
    p.lifeBase = 2;
    p.sizeBase = 0.04f, p.sizeRate = 0;
    p.speedBase = 3;
    p.energyFade = 0;
    p.colourBase = {0, 1, 0, 1};
    if (kind == Emitter::bubble) {
        p.direction = {0.05f, 0, 0};
        p.spread = 0;
    }
    root->addChild(emitter);
    Ref<SG::Particles> system(new SG::Particles);
    system->setName("drops");
    system->setLit(false);
    system->addEmitter(emitter);
    if (hidden) {
        Ref<SG::Switch> sw(new SG::Switch);
        sw->setName("hide");
        sw->addChild(system);
        root->addChild(sw);
    } else {
        root->addChild(system);
    }
    Ref<SG::Scene> scene(new SG::Scene);
    scene->setName("drops");
    scene->setRoot(root);
    scene->addTrackEntry(camera, 0);
    SG::SceneRegistry::instance().add(scene);
    Ref<EFX::SceneEffect> effect(new EFX::SceneEffect);
    effect->setName("drops");
    Core::dynamicRef<Core::StringVariable>(effect->Core::VariableMap::find("Scene"))->setValue("drops");
    effect->init();
    const std::string path =
        dir + (hidden ? "/hidden.kxc" : kind == Emitter::bubble ? "/bubbles.kxc" : "/shown.kxc");
    writeContainer(path, effect, 2, true, false);
    SG::SceneRegistry::destroy();
    return path;
}

// A blur of `source` into `destination` of that radius.
template <class Blur>
Ref<Blur> blurEffect(const std::string& name, const std::string& source, const std::string& destination, int radius) {
    Ref<Blur> blur(new Blur);
    blur->setName(name);
    set<Core::StringVariable>(*blur, "Source", source);
    set<Core::StringVariable>(*blur, "Destination", destination);
    set<Core::IntegerVariable>(*blur, "Radius", radius);
    return blur;
}

// Picture feedback on the card: a box blur seeds "blur.box" from the opaque
// gradient for the first half second, a spiral blur of one pass turns and
// grows "blur.box" into itself all along, and the texture fills the screen.
// Each frame's picture is the one before it, turned by 6 degrees and grown
// by a pixel on every side once more.
std::string feedbackContainer(const std::string& dir) {
    registerClasses();
    Ref<EFX::BoxBlurEffect> seed = blurEffect<EFX::BoxBlurEffect>("seed", "sample.jpg", "blur.box", 2);
    seed->setInterval(EFX::TimeInterval(0, 0.5f));
    Ref<EFX::SpiralBlurEffect> loop = blurEffect<EFX::SpiralBlurEffect>("loop", "blur.box", "blur.box", 1);
    set<Core::FloatVariable>(*loop, "Twist", 6.0f);
    loop->setInterval(EFX::TimeInterval(0, 4));
    Ref<EFX::ImageEffect> show = fullScreen("show", "blur.box");
    show->setInterval(EFX::TimeInterval(0, 4));
    const std::string path = dir + "/feedback.kxc";
    writeTrack(path, {seed, loop, show}, 4, false, true);
    return path;
}

// The checker, 300 x 60 in the middle of the overlay, turning a full turn a
// second.
Ref<EFX::ImageEffect> turningChecker() {
    Ref<EFX::ImageEffect> turning(new EFX::ImageEffect);
    turning->setName("turning");
    set<Core::StringVariable>(*turning, "Texture", std::string("sample.png"));
    set<Core::IntegerVariable>(*turning, "Width", 300);
    set<Core::IntegerVariable>(*turning, "Height", 60);
    set<Core::Vector2Variable>(*turning, "Position", 320.0f, 240.0f);
    Ref<Math::SawToothFunction> saw(new Math::SawToothFunction);
    saw->min = 0, saw->max = 360, saw->frequency = 1;
    Core::dynamicRef<Core::FloatVariable>(turning->Core::VariableMap::find("Angle"))->setFunction(saw);
    return turning;
}

// A pbuffer never cleared: the checker, turning a full turn a second, is
// drawn into "offscreen" over what the frames before left there, every frame
// of [0, drawnUntil], and the pbuffer fills the screen over [shownFrom, 4].
std::string trailContainer(const std::string& dir, float drawnUntil = 4, float shownFrom = 0) {
    registerClasses();
    Ref<EFX::RenderTargetEffect> into(new EFX::RenderTargetEffect);
    into->setName("into the pbuffer");
    set<Core::StringVariable>(*into, "RenderTarget", std::string("offscreen"));
    set<Core::IntegerVariable>(*into, "ClearMask", 0);
    Ref<EFX::ImageEffect> turning = turningChecker();
    Ref<EFX::RenderTargetEffect> back(new EFX::RenderTargetEffect);
    back->setName("back");
    set<Core::IntegerVariable>(*back, "ClearMask", 0);
    Ref<EFX::ImageEffect> show = fullScreen("show", "offscreen");
    for (EFX::Node* e : {static_cast<EFX::Node*>(into.get()), static_cast<EFX::Node*>(turning.get()),
                         static_cast<EFX::Node*>(back.get())})
        e->setInterval(EFX::TimeInterval(0, drawnUntil));
    show->setInterval(EFX::TimeInterval(shownFrom, 4));
    const std::string path = dir + (shownFrom > 0 ? "/trail-shown-later.kxc" : "/trail.kxc");
    writeTrack(path, {into, turning, back, show}, 4, false, true);
    return path;
}

// A render target effect: into `target` ("screen" for the window), clearing
// what `mask` says.
Ref<EFX::RenderTargetEffect> renderTarget(const std::string& name, const std::string& target, int mask) {
    Ref<EFX::RenderTargetEffect> e(new EFX::RenderTargetEffect);
    e->setName(name);
    set<Core::StringVariable>(*e, "RenderTarget", target);
    set<Core::IntegerVariable>(*e, "ClearMask", mask);
    return e;
}

// A blur into a pbuffer never cleared: over [0, 1.9] a radial blur of one
// pass draws the checker (its alpha ramps from 1 down) blended over what the
// passes before left in the corner of "offscreen", and "blur.radial" takes
// that corner, which thus holds something of every earlier step; the texture
// fills the screen over [2, 4].
std::string blurIntoPBufferContainer(const std::string& dir) {
    registerClasses();
    const std::vector<Ref<EFX::Node>> drawn = {
        renderTarget("into the pbuffer", "offscreen", 0),
        blurEffect<EFX::RadialBlurEffect>("blur", "sample.png", "blur.radial", 1), renderTarget("back", "screen", 0)};
    for (const Ref<EFX::Node>& e : drawn) e->setInterval(EFX::TimeInterval(0, 1.9f));
    Ref<EFX::ImageEffect> show = fullScreen("show", "blur.radial");
    show->setInterval(EFX::TimeInterval(2, 4));
    std::vector<Ref<EFX::Node>> effects = drawn;
    effects.push_back(show);
    const std::string path = dir + "/blur-into-pbuffer.kxc";
    writeTrack(path, effects, 4, false, true);
    return path;
}

// A window never cleared: each frame draws the turning checker into the
// window without clearing it, then ends inside "offscreen" (cleared). So
// every frame but the first begins inside the pbuffer, its opening clear
// clears the pbuffer instead of the window, and the window keeps the
// checker of every step before: a step that began in the window, or did not
// end in the pbuffer, would clear it.
std::string endsInPBufferContainer(const std::string& dir) {
    registerClasses();
    const std::vector<Ref<EFX::Node>> effects = {renderTarget("to the window", "screen", 0), turningChecker(),
                                                 renderTarget("into the pbuffer", "offscreen", 3)};
    for (const Ref<EFX::Node>& e : effects) e->setInterval(EFX::TimeInterval(0, 4));
    const std::string path = dir + "/ends-in-pbuffer.kxc";
    writeTrack(path, effects, 4, false, true);
    return path;
}

// Forty pictures drawn afresh for a second, which kxsnap leaves out but the
// player draws, then the sample's particle systems (some thousands of soft
// sparks added with blending) through a perspective camera until 2.5 s. The
// driver's pictures of a long primitive must not depend on the vertices
// drawn before it.
std::string sparksAfterPicturesContainer(const std::string& dir) {
    registerClasses();
    {
        Core::KXCFormat content;
        mkdemo::addRenderContent(content);  // the sparks' render states, found by name
    }
    SG::SceneRegistry::destroy();
    Ref<SG::Group> root(new SG::Group);
    root->setName("root");
    Ref<SG::PerspectiveCamera> camera(new SG::PerspectiveCamera);
    camera->setName("camera");
    camera->setPosition({3.8f, 2.95f, 9.3f});
    camera->setRotation({-0.28f, -0.095f, 0});
    camera->setFieldOfView(54);
    root->addChild(camera);
    mkdemo::addParticleNodes(*root);
    Ref<SG::Scene> scene(new SG::Scene);
    scene->setName("sparks");
    scene->setRoot(root);
    scene->addTrackEntry(camera, 0);
    SG::SceneRegistry::instance().add(scene);
    std::vector<Ref<EFX::Node>> effects;
    for (int i = 0; i < 40; ++i) {
        Ref<EFX::ImageEffect> e = fullScreen("picture " + std::to_string(i), "sample.png");
        set<Core::IntegerVariable>(*e, "Width", 64);
        set<Core::IntegerVariable>(*e, "Height", 64);
        set<Core::Vector2Variable>(*e, "Position", 40.0f + 14 * i, 100.0f + 7 * i);
        e->setInterval(EFX::TimeInterval(0, 1));
        effects.push_back(e);
    }
    Ref<EFX::SceneEffect> sparks(new EFX::SceneEffect);
    sparks->setName("sparks");
    set<Core::StringVariable>(*sparks, "Scene", std::string("sparks"));
    sparks->setInterval(EFX::TimeInterval(1, 2.5f));
    sparks->init();
    effects.push_back(sparks);
    const std::string path = dir + "/sparks.kxc";
    writeTrack(path, effects, 2.5f, true, true);
    SG::SceneRegistry::destroy();
    return path;
}

// The sample's background alone: its gradient over the whole overlay, opaque,
// drawn as the sample draws it behind its parts.
std::string backgroundContainer(const std::string& dir) {
    registerClasses();
    const std::string path = dir + "/background.kxc";
    writeContainer(path, mkdemo::fullScreenPicture("background", "sample.jpg", 0, 2), 2, false, true);
    return path;
}

// Pixels counted in a frame.
struct Coverage {
    size_t lit = 0;        // particle green: green above 128, red and blue below 64
    double farthest = 0;   // the largest distance of a lit pixel's centre from the frame's
    size_t white = 0;      // pure white
    // Neither the background (no channel more than 24 from it) nor black
    // (every channel 24 or less), in the left and the right half.
    size_t drawnLeft = 0, drawnRight = 0;
};

Coverage measure(const Png& p, const Png* background = nullptr) {
    Coverage c;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * p.width + x) * 4;
            const int r = p.rgba[i], g = p.rgba[i + 1], b = p.rgba[i + 2];
            if (g > 128 && r < 64 && b < 64) {
                ++c.lit;
                c.farthest = std::max(c.farthest, std::hypot(x + 0.5 - p.width / 2.0, y + 0.5 - p.height / 2.0));
            }
            if (r == 255 && g == 255 && b == 255) ++c.white;
            if (!background || std::max({r, g, b}) <= 24) continue;
            const unsigned char* q = &background->rgba[i];
            if (std::max({std::abs(r - q[0]), std::abs(g - q[1]), std::abs(b - q[2])}) <= 24) continue;
            ++(x < p.width / 2 ? c.drawnLeft : c.drawnRight);
        }
    return c;
}

// The mean change, over the three colour channels, from each pixel to the
// next one down (a row step) or to the right (a column step), over rows or
// columns [from, to) of the other direction.
double rowStep(const Png& p, int y, int from, int to) {
    double sum = 0;
    for (int x = from; x < to; ++x)
        for (int c = 0; c < 3; ++c) {
            const size_t i = (static_cast<size_t>(y) * p.width + x) * 4 + c;
            sum += std::abs(p.rgba[i] - p.rgba[i + static_cast<size_t>(p.width) * 4]);
        }
    return sum / (3.0 * (to - from));
}
double columnStep(const Png& p, int x, int from, int to) {
    double sum = 0;
    for (int y = from; y < to; ++y)
        for (int c = 0; c < 3; ++c) {
            const size_t i = (static_cast<size_t>(y) * p.width + x) * 4 + c;
            sum += std::abs(p.rgba[i] - p.rgba[i + 4]);
        }
    return sum / (3.0 * (to - from));
}

double meanLevel(const Png& p) {
    double sum = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4) sum += p.rgba[i] + p.rgba[i + 1] + p.rgba[i + 2];
    return sum / (3.0 * static_cast<double>(p.rgba.size() / 4));
}

// The share of pixels in which two frames of one size differ.
double changedShare(const Png& a, const Png& b) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.rgba.size(); i += 4)
        n += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2] ? 1 : 0;
    return static_cast<double>(n) / static_cast<double>(a.rgba.size() / 4);
}

// The mean change of a colour channel from one frame to another of its size.
double meanChange(const Png& a, const Png& b) {
    double sum = 0;
    for (size_t i = 0; i + 2 < a.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c) sum += std::abs(a.rgba[i + c] - b.rgba[i + c]);
    return sum / (3.0 * static_cast<double>(a.rgba.size() / 4));
}

// How many of the steps from one pixel to the next along row y, over columns
// [from, to), change their largest channel by at least `low` and less than
// `high` levels.
int stepsBetween(const Png& p, int y, int from, int to, int low, int high) {
    int n = 0;
    for (int x = from + 1; x < to; ++x) {
        const unsigned char *q = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4], *l = q - 4;
        const int step = std::max({std::abs(q[0] - l[0]), std::abs(q[1] - l[1]), std::abs(q[2] - l[2])});
        n += step >= low && step < high ? 1 : 0;
    }
    return n;
}

// Whether the pixel at (x, y) is drawn over the background: a channel more
// than 24 from it.
bool drawnOver(const Png& p, const Png& background, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * p.width + x) * 4;
    const unsigned char *q = &p.rgba[i], *b = &background.rgba[i];
    return std::max({std::abs(q[0] - b[0]), std::abs(q[1] - b[1]), std::abs(q[2] - b[2])}) > 24;
}

// Of the pixels drawn over the background, the one farthest from (x0, y0)
// (its centre; {-1, -1} when none is), and the largest distance of one from
// the segment between the two.
struct Reach {
    int x = -1, y = -1;
    double offChord = 0;
};

Reach reach(const Png& p, const Png& background, double x0, double y0) {
    Reach r;
    double farthest = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (!drawnOver(p, background, x, y)) continue;
            const double d = std::hypot(x + 0.5 - x0, y + 0.5 - y0);
            if (d > farthest) farthest = d, r.x = x, r.y = y;
        }
    if (r.x < 0) return r;
    const double cx = r.x + 0.5 - x0, cy = r.y + 0.5 - y0, length2 = cx * cx + cy * cy;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (!drawnOver(p, background, x, y)) continue;
            const double px = x + 0.5 - x0, py = y + 0.5 - y0;
            const double along = length2 > 0 ? std::clamp((px * cx + py * cy) / length2, 0.0, 1.0) : 0.0;
            r.offChord = std::max(r.offChord, std::hypot(px - along * cx, py - along * cy));
        }
    return r;
}

// The mean over the square of side 2 * half centred on (cx, cy) of each
// pixel's smallest channel: how much white a picture holds.
double meanSmallestChannel(const Png& p, int cx, int cy, int half) {
    double sum = 0;
    for (int y = cy - half; y < cy + half; ++y)
        for (int x = cx - half; x < cx + half; ++x) {
            const unsigned char* q = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
            sum += std::min({q[0], q[1], q[2]});
        }
    return sum / (4.0 * half * half);
}

// Pure white pixels among columns [0, columns).
size_t whiteAtLeft(const Png& p, int columns) {
    size_t n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < columns; ++x) {
            const unsigned char* q = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
            n += q[0] == 255 && q[1] == 255 && q[2] == 255 ? 1 : 0;
        }
    return n;
}

// A rectangle of the 640 x 480 overlay, [x0, x1) x [y0, y1), y down.
struct OverlayBox {
    double x0, y0, x1, y1;
};

// The pixels of a frame that lie in an overlay rectangle.
template <class F>
void forEachIn(const Png& p, const OverlayBox& box, F f) {
    const double sx = p.width / 640.0, sy = p.height / 480.0;
    for (int y = static_cast<int>(std::ceil(box.y0 * sy)); y < box.y1 * sy && y < p.height; ++y)
        for (int x = static_cast<int>(std::ceil(box.x0 * sx)); x < box.x1 * sx && x < p.width; ++x)
            f(x, y, &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4]);
}

double luminance(const unsigned char* q) { return 0.2126 * q[0] + 0.7152 * q[1] + 0.0722 * q[2]; }

// The sample's captions: capitals 44 units tall, pale yellow (1, 0.95, 0.7),
// in a dark band. A pixel of their colour, within a few levels.
bool captionColoured(const unsigned char* q) {
    return q[0] >= 235 && q[1] >= 222 && q[2] >= 160 && q[2] <= 200;
}

// A caption line's pixels in a box: how many are of its colour, the middle
// of the rectangle around them (in pixels) and their mean luminance.
struct CaptionInk {
    size_t count = 0;
    double x = 0, y = 0, luminance = 0;
};

CaptionInk captionInk(const Png& p, const OverlayBox& box) {
    CaptionInk ink;
    int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
    forEachIn(p, box, [&](int x, int y, const unsigned char* q) {
        if (!captionColoured(q)) return;
        ++ink.count;
        ink.luminance += luminance(q);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    });
    if (!ink.count) return ink;
    ink.x = (x0 + x1 + 1) / 2.0, ink.y = (y0 + y1 + 1) / 2.0, ink.luminance /= ink.count;
    return ink;
}

// The mean and the largest luminance over boxes of the overlay.
struct Lightness {
    double mean = 0, most = 0;
};

Lightness lightness(const Png& p, std::initializer_list<OverlayBox> boxes) {
    Lightness l;
    size_t n = 0;
    for (const OverlayBox& box : boxes)
        forEachIn(p, box, [&](int, int, const unsigned char* q) {
            l.mean += luminance(q);
            l.most = std::max(l.most, luminance(q));
            ++n;
        });
    if (n) l.mean /= n;
    return l;
}

// The frame of step k of 1/60 s, at k / 60 s.
std::string stepFrameName(int k) { return frameName(static_cast<int>(std::lround(k * 1000 / 60.0))); }

// "S.mmm" for a time in milliseconds.
std::string seconds(int ms) {
    char t[32];
    std::snprintf(t, sizeof t, "%d.%03d", ms / 1000, ms % 1000);
    return t;
}

} // namespace

TEST(Kxsnap, FramesAndSheetAreTheSameBytesForTheSameSeed) {
    const kxtest::ScratchDir da("kxsnap-a"), db("kxsnap-b");
    const std::string a = da.path(), b = db.path();
    int status = 0;
    std::string out = run(kTool + " --sheet " + a + "/sheet.png " SAMPLE " " + a + " 0.5 3 7.25 12.5 16", &status);
    ASSERT_EQ(status, 0) << out;
    out = run(kTool + " --seed 1 " SAMPLE " " + b + " 16 0.5 3 7.25 12.5", &status);
    ASSERT_EQ(status, 0) << out;
    for (const char* f : {"frame-000500.png", "frame-003000.png", "frame-007250.png", "frame-012500.png",
                          "frame-016000.png"}) {
        SCOPED_TRACE(f);
        Png p = readPng(a + "/" + f);
        EXPECT_EQ(p.width, 800);
        EXPECT_EQ(p.height, 600);
        EXPECT_EQ(readAll(a + "/" + f), readAll(b + "/" + f));
    }
    // Five frames at a quarter of each side, four per row.
    Png sheet = readPng(a + "/sheet.png");
    EXPECT_EQ(sheet.width, 800);
    EXPECT_EQ(sheet.height, 300);
}

TEST(Kxsnap, SizeOption) {
    const kxtest::ScratchDir scratch("kxsnap-size");
    const std::string d = scratch.path();
    int status = 0;
    std::string out = run(kTool + " --size 320x200 " SAMPLE " " + d + " 1", &status);
    ASSERT_EQ(status, 0) << out;
    Png p = readPng(d + "/frame-001000.png");
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 200);
}

TEST(Kxsnap, StatusOneWithThePlayersMessageAndTwoOnUsage) {
    const kxtest::ScratchDir scratch("kxsnap-errors");
    const std::string d = scratch.path();
    int status = 0;
    std::string out = run(kTool + " " + d + "/absent.kxc " + d + " 1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("std::runtime_error: Unable to open KXC file"), std::string::npos) << out;
    {
        std::ofstream(d + "/junk.kxc") << "not a container";
    }
    run(kTool + " " + d + "/junk.kxc " + d + " 1", &status);
    EXPECT_EQ(status, 1);
    for (const std::string& args : {std::string(), std::string(SAMPLE " ") + d, std::string(SAMPLE " ") + d + " x",
                                    std::string(SAMPLE " ") + d + " -1", "--size 10 " SAMPLE " " + d + " 1",
                                    "--seed q " SAMPLE " " + d + " 1", "--bogus " SAMPLE " " + d + " 1",
                                    // A number is the whole argument: a blank on either side is refused alike.
                                    std::string(SAMPLE " ") + d + " ' 1'", std::string(SAMPLE " ") + d + " '1 '",
                                    "--seed ' 1' " SAMPLE " " + d + " 1", "--seed '1 ' " SAMPLE " " + d + " 1",
                                    "--size ' 64x64' " SAMPLE " " + d + " 1", "--size '64x 64' " SAMPLE " " + d + " 1",
                                    "--size '64 x64' " SAMPLE " " + d + " 1"}) {
        run(kTool + " " + args, &status);
        EXPECT_EQ(status, 2) << args;
    }

    // A time refused is told on one line, before anything is drawn: one that
    // is no number, or whose milliseconds take more than six digits (the
    // rounding of the largest ones would overflow).
    run("mkdir -p '" + d + "/frames'", &status);
    for (const std::string t : {"1e16", "1e300", "1e308", "1000", "999.9995", "-1", "nan", "inf", "x"}) {
        const std::string out = run(kTool + " " SAMPLE " " + d + "/frames 1 " + t, &status);
        EXPECT_EQ(status, 2) << t;
        EXPECT_EQ(out, "kxsnap: time \"" + t + "\" is not a number of seconds from 0 to 999.999\n");
    }
    EXPECT_TRUE(std::filesystem::is_empty(d + "/frames"));
    // The largest time named by six digits is taken.
    {
        const std::string out =
            run(kTool + " --size 16x16 " + backgroundContainer(d) + " " + d + "/frames 999.9994", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(readPng(d + "/frames" + frameName(999999)).width, 16);
    }

    // A program text that is malformed stops kxsnap as it stops the player:
    // status 1 and the player's one line, which names the program.
    registerClasses();
    const struct {
        const char* name;
        const char* text;
        const char* line;
    } programs[] = {
        {"bad.glsl", "#fragmentprogram\nvoid main() {}\n#vertexprogram\nvoid main() {}\n",
         "std::runtime_error: Malformed GLSL shader. program \"bad.glsl\", Fragment Shader before Vertex Shader.\n"},
        {"two\nlines.glsl", "#vertexprogram( base.glsl)\n#fragmentprogram\nvoid main() {}\n",
         "std::runtime_error: Malformed GLSL shader. program \"two\\nlines.glsl\", Vertex Shader program base.glsl not "
         "found.\n"},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        Ref<Rend::GLSLResource> glsl(new Rend::GLSLResource);
        glsl->setName(p.name);
        glsl->setData(p.text, static_cast<uint32_t>(std::strlen(p.text)));
        const std::string container = d + "/glsl.kxc";
        writeTrack(container, {}, 1, false, false, 0, {glsl});
        ASSERT_FALSE(HasFatalFailure());
        const std::string out = run(kTool + " --size 16x16 " + container + " " + d + " 0.5", &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, p.line);
    }
}

// Every second of the sample shows a picture across the screen, also when
// the driver has no subtractive blending (the draw modes then draw opaque).
TEST(Kxsnap, TheSampleHasNoBlackFrames) {
    for (const std::string env : {"", "MESA_EXTENSION_OVERRIDE=-GL_EXT_blend_subtract "}) {
        SCOPED_TRACE(env);
        const kxtest::ScratchDir scratch(env.empty() ? "kxsnap-sample" : "kxsnap-sample-opaque");
        const std::string d = scratch.path();
        std::string times;
        for (int i = 0; i < 20; ++i) times += " " + std::to_string(i) + ".5";
        int status = 0;
        std::string out = run("env " + env + kTool + " " SAMPLE " " + d + times, &status);
        // Mesa 22 cannot switch subtractive blending off; asked to, it reports
        // fewer extensions, required ones among them.
        if (!env.empty() && status == 1 && out.find("You are missing some OpenGL extensions") != std::string::npos) {
            std::printf("skipped the opaque run: the driver drops required extensions under the override\n");
            continue;
        }
        ASSERT_EQ(status, 0) << out;
        for (int i = 0; i < 20; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%06d.png", i * 1000 + 500);
            Png p = readPng(d + name);
            ASSERT_EQ(p.width, 800) << name;
            size_t dark = 0;
            for (size_t px = 0; px < p.rgba.size(); px += 4)
                dark += p.rgba[px] < 16 && p.rgba[px + 1] < 16 && p.rgba[px + 2] < 16 ? 1 : 0;
            EXPECT_LT(dark, p.rgba.size() / 4 / 10) << name << ": " << dark << " black pixels";
        }
    }
}

// A particle system on the frame time: in a frame at 1 s its particles have
// flown out as far as one second at their speed takes them, as in the player,
// which steps them every frame. Hidden, none shows. Frames at times on the
// 1/60 s grid do not depend on the other times asked for.
TEST(Kxsnap, ParticlesMoveOnTheFrameTimeAndHideWithTheirSystem) {
    const kxtest::ScratchDir scratch("kxsnap-particles");
    const std::string& d = scratch.path();
    ASSERT_FALSE(d.empty());
    const std::string shown = particleContainer(d, false), hidden = particleContainer(d, true);
    ASSERT_FALSE(HasFatalFailure());
    int status = 0;
    for (const char* sub : {"/a", "/b", "/c", "/h"}) run("mkdir -p '" + d + sub + "'", &status);
    std::string out = run(kTool + " " + shown + " " + d + "/a 0.5 1", &status);
    ASSERT_EQ(status, 0) << out;
    out = run(kTool + " " + shown + " " + d + "/b 0.5 1", &status);
    ASSERT_EQ(status, 0) << out;
    out = run(kTool + " " + shown + " " + d + "/c 1", &status);
    ASSERT_EQ(status, 0) << out;
    out = run(kTool + " " + hidden + " " + d + "/h 1", &status);
    ASSERT_EQ(status, 0) << out;

    for (int ms : {500, 1000}) EXPECT_EQ(readAll(d + "/a" + frameName(ms)), readAll(d + "/b" + frameName(ms))) << ms;
    EXPECT_EQ(readAll(d + "/a" + frameName(1000)), readAll(d + "/c" + frameName(1000)));

    // The oldest particles, emitted a step or two after the start, have moved
    // 3 x (58 or 59)/60 units from their birth 0.04 out, and a quad reaches
    // 0.04 further: about 3.0 units, 150 pixels, for those moving across the
    // view (hundreds of them point every way). At half a second, half that.
    for (int ms : {500, 1000}) {
        SCOPED_TRACE(ms);
        Png frame = readPng(d + "/a" + frameName(ms));
        ASSERT_EQ(frame.width, 800);
        ASSERT_EQ(frame.height, 600);
        const Coverage c = measure(frame);
        const double reach = (0.08 + 3.0 * (ms / 1000.0 - 1.0 / 60)) * 50;
        EXPECT_GT(c.lit, 1000u);
        EXPECT_GT(c.farthest, reach * 0.9);
        EXPECT_LT(c.farthest, reach * 1.02 + 2);
    }
    Png none = readPng(d + "/h" + frameName(1000));
    ASSERT_EQ(none.width, 800);
    EXPECT_EQ(measure(none).lit, 0u);
}

// The whole sample in one run (it steps from the start), against its
// background drawn alone. Every second shows something besides the
// background: not it alone, not a blank screen, and in every part something
// moves. In the scene part its models fill a good part of both halves of the
// frame, and its particles do not wash it out nor pile up into a white block
// at the left edge. Full-screen pictures run on to the screen's edges, the
// blurs' results show their picture plainly, the scene's light changes
// smoothly from frame to frame and the tentacle bends, its tip following its
// effector's sweep smoothly. The tunnel's wall shows no seam, and the outro's
// panel turns and twists on without a jump. The title and the closing lines
// stand out in their dark bands.
TEST(Kxsnap, EverySecondOfTheSampleShowsMoreThanItsBackground) {
    const kxtest::ScratchDir scratch("kxsnap-sample");
    const std::string& d = scratch.path();
    ASSERT_FALSE(d.empty());
    int status = 0;
    std::string out = run(kTool + " " + backgroundContainer(d) + " " + d + " 1", &status);
    ASSERT_EQ(status, 0) << out;
    const Png background = readPng(d + frameName(1000));
    ASSERT_EQ(background.width, 800);

    // The sample's parts, in seconds.
    const struct Part {
        double from, to;
        const char* what;
    } parts[] = {{0, 4, "title"},
                 {4, 7, "pbuffer"},
                 {7, 10, "box, radial and spiral blurs"},
                 {10, 16, "draw modes"},
                 {16, 22, "scene"},
                 {22, 23.5, "GLSL blur"},
                 {23.5, 25, "glow"},
                 {25, 26.5, "displacement"},
                 {26.5, 28, "tone mapping"},
                 {28, 28 + 10 / 7.0, "diffusion"},
                 {28 + 10 / 7.0, 28 + 20 / 7.0, "creation rays"},
                 {28 + 20 / 7.0, 28 + 30 / 7.0, "creation quads"},
                 {28 + 30 / 7.0, 28 + 40 / 7.0, "blocks"},
                 {28 + 40 / 7.0, 28 + 50 / 7.0, "distort"},
                 {28 + 50 / 7.0, 28 + 60 / 7.0, "bitmap explosion"},
                 {28 + 60 / 7.0, 38, "knife explosion"},
                 {38, 40, "tunnel"},
                 {40, 43, "deformer and spline brush"},
                 {43, 46, "tentacle"},
                 {46, 50, "outro"}};

    // Every frame the checks below look at, in milliseconds. In each part the
    // first two frames on the half-second grid show its motion.
    std::vector<std::pair<int, int>> motionPairs;
    for (const Part& part : parts) {
        int ms = 500;
        while (!(part.from < ms / 1000.0 && (ms + 500) / 1000.0 < part.to) && ms < 50000) ms += 500;
        motionPairs.emplace_back(ms, ms + 500);
    }
    const int edgeFrames[] = {250, 12250, 33950, 40250};
    const int whiteFrames[] = {19500, 21500};
    const int tunnelFrame = 39000;
    const int titleFrame = 2000, closingFrame = 47500;
    std::vector<int> lightFrames;  // 20.5 to 21.5 s, every 0.05 s
    for (int ms = 20500; ms <= 21500; ms += 50) lightFrames.push_back(ms);
    std::set<int> frames(std::begin(edgeFrames), std::end(edgeFrames));
    frames.insert(std::begin(whiteFrames), std::end(whiteFrames));
    frames.insert(lightFrames.begin(), lightFrames.end());
    frames.insert({tunnelFrame, titleFrame, closingFrame});
    for (int s = 0; s < 50; ++s) frames.insert(s * 1000 + 500);
    for (int s = 17; s <= 21; ++s) frames.insert(s * 1000);
    for (const auto& pair : motionPairs) frames.insert({pair.first, pair.second});
    std::string times;
    for (int ms : frames) times += " " + seconds(ms);
    // The tentacle's steps of 1/60 s from 43.867 s, at times on that grid.
    std::vector<int> tipSteps;
    for (int k = 2632; k <= 2644; ++k) tipSteps.push_back(k);
    // The outro's steps of 1/60 s from 47.95 s to 48.017 s, the fourth into 48 s.
    std::vector<int> outroSteps;
    for (int k = 2877; k <= 2881; ++k) outroSteps.push_back(k);
    for (const std::vector<int>* steps : {&tipSteps, &outroSteps})
        for (int k : *steps) {
            char t[32];
            std::snprintf(t, sizeof t, " %.9f", k / 60.0);
            times += t;
        }
    out = run(kTool + " " SAMPLE " " + d + times, &status);
    ASSERT_EQ(status, 0) << out;

    for (int s = 0; s < 50; ++s) {
        const std::string name = frameName(s * 1000 + 500);
        Png p = readPng(d + name);
        ASSERT_EQ(p.width, 800) << name;
        const Coverage c = measure(p, &background);
        EXPECT_GE(c.drawnLeft + c.drawnRight, 800u * 600 / 1000) << name;
    }
    for (int s = 17; s <= 21; ++s) {
        const std::string name = frameName(s * 1000);
        Png p = readPng(d + name);
        ASSERT_EQ(p.width, 800) << name;
        const Coverage c = measure(p, &background);
        EXPECT_LE(c.white, 800u * 600 / 10) << name;
        EXPECT_GE(c.drawnLeft, 400u * 600 * 15 / 100) << name;
        EXPECT_GE(c.drawnRight, 400u * 600 * 15 / 100) << name;
    }

    // Particles: at most 2% of the left 80 columns pure white.
    for (int ms : whiteFrames) {
        const std::string name = frameName(ms);
        Png p = readPng(d + name);
        ASSERT_EQ(p.width, 800) << name;
        EXPECT_LE(whiteAtLeft(p, 80), 80u * 600 * 2 / 100) << name;
    }

    // The gradient behind the title and behind the draw modes, the distort's
    // tile and the spline brush's picture around its trail: their top three
    // rows and left three columns change from one to the next no more than
    // three times the picture does further in (the repeating coordinates of
    // a picture drawn to the edges blend there with its opposite edge, and
    // clamped ones with the border: 8 to 13 levels a row against a few
    // tenths). The columns are measured over the top 150 rows, which hold
    // the background alone.
    for (int ms : edgeFrames) {
        const std::string name = frameName(ms);
        Png p = readPng(d + name);
        ASSERT_EQ(p.width, 800) << name;
        double rowsInside = 0, columnsInside = 0;
        for (int k = 8; k < 48; ++k) {
            rowsInside += rowStep(p, k, 0, p.width) / 40;
            columnsInside += columnStep(p, k, 0, 150) / 40;
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(rowStep(p, k, 0, p.width), 3 * rowsInside + 0.5) << name << " row " << k;
            EXPECT_LE(columnStep(p, k, 0, 150), 3 * columnsInside + 0.5) << name << " column " << k;
        }
    }

    // Motion: in each part two frames 0.5 s apart differ in at least 5% of
    // their pixels.
    for (size_t i = 0; i < motionPairs.size(); ++i) {
        const Png a = readPng(d + frameName(motionPairs[i].first)), b = readPng(d + frameName(motionPairs[i].second));
        ASSERT_EQ(a.width, 800) << parts[i].what;
        ASSERT_EQ(b.width, 800) << parts[i].what;
        EXPECT_GE(changedShare(a, b), 0.05) << parts[i].what << ": " << seconds(motionPairs[i].first) << " to "
                                            << seconds(motionPairs[i].second) << " s";
    }

    // The tentacle, rising from (320, 470) of the 640 x 480 overlay, while its
    // effector swings over the top from its left to its right (43.5 to
    // 44.5 s): from one step to the next its tip (the drawn pixel farthest
    // from the root) never steps back left and moves on evenly, each step at
    // least half and at most twice the one before it (a chain that swings
    // past its effector and back jerks or steps back), and it moves on with
    // the effector.
    const double rootX = 400, rootY = 587.5;
    std::vector<int> tip;
    for (int k : tipSteps) {
        const std::string name = stepFrameName(k);
        Png p = readPng(d + name);
        ASSERT_EQ(p.width, 800) << name;
        tip.push_back(reach(p, background, rootX, rootY).x);
        ASSERT_GE(tip.back(), 0) << name;
    }
    for (size_t i = 1; i < tip.size(); ++i) {
        const std::string step = "step " + std::to_string(tipSteps[i]) + ": the tip from x " +
                                 std::to_string(tip[i - 1]) + " to " + std::to_string(tip[i]);
        EXPECT_GE(tip[i], tip[i - 1] - 1) << step;
        const int before = i < 2 ? 0 : tip[i - 1] - tip[i - 2], now = tip[i] - tip[i - 1];
        if (before <= 0) continue;
        EXPECT_GE(2 * now, before) << step << ", after " << before;
        EXPECT_LE(now, 2 * before) << step << ", after " << before;
    }
    EXPECT_GT(tip.back(), tip.front() + 10) << "the tip from x " << tip.front() << " to " << tip.back();
    // It bends: at the ends of its swings, when its effector lies beyond the
    // way its joints may turn, the drawn chain reaches more than 120 pixels
    // off the line from its root to its tip (straight, its thick base alone
    // reaches about 50).
    for (int ms : {43500, 44500, 45500}) {
        const std::string name = frameName(ms);
        Png p = readPng(d + name);
        ASSERT_EQ(p.width, 800) << name;
        EXPECT_GT(reach(p, background, rootX, rootY).offChord, 120) << name;
    }

    // The tunnel's wall at 39 s, along rows 280 to 340 across the tube's
    // left side (columns 0 to 250): between the rims of its rings (steps of
    // 40 levels and more, where a nearer ring overlaps a farther one) its
    // shading changes by less than 8 levels from one pixel to the next. The
    // tube's closing column of quads squeezes a whole texture width into
    // one column; a wall picture more than one texel across takes a coarser
    // mipmap there, a sliver 6 to 14 pixels wide and 12 to 20 levels off the
    // wall beside it, which crosses these rows at this time.
    {
        const std::string name = frameName(tunnelFrame);
        Png p = readPng(d + name);
        ASSERT_EQ(p.width, 800) << name;
        for (int y = 280; y <= 340; y += 10)
            EXPECT_EQ(stepsBetween(p, y, 0, 250, 8, 40), 0) << name << " row " << y;
    }

    // The outro's spiral blur twists on smoothly as its panel turns: the step
    // of 1/60 s into 48 s changes the picture at most twice as much as the
    // largest of the steps around it. (A twist on a saw-tooth of the track's
    // clock fell back there from 120 degrees to 0, and the swirl became a
    // plain radial blur from one frame to the next: 6 to 9 levels a channel
    // against at most 1.6 around it.)
    {
        std::vector<Png> step;
        for (int k : outroSteps) {
            const std::string name = stepFrameName(k);
            step.push_back(readPng(d + name));
            ASSERT_EQ(step.back().width, 800) << name;
        }
        double into48 = 0, around = 0;
        for (size_t i = 1; i < step.size(); ++i) {
            const double change = meanChange(step[i - 1], step[i]);
            if (outroSteps[i] == 2880) into48 = change;
            else around = std::max(around, change);
        }
        EXPECT_GT(around, 0) << "the outro's panel turns";
        EXPECT_LE(into48, 2 * around) << "the step into 48 s against the largest step around it";
    }

    // The blurs' results side by side (the box's, the radial's and the
    // spiral's, each 237.5 pixels across around (137.5, 300), (400, 300) and
    // (662.5, 300)): the radial and the spiral blurs show their picture as
    // plainly as the box blur does, not paled by the background through
    // them. Over the middle of each, the mean of the pixels' smallest channel
    // (the white in them) is at most 1.5 times the box blur's.
    for (int ms : {7500, 8500, 9500}) {
        const std::string name = frameName(ms);
        Png p = readPng(d + name);
        ASSERT_EQ(p.width, 800) << name;
        const double box = meanSmallestChannel(p, 137, 300, 70);
        EXPECT_LE(meanSmallestChannel(p, 400, 300, 70), 1.5 * box) << name << ": radial against box";
        EXPECT_LE(meanSmallestChannel(p, 662, 300, 70), 1.5 * box) << name << ": spiral against box";
    }

    // The captions: each line's capitals (44 units tall, centred across the
    // overlay on the line's middle) show in their pale colour where they
    // should, in a band (640 units across) that darkens what is behind it.
    // The title at 2 s, one line on 240 in a band 90 units high: no pixel
    // of the band around it comes near the line's brightness. The closing
    // lines at 47.5 s, before they fade, on 205 and 275 in a band 160 units
    // high: the band's margins above and below the lines are less than half
    // as light as the picture just outside it.
    const auto line = [](double centre) { return OverlayBox{100, centre - 25, 540, centre + 25}; };
    {
        const std::string name = frameName(titleFrame);
        const Png p = readPng(d + name);
        ASSERT_EQ(p.width, 800) << name;
        const CaptionInk title = captionInk(p, line(240));
        EXPECT_GE(title.count, 3500u) << name;
        EXPECT_NEAR(title.x, 400, 6) << name;
        EXPECT_NEAR(title.y, 300, 6) << name;
        const Lightness around = lightness(p, {{0, 198, 640, 214}, {0, 266, 640, 282}, {0, 214, 90, 266},
                                               {550, 214, 640, 266}});
        EXPECT_LE(around.most, 0.5 * title.luminance)
            << name << ": the band around the title against the title's " << title.luminance;
    }
    {
        const std::string name = frameName(closingFrame);
        const Png p = readPng(d + name);
        ASSERT_EQ(p.width, 800) << name;
        for (const double centre : {205.0, 275.0}) {
            const CaptionInk ink = captionInk(p, line(centre));
            EXPECT_GE(ink.count, 3000u) << name << ": the line on " << centre;
            EXPECT_NEAR(ink.x, 400, 6) << name << ": the line on " << centre;
            EXPECT_NEAR(ink.y, centre * 1.25, 6) << name << ": the line on " << centre;
        }
        const Lightness margins = lightness(p, {{0, 163, 640, 179}, {0, 301, 640, 317}});
        const Lightness outside = lightness(p, {{0, 130, 640, 156}, {0, 324, 640, 350}});
        EXPECT_LE(margins.mean, 0.5 * outside.mean) << name << ": the band's margins against the picture outside";
    }

    // The scene's lighting: from 20.5 to 21.5 s no step of the mean level
    // from one frame to the next is larger than three times the median step.
    std::vector<double> steps;
    double last = 0;
    for (size_t i = 0; i < lightFrames.size(); ++i) {
        const std::string name = frameName(lightFrames[i]);
        Png p = readPng(d + name);
        ASSERT_EQ(p.width, 800) << name;
        const double level = meanLevel(p);
        if (i > 0) steps.push_back(std::abs(level - last));
        last = level;
    }
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    const double median = (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_LE(steps[i], 3 * median) << "from " << seconds(lightFrames[i]) << " s, median step " << median;
}

// Bubbles move on by their velocity once a step, whatever the frame time, so
// how far they have flown tells the step apart: at 1 s, those emitted at the
// first or second step of 1/60 s have moved on 58 or 59 times, by 0.05 units
// and 0.05 / 60 units more each time; a quad reaches 0.04 further. Steps of
// 1/30 s would take them half as far.
TEST(Kxsnap, BubblesMoveOnceAStepOfASixtiethOfASecond) {
    const kxtest::ScratchDir scratch("kxsnap-bubbles");
    const std::string& d = scratch.path();
    ASSERT_FALSE(d.empty());
    const std::string bubbles = particleContainer(d, false, Emitter::bubble);
    ASSERT_FALSE(HasFatalFailure());
    int status = 0;
    const std::string out = run(kTool + " " + bubbles + " " + d + " 1", &status);
    ASSERT_EQ(status, 0) << out;
    Png frame = readPng(d + frameName(1000));
    ASSERT_EQ(frame.width, 800);
    const Coverage c = measure(frame);
    auto flown = [](int steps) { return 0.05 * steps + 0.05 / 60 * steps * (steps + 1) / 2; };
    EXPECT_GT(c.lit, 20u);
    EXPECT_GT(c.farthest, flown(58) * 50 - 2);
    EXPECT_LT(c.farthest, (flown(59) + 0.08) * 50 + 2);
}

// Pictures kept on the card from frame to frame (a blur from a texture into
// itself, a pbuffer never cleared, one drawn into until 1.9 s and shown only
// from 2 s, a blur blending into a pbuffer never cleared, a window never
// cleared behind frames that end in a pbuffer), and particles after steps
// kxsnap leaves out: the frames are, byte
// for byte, those of drawing every step, as the player does, and a frame at a
// time on the grid does not depend on the other times asked for.
TEST(Kxsnap, FramesAreThoseOfDrawingEveryStep) {
    const kxtest::ScratchDir scratch("kxsnap-feedback");
    const std::string& d = scratch.path();
    ASSERT_FALSE(d.empty());
    std::vector<int> sparkTimes;  // every 0.05 s from 1.5 to 2.5 s
    for (int ms = 1500; ms <= 2500; ms += 50) sparkTimes.push_back(ms);
    const struct Row {
        std::string container;
        std::vector<int> ms;  // the frames compared; the first is also asked alone
        size_t minLit;        // pixels of the first frame brighter than 24 at least
    } rows[] = {
        {feedbackContainer(d), {2000, 3500}, 400 * 300 / 10},
        {trailContainer(d), {2000, 3500}, 400 * 300 / 10},
        {trailContainer(d, 1.9f, 2), {2000, 3500}, 400 * 300 / 10},
        {blurIntoPBufferContainer(d), {2000, 2250}, 400 * 300 / 10},
        {endsInPBufferContainer(d), {1000, 1500}, 400 * 300 / 10},
        {sparksAfterPicturesContainer(d), sparkTimes, 400},
    };
    ASSERT_FALSE(HasFatalFailure());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.container);
        int status = 0;
        for (const char* sub : {"/every", "/a", "/b"}) run("rm -rf '" + d + sub + "' && mkdir -p '" + d + sub + "'", &status);
        std::string times;
        for (int ms : row.ms) times += " " + seconds(ms);
        const std::string size = " --size 400x300 ";
        std::string out = run(kTool + size + "--every-step " + row.container + " " + d + "/every" + times, &status);
        ASSERT_EQ(status, 0) << out;
        out = run(kTool + size + row.container + " " + d + "/a 0.5" + times, &status);
        ASSERT_EQ(status, 0) << out;
        out = run(kTool + size + row.container + " " + d + "/b " + seconds(row.ms[0]), &status);
        ASSERT_EQ(status, 0) << out;
        for (int ms : row.ms) {
            SCOPED_TRACE(ms);
            const Png every = readPng(d + "/every" + frameName(ms)), taken = readPng(d + "/a" + frameName(ms));
            ASSERT_EQ(every.width, 400);
            ASSERT_EQ(taken.width, 400);
            size_t differ = 0;
            for (size_t i = 0; i < every.rgba.size(); ++i) differ += every.rgba[i] != taken.rgba[i] ? 1 : 0;
            EXPECT_EQ(differ, 0u);
        }
        EXPECT_TRUE(readAll(d + "/a" + frameName(row.ms[0])) == readAll(d + "/b" + frameName(row.ms[0])))
            << "the frame at " << seconds(row.ms[0]) << " s asked alone";
        // Not an empty picture that any stepping would give.
        const Png first = readPng(d + "/every" + frameName(row.ms[0]));
        size_t lit = 0;
        for (size_t px = 0; px < first.rgba.size(); px += 4)
            lit += std::max({first.rgba[px], first.rgba[px + 1], first.rgba[px + 2]}) > 24;
        EXPECT_GT(lit, row.minLit);
    }
}

// A time within a ten-millionth of a second of a step of the grid is that
// step, stepped at the step's own time: the frame at 2 s of the sample's
// particle systems after 1.2166666 and 1.21666675 (both the step at 73 / 60 s,
// one frame, named by the time as given) is the one asked alone. Stepped at
// the times as given, the steps around them would take other frame times,
// on which the emitters send their particles and take their random numbers.
TEST(Kxsnap, ATimeOnTheGridIsSteppedAtTheGridsTime) {
    const kxtest::ScratchDir scratch("kxsnap-grid");
    const std::string& d = scratch.path();
    ASSERT_FALSE(d.empty());
    const std::string sparks = sparksAfterPicturesContainer(d);
    ASSERT_FALSE(HasFatalFailure());
    int status = 0;
    run("mkdir -p '" + d + "/near' '" + d + "/alone'", &status);
    const std::string size = " --size 160x120 ";
    std::string out = run(kTool + size + sparks + " " + d + "/near 1.2166666 1.21666675 2", &status);
    ASSERT_EQ(status, 0) << out;
    out = run(kTool + size + sparks + " " + d + "/alone 2", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(readPng(d + "/near" + frameName(1217)).width, 160);
    const std::string near = readAll(d + "/near" + frameName(2000));
    EXPECT_FALSE(near.empty());
    EXPECT_TRUE(near == readAll(d + "/alone" + frameName(2000)));
}

namespace {

// Meant for a process of its own (fresh registries and driver): the
// player's start-up on the container in a window of width x height, the
// frame at t drawn, and the window's back buffer read back (RGBA, bottom row
// first) into `path`.
void readBackPlayersWindow(const std::string& container, int width, int height, float t, const std::string& path) {
    StartUpOptions options;
    options.clockSeed = false;
    options.seed = 1;
    options.music = false;
    options.container = container;
    Player player(options);
    Rend::WindowSettings ws = player.getWindowSettings();
    ws.width = width;
    ws.height = height;
    ws.fullscreen = false;
    player.setWindowSettings(ws);
    player.open();
    player.queryLimits();
    player.updateTrack(t);
    player.drawFrame(t);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    out.close();
    std::_Exit(out ? 0 : 1);
}

} // namespace

// The window ignores the alpha a drawing leaves: a picture drawn with alpha
// below 1 gives opaque frames and sheet tiles, with the colours the window's
// own read-back holds.
TEST(Kxsnap, FramesAndTilesAreOpaqueWithTheWindowsColours) {
    const kxtest::ScratchDir scratch("kxsnap-opaque");
    const std::string& d = scratch.path();
    ASSERT_FALSE(d.empty());
    registerClasses();
    // The checker (its alpha ramps from 1 down) at half alpha, written as it
    // is (draw mode 0): the window's alpha ends below 1 everywhere.
    Ref<EFX::ImageEffect> half = fullScreen("half", "sample.png");
    set<Core::Vector4Variable>(*half, "Color", 1.0f, 1.0f, 1.0f, 0.5f);
    const std::string container = d + "/half.kxc";
    writeContainer(container, half, 2, false, true);
    ASSERT_FALSE(HasFatalFailure());
    const int w = 320, h = 240;
    int status = 0;
    const std::string out = run(kTool + " --size 320x240 --sheet " + d + "/sheet.png " + container + " " + d + " 1", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EXIT(readBackPlayersWindow(container, w, h, 1.0f, d + "/window.rgba"), ::testing::ExitedWithCode(0), "");
    const std::string window = readAll(d + "/window.rgba");
    ASSERT_EQ(window.size(), size_t(w) * h * 4);
    size_t translucent = 0;
    for (size_t i = 3; i < window.size(); i += 4) translucent += static_cast<unsigned char>(window[i]) < 255;
    EXPECT_EQ(translucent, size_t(w) * h) << "the window's alpha is below 1 everywhere";

    // The window's pixel (x, y), y from the top, channel c.
    const auto shown = [&](int x, int y, int c) {
        return static_cast<unsigned char>(window[((size_t(h) - 1 - y) * w + x) * 4 + c]);
    };
    const Png frame = readPng(d + frameName(1000));
    ASSERT_EQ(frame.width, w);
    ASSERT_EQ(frame.height, h);
    size_t differ = 0, seeThrough = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &frame.rgba[(size_t(y) * w + x) * 4];
            for (int c = 0; c < 3; ++c) differ += p[c] != shown(x, y, c);
            seeThrough += p[3] != 255;
        }
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(seeThrough, 0u);

    // The tile: 4 x 4 averages of those colours.
    const Png sheet = readPng(d + "/sheet.png");
    ASSERT_EQ(sheet.width, w / 4);
    ASSERT_EQ(sheet.height, h / 4);
    differ = seeThrough = 0;
    for (int y = 0; y < h / 4; ++y)
        for (int x = 0; x < w / 4; ++x) {
            const unsigned char* p = &sheet.rgba[(size_t(y) * sheet.width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int k = 0; k < 16; ++k) sum += shown(x * 4 + k % 4, y * 4 + k / 4, c);
                differ += p[c] != (sum + 8) / 16;
            }
            seeThrough += p[3] != 255;
        }
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(seeThrough, 0u);
}

// Wherever a track starts, the player's clock starts at the start or, for a
// start before 0 or not a number, at 0: the turning checker's frame at 0.25 s
// is the one a track starting at 0 gives, written at once with status 0 (an
// endless stepping would end in the timeout's status instead).
TEST(Kxsnap, AnyTrackStartGivesThePlayersFramesAtOnce) {
    const kxtest::ScratchDir scratch("kxsnap-starts");
    const std::string& d = scratch.path();
    ASSERT_FALSE(d.empty());
    registerClasses();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float start;
    } starts[] = {{"zero", 0}, {"nan", std::nanf("")}, {"minus-inf", -inf}, {"minus-1e30", -1e30f}, {"minus-1e7", -1e7f}};
    std::string reference;
    for (const auto& s : starts) {
        SCOPED_TRACE(s.name);
        const std::string container = d + "/" + s.name + ".kxc", frames = d + "/" + s.name;
        Ref<EFX::ImageEffect> turning = turningChecker();
        turning->setInterval(EFX::TimeInterval(0, 2));
        writeTrack(container, {turning}, 2, false, true, s.start);
        ASSERT_FALSE(HasFatalFailure());
        int status = 0;
        run("mkdir -p '" + frames + "'", &status);
        const std::string out = run("timeout 30 " + kTool + " --size 160x120 " + container + " " + frames + " 0.25", &status);
        EXPECT_EQ(status, 0) << out;
        const std::string frame = readAll(frames + frameName(250));
        ASSERT_FALSE(frame.empty());
        if (reference.empty()) reference = frame;
        EXPECT_TRUE(frame == reference);
    }
    // A quarter turn: the checker stands upright, taller than it is wide.
    const Png p = readPng(d + "/zero" + frameName(250));
    ASSERT_EQ(p.width, 160);
    int left = p.width, right = -1, top = p.height, bottom = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* q = &p.rgba[(size_t(y) * p.width + x) * 4];
            if (std::max({q[0], q[1], q[2]}) <= 24) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    EXPECT_GT(bottom - top, 3 * (right - left)) << left << "-" << right << " x " << top << "-" << bottom;
}

// Each frame is written as it is taken: 30 frames of 1280 x 960 (3.5 MiB
// each) take no more memory than 10 do, each run's own peak measured. A time
// past the track's end still gives its frame, with a word on stderr.
TEST(Kxsnap, ManyFramesTakeNoMoreMemoryThanAFew) {
    const kxtest::ScratchDir scratch("kxsnap-memory");
    const std::string& d = scratch.path();
    ASSERT_FALSE(d.empty());
    const std::string empty = particleContainer(d, true);
    ASSERT_FALSE(HasFatalFailure());
    auto times = [](int n) {
        std::string s;
        for (int i = 1; i <= n; ++i) s += " " + std::to_string(i * 0.02);
        return s;
    };
    int status = 0;
    long few = 0, many = 0;
    std::string out = kxtest::runMeasured(kTool + " --size 1280x960 " + empty + " " + d + times(10), &status, &few);
    ASSERT_EQ(status, 0) << out;
    out = kxtest::runMeasured(kTool + " --size 1280x960 " + empty + " " + d + times(30) + " 2.5", &status, &many);
    ASSERT_EQ(status, 0) << out;
    EXPECT_GT(few, 0);
    EXPECT_LT(many - few, 64 * 1024) << few << " KiB for 10 frames, " << many << " KiB for 31";
    EXPECT_EQ(readPng(d + frameName(600)).width, 1280);
    EXPECT_EQ(readPng(d + frameName(2500)).width, 1280);
    EXPECT_NE(out.find("2.5 s is past the end of the track (2 s)"), std::string::npos) << out;
}
