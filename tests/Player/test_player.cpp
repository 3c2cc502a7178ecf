// The player's pieces: the fatal-error captions, the music finder, the loading
// bar (read back from a real window) and the end of the track.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <ios>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Player/BarRhythm.h"
#include "Player/Player.h"
#include "Player/WarmUp.h"
#include "Player/WarmUpPlan.h"
#include "core/KXCFormat.h"
#include "core/Math.h"
#include "core/MathRegistration.h"
#include "core/Message.h"
#include "core/Music.h"
#include "core/Registration.h"
#include "effects/BlocksEffect.h"
#include "effects/BlurEffects.h"
#include "effects/GLSLEffects.h"
#include "effects/ImageEffect.h"
#include "effects/Registration.h"
#include "effects/RenderTargetEffect.h"
#include "effects/SceneEffect.h"
#include "effects/TextEffect.h"
#include "effects/TrackResource.h"
#include "effects/TunnelEffect.h"
#include "platform/gl_extensions.h"
#include "platform/memory.h"
#include "render/Font.h"
#include "render/GLSLResource.h"
#include "render/HeldObjects.h"
#include "render/PBufferWIN32.h"
#include "render/Registration.h"
#include "render/Shader.h"
#include "render/State.h"
#include "render/TextureKinds.h"
#include "render/img/Image.h"
#include "render_content.h"
#include "glsl_content.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/Particles.h"
#include "scene/Registration.h"
#include "scene/Scene.h"
#include "scratch_dir.h"

namespace {

struct Foreign {};  // not a standard exception

// A 320 x 240 window, not fullscreen, for a player about to open.
void useSmallWindow(Rend::Renderer& player) {
    Rend::WindowSettings ws = player.getWindowSettings();
    ws.width = 320;
    ws.height = 240;
    ws.fullscreen = false;
    player.setWindowSettings(ws);
}

// What the tests start the player with: a fixed seed, no music, the
// container given and the warm-up on or off.
StartUpOptions testStartUp(const std::string& container, bool warmUp = true) {
    StartUpOptions options;
    options.clockSeed = false;
    options.music = false;
    options.container = container;
    options.warmUp = warmUp;
    return options;
}

} // namespace

TEST(PlayerGuard, CaptionsByExceptionKind) {
    struct Case {
        std::function<void()> thrower;
        const char* caption;
        const char* text;  // nullptr: the library's own text
    } cases[] = {
        {[] { throw std::bad_alloc(); }, "std::bad_alloc", "The demo is too large for memory"},
        {[] { throw Core::OutOfMemory("Container entry 2 of 3 is too large for memory"); }, "std::bad_alloc",
         "Container entry 2 of 3 is too large for memory"},
        {[] { throw std::bad_cast(); }, "std::bad_cast", nullptr},
        {[] { throw std::bad_exception(); }, "std::bad_exception", nullptr},
        {[] { throw std::bad_typeid(); }, "std::bad_typeid", nullptr},
        {[] { throw std::ios_base::failure("io"); }, "std::ios_base::failure", nullptr},
        {[] { throw std::domain_error("d"); }, "std::domain_error", "d"},
        {[] { throw std::invalid_argument("i"); }, "std::invalid_argument", "i"},
        {[] { throw std::length_error("l"); }, "std::length_error", "l"},
        {[] { throw std::out_of_range("o"); }, "std::out_of_range", "o"},
        {[] { throw std::logic_error("g"); }, "std::logic_error", "g"},
        {[] { throw std::overflow_error("ov"); }, "std::overflow_error", "ov"},
        {[] { throw std::range_error("r"); }, "std::range_error", "r"},
        {[] { throw std::underflow_error("u"); }, "std::underflow_error", "u"},
        {[] { throw std::runtime_error("Unable to open KXZ file"); }, "std::runtime_error", "Unable to open KXZ file"},
        {[] { throw std::exception(); }, "std::exception", nullptr},
        {[] { throw Foreign(); }, "FATAL", "UNKNOWN EXCEPTION"},
        {[] { throw 42; }, "FATAL", "UNKNOWN EXCEPTION"},
    };
    for (const Case& c : cases) {
        std::string caption, text;
        EXPECT_FALSE(runGuarded(c.thrower, caption, text));
        EXPECT_EQ(caption, c.caption);
        if (c.text) {
            EXPECT_EQ(text, c.text);
        }
    }
    std::string caption = "untouched", text;
    EXPECT_TRUE(runGuarded([] {}, caption, text));
    EXPECT_EQ(caption, "untouched");
}

TEST(PlayerMusic, LastMatchingEntryWins) {
    Music::initNoSound();
    auto entry = [](const std::string& name) {
        Core::Ref<Core::Resource> r(new Core::Resource);
        r->setName(name);
        r->setData("not music", 9);
        return r;
    };
    struct Case {
        std::vector<std::string> names;
        std::string plays;
    } cases[] = {
        {{"a.ogg", "b.mp3"}, "b.mp3"},
        {{"x.mp3.bak", "song.ogg"}, "song.ogg"},
        {{"song.ogg", "x.mp3.bak"}, "x.mp3.bak"},
        {{"readme.txt", "tune.ogg", "cover.png"}, "tune.ogg"},
        {{"MUSIC.OGG"}, ""},  // the match is case-sensitive
    };
    for (const Case& c : cases) {
        Music::resource.reset();
        for (const std::string& n : c.names) findMusic(entry(n));
        EXPECT_EQ(Music::resource ? Music::resource->getName() : std::string(), c.plays);
    }
    Music::shutdown();
    Music::resource.reset();
}

namespace {

// Draws the loading bar once from init, then closes; the frame is read back
// when the bar presents it.
class BarApp : public Rend::ApplicationAdapter {
public:
    float fraction = 0.5f;
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    void init() override {
        ReadProgress bar;
        bar.update(fraction);
    }
    void swapBuffers() override {
        if (pixels.empty()) {
            width = getWindowWidth();
            height = getWindowHeight();
            pixels.assign(static_cast<size_t>(width) * height * 4, 0);
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        }
        Rend::ApplicationAdapter::swapBuffers();
    }
    void update(float) override { requestClose(); }
    // Pixel at virtual coordinates of the bar's 640 x 480 space.
    const unsigned char* at(float vx, float vy) const {
        int x = static_cast<int>(vx * width / 640.0f), y = static_cast<int>(vy * height / 480.0f);
        return &pixels[(static_cast<size_t>(y) * width + x) * 4];
    }
};

bool isColour(const unsigned char* p, int r, int g, int b) { return p[0] == r && p[1] == g && p[2] == b; }

} // namespace

TEST(PlayerLoadingBar, DrawsBarAndFrameOverBlack) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    struct Case {
        float fraction;
        float insideX;   // a point the bar covers
        float outsideX;  // a point inside the frame the bar does not reach
    } cases[] = {{0.5f, 200.0f, 400.0f}, {0.75f, 400.0f, 500.0f}};
    for (const Case& c : cases) {
        BarApp app;
        Rend::WindowSettings ws;
        ws.width = 800;
        ws.height = 600;
        app.setWindowSettings(ws);
        app.fraction = c.fraction;
        app.run();
        ASSERT_FALSE(app.pixels.empty());
        EXPECT_TRUE(isColour(app.at(c.insideX, 240), 255, 255, 255)) << c.fraction;
        EXPECT_TRUE(isColour(app.at(c.outsideX, 240), 0, 0, 0)) << c.fraction;
        EXPECT_TRUE(isColour(app.at(100, 100), 0, 0, 0)) << "the background covers the red clear";
        EXPECT_TRUE(isColour(app.at(320, 400), 0, 0, 0));
    }
}

namespace {

// The player over a container of many empty entries, counting the frames the
// loading bar presents while the container is read.
class SwapCountingPlayer : public Player {
public:
    int swapsDuringInit = 0;
    bool initDone = false;
    void init() override {
        Player::init();
        initDone = true;
    }
    void swapBuffers() override {
        if (!initDone) ++swapsDuringInit;
        Player::swapBuffers();
    }
    void update(float t) override {
        Player::update(t);
        requestClose();
    }
};

} // namespace

TEST(PlayerLoadingBar, PresentsAFrameOnlyWhenTheEdgeMovesAPixel) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    kxtest::ScratchDir scratch("player-bar-frames");
    const std::string& dir = scratch.path();
    {
        const uint32_t n = 20000;
        std::ofstream os(dir + "/demo.kxc", std::ios::binary);
        const char head[10] = {'K', 'X', 'F', 'S', 0x10, 0, char(n & 0xFF), char((n >> 8) & 0xFF), 0, 0};
        os.write(head, 10);
        const std::string entry = std::string("Resource\0", 9) + std::string(4, '\0') + std::string("\0", 1) +
                                  std::string(4, '\0');
        for (uint32_t i = 0; i < n; ++i) os.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    {
        SwapCountingPlayer p;
        Rend::WindowSettings ws;
        ws.title = "Player";
        ws.width = 320;
        ws.height = 240;
        ws.fullscreen = false;
        p.setWindowSettings(ws);
        p.run();
        // The edge sweeps columns 0 ... 304 of a 320-pixel viewport: at most
        // one frame per column it reaches (fewer when they come faster than
        // sixty a second), and the first and closing frames. Without the
        // limit it would be 20,000.
        const int columns = 320 * 608 / 640 + 1;
        EXPECT_GE(p.swapsDuringInit, 2);
        EXPECT_LE(p.swapsDuringInit, columns + 1);
    }
    ASSERT_EQ(chdir(cwd), 0);
}

namespace {

double g_fakeSeconds = 0.0;

// The player over a container in a scratch directory, on a clock the test
// moves by a quarter second per frame.
class ClockedPlayer : public Player {
public:
    std::vector<float> frameTimes;
    bool closedAfterLastFrame = false;
    void update(float t) override {
        g_fakeSeconds += 0.25;
        frameTimes.push_back(Music::getPosition());
        Player::update(t);
        if (!hasWindow()) closedAfterLastFrame = true;
    }
};

// Makes a sample with the given mkdemo options in a scratch folder named
// after name and plays it there in a 320 x 240 window on the test's clock.
void playSample(const std::string& name, const std::string& options, Player& player) {
    kxtest::ScratchDir scratch(name);
    const std::string& dir = scratch.path();
    ASSERT_EQ(std::system((std::string(MKDEMO) + " '" + dir + "' " + options).c_str()), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    g_fakeSeconds = 0.0;
    Music::setClock([] { return g_fakeSeconds; });
    Platform::setRenderTextureAvailable(true);
    Rend::WindowSettings ws;
    ws.title = "Player";
    ws.width = 320;
    ws.height = 240;
    player.setWindowSettings(ws);
    player.run();
    Music::setClock(nullptr);
    ASSERT_EQ(chdir(cwd), 0);
}

} // namespace

TEST(PlayerTrack, ClosesOnTheFirstFrameAtOrAfterTheEnd) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    ClockedPlayer p;
    playSample("player-track-end", "--track-end 1.1 --no-music --only kxc", p);
    ASSERT_FALSE(p.frameTimes.empty());
    EXPECT_TRUE(p.closedAfterLastFrame);
    // 0.25, 0.5, 0.75, 1.0, then 1.25 >= 1.1 closes.
    EXPECT_EQ(p.frameTimes.size(), 5u);
    EXPECT_FLOAT_EQ(p.frameTimes.back(), 1.25f);
}

namespace {

// Text effects of the tree that hold the font.
int textsHolding(const Core::Node& node, const Rend::Font* font) {
    auto* text = dynamic_cast<const EFX::TextEffect*>(&node);
    int n = text && text->getFont().get() == font ? 1 : 0;
    for (const Core::Ref<Core::Node>& child : node.getChildren()) n += textsHolding(*child, font);
    return n;
}

// The player on the sample with a clock that ends the track at once; it
// looks at the font registry on its first frame.
class FontWatchingPlayer : public Player {
public:
    bool seen = false, uploaded = false;
    float height = 0;
    int holders = -1, texts = 0;
    unsigned listBase = 0;
    void update(float t) override {
        if (!seen) {
            seen = true;
            Core::Ref<Rend::Font> font = Rend::FontRegistry::instance().find("font.ttf");
            if (font) {
                height = font->getHeight();
                uploaded = font->isUploaded();
                listBase = font->getListBase();
                // Not counting this handle, the registry's and the texts'.
                holders = font->refCount() - 2 - (getTrack() ? textsHolding(*getTrack(), font.get()) : 0);
                texts = getTrack() ? textsHolding(*getTrack(), font.get()) : 0;
            }
        }
        g_fakeSeconds = 100.0;
        Player::update(t);
    }
};

} // namespace

// The sample's font is read in the window's context (textures and lists
// made) and held by the registry and the sample's texts: the player itself
// keeps none.
TEST(PlayerFonts, TheRegistryAndTheTextsHoldTheSampleFont) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    FontWatchingPlayer p;
    playSample("player-fonts", "--no-music --only kxc", p);
    EXPECT_TRUE(p.seen);
    EXPECT_EQ(p.height, 32.0f);
    EXPECT_TRUE(p.uploaded);
    EXPECT_NE(p.listBase, 0u);
    EXPECT_GT(p.texts, 0);
    EXPECT_EQ(p.holders, 0);
}

namespace {

using Core::Ref;

Ref<EFX::ImageEffect> imageOf(const std::string& texture, float from, float to, int mode = 1, float x = 320,
                              float y = 240, int size = 400) {
    Ref<EFX::ImageEffect> e(new EFX::ImageEffect);
    e->setName(texture);
    e->setInterval(EFX::TimeInterval(from, to));
    Core::dynamicRef<Core::StringVariable>(e->Core::VariableMap::find("Texture"))->setValue(texture);
    Core::dynamicRef<Core::IntegerVariable>(e->Core::VariableMap::find("DrawMode"))->setValue(mode);
    Core::dynamicRef<Core::Vector2Variable>(e->Core::VariableMap::find("Position"))->setValue(x, y);
    Core::dynamicRef<Core::IntegerVariable>(e->Core::VariableMap::find("Width"))->setValue(size);
    Core::dynamicRef<Core::IntegerVariable>(e->Core::VariableMap::find("Height"))->setValue(size);
    return e;
}

Ref<EFX::RenderTargetEffect> targetOf(const std::string& name, float from, float to, int clearMask = 0) {
    Ref<EFX::RenderTargetEffect> e(new EFX::RenderTargetEffect);
    e->setName("to " + name);
    e->setInterval(EFX::TimeInterval(from, to));
    Core::dynamicRef<Core::StringVariable>(e->Core::VariableMap::find("RenderTarget"))->setValue(name);
    Core::dynamicRef<Core::IntegerVariable>(e->Core::VariableMap::find("ClearMask"))->setValue(clearMask);
    return e;
}

Ref<EFX::Track> trackOf(float from, float to, const std::vector<Ref<EFX::Node>>& children) {
    Ref<EFX::Track> track(new EFX::Track);
    track->setName("track");
    track->setInterval(EFX::TimeInterval(from, to));
    for (const Ref<EFX::Node>& c : children) track->addChild(c);
    return track;
}

} // namespace

// The warm-up's plan: one frame for each distinct set of running effects
// (class, draw mode and static parameters), just after the start of the first
// stretch it runs in, whatever the number of stretches; with each, the
// classes of effect that no earlier frame runs.
TEST(PlayerWarmUpPlan, OneFramePerDistinctSetOfRunningEffects) {
    const float e = 1.0f / 120.0f;  // how far after its stretch's start a frame is drawn
    struct Case {
        const char* what;
        std::function<Ref<EFX::Track>()> track;
        size_t stretches;
        std::vector<float> times;
        std::vector<int> fresh;
    };
    const auto sequence = [](float from, float to, const Ref<EFX::Node>& child) {
        Ref<EFX::Node> s(new EFX::Sequence);
        s->setInterval(EFX::TimeInterval(from, to));
        s->addChild(child);
        return s;
    };
    const auto blocks = [](const std::string& texture, float from, float to) {
        Ref<EFX::BlocksEffect> b(new EFX::BlocksEffect);
        b->setName(texture);
        b->setInterval(EFX::TimeInterval(from, to));
        Core::dynamicRef<Core::StringVariable>(b->Core::VariableMap::find("Texture"))->setValue(texture);
        return Ref<EFX::Node>(b);
    };
    const Case cases[] = {
        {"two textures one after the other",
         [] { return trackOf(0, 10, {imageOf("a", 0, 5), imageOf("b", 5, 10)}); }, 2, {e, 5 + e}, {1, 0}},
        {"the same texture twice", [] { return trackOf(0, 10, {imageOf("a", 0, 5), imageOf("a", 5, 10)}); }, 2, {e},
         {1}},
        {"only a moving parameter differs",
         [] { return trackOf(0, 10, {imageOf("a", 0, 5), imageOf("a", 5, 10, 1, 100, 100)}); }, 2, {e}, {1}},
        {"another draw mode",
         [] { return trackOf(0, 10, {imageOf("a", 0, 5, 1), imageOf("a", 5, 10, 9)}); }, 2, {e, 5 + e}, {1, 0}},
        {"overlapping spans",
         [] { return trackOf(0, 10, {imageOf("a", 0, 6), imageOf("b", 4, 10)}); }, 3, {e, 4 + e, 6 + e}, {1, 0, 0}},
        {"a sequence cuts its child",
         [&] { return trackOf(0, 10, {sequence(2, 4, imageOf("a", 0, 10))}); }, 3, {e, 2 + e}, {0, 1}},
        {"distinct effects inside sequences, one inside another",
         [&] {
             Ref<EFX::Node> outer = sequence(0, 10, imageOf("a", 0, 4));
             outer->addChild(sequence(4, 10, imageOf("b", 6, 10)));
             return trackOf(0, 10, {outer});
         },
         3, {e, 4 + e, 6 + e}, {1, 0, 0}},
        {"outside the track and unordered spans run nowhere",
         [] {
             return trackOf(0, 10, {imageOf("a", 12, 14), imageOf("b", 6, 3), imageOf("c", std::nanf(""), 5)});
         },
         1, {e}, {0}},
        {"a stretch shorter than twice the step: its middle",
         [] { return trackOf(0, 1, {imageOf("a", 0.5f, 0.51f)}); }, 3, {e, 0.505f}, {0, 1}},
        {"a class is new where it first runs, beside one that runs on",
         [&] { return trackOf(0, 10, {imageOf("a", 0, 5), blocks("a", 2, 8), imageOf("b", 5, 10)}); }, 4,
         {e, 2 + e, 5 + e, 8 + e}, {1, 1, 0, 0}},
        {"a class that stops and runs again is not new",
         [&] { return trackOf(0, 6, {blocks("a", 0, 2), imageOf("a", 2, 4), blocks("b", 4, 6)}); }, 3,
         {e, 2 + e, 4 + e}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WarmUpPlan plan = planWarmUp(*c.track());
        EXPECT_EQ(plan.stretches, c.stretches);
        ASSERT_EQ(plan.times.size(), c.times.size());
        for (size_t i = 0; i < c.times.size(); ++i) EXPECT_FLOAT_EQ(plan.times[i], c.times[i]) << i;
        EXPECT_EQ(plan.fresh, c.fresh);
    }

    // Thousands of spans one after another in a second: of one kind, one
    // frame; each of a kind of its own, one frame each, in increasing order
    // inside its own span.
    const int n = 3000;
    std::vector<Ref<EFX::Node>> same, distinct;
    for (int i = 0; i < n; ++i) {
        same.push_back(imageOf("a", float(i) / n, float(i + 1) / n));
        distinct.push_back(imageOf("t" + std::to_string(i), float(i) / n, float(i + 1) / n));
    }
    const WarmUpPlan one = planWarmUp(*trackOf(0, 1, same));
    EXPECT_EQ(one.stretches, size_t(n));
    EXPECT_EQ(one.times.size(), 1u);
    const WarmUpPlan many = planWarmUp(*trackOf(0, 1, distinct));
    EXPECT_EQ(many.stretches, size_t(n));
    ASSERT_EQ(many.times.size(), size_t(n));
    for (int i = 0; i < n; ++i) {
        EXPECT_GT(many.times[i], float(i) / n) << i;
        EXPECT_LT(many.times[i], float(i + 1) / n) << i;
    }
}

namespace {

// The player stepped a sixtieth of a second a frame, its frame time
// following, so that the scene's particles emit and move as when playing.
class SteppedPlayer : public Player {
public:
    using Player::Player;
    double getFrameTime() override { return 1.0 / 60.0; }
};

void writeWord(std::ofstream& out, uint64_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); }

template <class V, class... A>
void set(EFX::Node& n, const char* name, A... a) {
    Core::dynamicRef<V>(n.Core::VariableMap::find(name))->setValue(a...);
}

void registerClasses() {
    Core::registerCreators();
    Math::registerCreators();
    SG::registerCreators();
    EFX::registerCreators();
    Rend::registerCreators();
}

// Writes a container of the sample's render content, what `content` adds to
// it and to the registries, and a 2 s track of `effects`.
void writeContainer(const std::string& path, const std::vector<Ref<EFX::Node>>& effects,
                    const std::function<void(Core::KXCFormat&)>& content = nullptr) {
    registerClasses();
    SG::SceneRegistry::destroy();
    Core::KXCFormat kxc;
    mkdemo::addRenderContent(kxc);
    if (content) content(kxc);
    Ref<EFX::TrackResource> r(new EFX::TrackResource);
    r->setTrack(trackOf(0, 2, effects));
    kxc.add(Ref<Core::Resource>(r));
    std::ofstream os(path, std::ios::binary);
    kxc.write(os);
    ASSERT_TRUE(os.good()) << path;
    Rend::TextureRegistry::destroy();
    Rend::ShaderRegistry::destroy();
    SG::SceneRegistry::destroy();
}

// The gradient over the whole screen.
Ref<EFX::ImageEffect> background() { return imageOf("sample.jpg", 0, 2, 0, 320, 240, 640); }

// A small container: the gradient over the whole screen for 2 s, the
// "offscreen" pbuffer shown at 0-1 s (it is empty then, fully transparent),
// and at 1-2 s the checker added faintly into the pbuffer, which is never
// cleared, before the pbuffer is shown: each frame adds to what the frames
// before left.
void writePBufferContainer(const std::string& path) {
    Ref<EFX::ImageEffect> faint = imageOf("sample.png", 1, 2, 9, 320, 240, 480);
    set<Core::Vector4Variable>(*faint, "Color", 1.0f, 1.0f, 1.0f, 1.0f / 16);
    writeContainer(path, {background(), imageOf("offscreen", 0, 1), targetOf("offscreen", 1, 2), faint,
                          targetOf("screen", 1, 2), imageOf("offscreen", 1, 2)});
}

// The tunnel walled with the checker at 0-1 s, the blocks effect over the
// same texture at 1-2 s: the blocks clamp the texture the tunnel repeats.
void writeTunnelThenBlocks(const std::string& path) {
    Ref<EFX::TunnelEffect> tunnel(new EFX::TunnelEffect);
    tunnel->setName("tunnel");
    tunnel->setInterval(EFX::TimeInterval(0, 1));
    set<Core::StringVariable>(*tunnel, "Texture", std::string("sample.png"));
    Ref<EFX::BlocksEffect> blocks(new EFX::BlocksEffect);
    blocks->setName("blocks");
    blocks->setInterval(EFX::TimeInterval(1, 2));
    set<Core::StringVariable>(*blocks, "Texture", std::string("sample.png"));
    set<Core::FloatVariable>(*blocks, "Closure", 0.2f);
    writeContainer(path, {background(), tunnel, blocks});
}

// "blur.box" shown at 0-1 s before anything is drawn into it, then box-blurred
// into from the checker and shown at 1-2 s.
void writeBlurShownFirst(const std::string& path) {
    Ref<EFX::BoxBlurEffect> blur(new EFX::BoxBlurEffect);
    blur->setName("blur");
    blur->setInterval(EFX::TimeInterval(1, 2));
    set<Core::StringVariable>(*blur, "Source", std::string("sample.png"));
    set<Core::StringVariable>(*blur, "Destination", std::string("blur.box"));
    set<Core::IntegerVariable>(*blur, "Radius", 2);
    writeContainer(path, {background(), imageOf("blur.box", 0, 1), blur, imageOf("blur.box", 1, 2)});
}

// A GLSL program that two parts use: at 0-1 s a scene's billboard drawn with
// "glow.glsl" through a render-state set, which sets none of its uniforms
// (factor 0 and no colour: a black square), and at 1-2 s the glow effect,
// which sets them all and leaves "factor" at its Factor.
void writeUniformsLeftSet(const std::string& path, const std::function<void(Core::KXCFormat&)>& more = nullptr) {
    Ref<EFX::SceneEffect> scene(new EFX::SceneEffect);
    scene->setName("billboard");
    scene->setInterval(EFX::TimeInterval(0, 1));
    set<Core::StringVariable>(*scene, "Scene", std::string("billboard"));
    Ref<EFX::GlowEffect> glow(new EFX::GlowEffect);
    glow->setName("glow");
    glow->setInterval(EFX::TimeInterval(1, 2));
    set<Core::StringVariable>(*glow, "Source", std::string("sample.png"));
    set<Core::StringVariable>(*glow, "Destination", std::string("glow.target"));
    set<Core::FloatVariable>(*glow, "Factor", 1.5f);
    writeContainer(path, {background(), scene, glow, imageOf("glow.target", 1, 2)}, [scene, more](Core::KXCFormat& kxc) {
        mkdemo::addGLSLContent(kxc);
        if (more) more(kxc);
        Ref<Rend::GLSLProgram> named(new Rend::GLSLProgram());
        named->setName("glow.glsl");  // the state's writer needs only the name
        Ref<Rend::ProgramState> program(new Rend::ProgramState());
        program->setEnabled(true);
        program->program = named;
        Ref<Rend::TextureState> picture(new Rend::TextureState());
        picture->setEnabled(true);
        picture->sampler = "Texture0";
        picture->texture = Rend::TextureRegistry::instance().find("sample.png");
        Ref<Rend::Shader> set(new Rend::Shader("glowing"));
        set->addState(program);
        set->addState(picture);
        Rend::ShaderRegistry::instance().add(set);

        Ref<SG::Group> root(new SG::Group);
        root->setName("root");
        Ref<SG::OrthographicCamera> camera(new SG::OrthographicCamera);
        camera->setName("camera");
        camera->setSize(16, 12, 64);
        camera->setPosition({0, 0, 10});
        root->addChild(camera);
        Ref<SG::Billboard> board(new SG::Billboard);
        board->setName("board");
        board->setMode(2);
        board->setSize({4, 3});
        board->setShader(set);
        board->setLit(false);
        root->addChild(board);
        Ref<SG::Scene> sc(new SG::Scene);
        sc->setName("billboard");
        sc->setRoot(root);
        sc->addTrackEntry(camera, 0);
        SG::SceneRegistry::instance().add(sc);
        kxc.add(Ref<Core::Resource>(new SG::SceneResource));
        // The effect writes the name of the scene it holds.
        scene->init();
    });
}

// Pbuffers "p0", "p1", ... of width x height, each cleared to a colour of
// its own by a render-target effect running at [from, to], the first and
// last shown at 0-2 s when `shown`; the sample's "offscreen" is left out, so
// that all the pixels pbuffers may have together are theirs.
void writePBuffers(const std::string& path, int count, int width, int height, float from, float to, bool shown) {
    std::vector<Ref<EFX::Node>> effects{background()};
    for (int i = 0; i < count; ++i) {
        Ref<EFX::RenderTargetEffect> clear = targetOf("p" + std::to_string(i), from, to, 1);
        set<Core::Vector4Variable>(*clear, "Color", float(i + 1) / float(count), 0.5f, 0.0f, 1.0f);
        effects.push_back(clear);
    }
    effects.push_back(targetOf("screen", from, to));
    if (shown) {
        effects.push_back(imageOf("p0", 0, 2, 1, 160, 240, 200));
        effects.push_back(imageOf("p" + std::to_string(count - 1), 0, 2, 1, 480, 240, 200));
    }
    writeContainer(path, effects,
                   [count, width, height](Core::KXCFormat&) { mkdemo::usePBuffers(count, width, height); });
}

// How a start-up is recorded: the container, the stretches stepped through,
// which frames are read back (every `every`th), and a failure planted in the
// warm-up (-2: none; -1: once the copy is made; otherwise after that frame
// of the copy) with its text ("planted failure at N" when none is given).
struct Recording {
    Recording(std::string c, std::vector<std::pair<float, float>> s, int e = 10)
        : container(std::move(c)), stretches(std::move(s)), every(e) {}
    std::string container;
    std::vector<std::pair<float, float>> stretches;
    int every;
    int plantAt = -2;
    std::optional<std::string> failure;
};

bool drawingIntoAPBuffer(const Player& player) {
    for (const Ref<Rend::PBuffer>& p : player.getPBuffers())
        if (auto* w = dynamic_cast<const Rend::PBufferWIN32*>(p.get()))
            if (w->surface().isCurrent()) return true;
    return false;
}

// The OpenGL and renderer state start-up leaves, as numbers.
void writeState(std::ofstream& out, Player& player) {
    std::vector<float> v;
    for (GLenum e : {GL_BLEND, GL_DEPTH_TEST, GL_TEXTURE_2D, GL_SCISSOR_TEST, GL_LIGHTING, GL_CULL_FACE, GL_FOG,
                     GL_ALPHA_TEST})
        v.push_back(glIsEnabled(e));
    for (GLenum e : {GL_ATTRIB_STACK_DEPTH, GL_CLIENT_ATTRIB_STACK_DEPTH, GL_MODELVIEW_STACK_DEPTH,
                     GL_PROJECTION_STACK_DEPTH, GL_TEXTURE_STACK_DEPTH, GL_MATRIX_MODE, GL_ACTIVE_TEXTURE,
                     GL_DRAW_BUFFER, GL_READ_BUFFER, GL_BLEND_SRC, GL_BLEND_DST, GL_DEPTH_FUNC, GL_DEPTH_WRITEMASK,
                     GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT, GL_CURRENT_PROGRAM, GL_TEXTURE_BINDING_2D}) {
        GLint i = 0;
        glGetIntegerv(e, &i);
        v.push_back(float(i));
    }
    GLfloat f[16] = {};
    for (GLenum e : {GL_COLOR_CLEAR_VALUE, GL_VIEWPORT, GL_CURRENT_COLOR}) {
        glGetFloatv(e, f);
        v.insert(v.end(), f, f + 4);
    }
    for (GLenum e : {GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX, GL_TEXTURE_MATRIX}) {
        glGetFloatv(e, f);
        v.insert(v.end(), f, f + 16);
    }
    int held = 0;
    for (int u = 0; u < Rend::Renderer::kMaxTextureUnits; ++u) held += player.getUnitTexture(u) ? 1 << u : 0;
    v.insert(v.end(), {float(player.getWindowWidth()), float(player.getWindowHeight()), float(held),
                       float(player.getActiveProgramMask()), player.getCamera() ? 1.0f : 0.0f,
                       player.getRenderTarget() ? 1.0f : 0.0f, float(player.getEnabledLightMask()),
                       drawingIntoAPBuffer(player) ? 1.0f : 0.0f});
    writeWord(out, v.size());
    out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
}

// Meant for a process of its own (fresh registries, driver and generator):
// the container's start-up with the warm-up on or off, then frames stepped
// through the given stretches. Writes the generator's state and the particle
// records after start-up and at the end, the state start-up leaves, and the
// pixels of the frames asked for.
void recordSteppedFrames(const Recording& recording, bool warmUp, const std::string& path) {
    StartUpOptions options;
    options.clockSeed = false;
    options.seed = 11;
    options.music = false;
    options.container = recording.container;
    options.warmUp = warmUp;
    options.warmUpSeconds = 1e9;  // every frame of the plan, however slow the build
    if (recording.plantAt >= -1)
        setWarmUpProbe([at = recording.plantAt, text = recording.failure](int frame) {
            if (frame != at) return;
            // What a failing effect could leave: the pbuffer current with
            // state changed and levels pushed, pixels drawn, the generator
            // moved on.
            Rend::Renderer* r = Rend::Renderer::current();
            r->setRenderTarget("offscreen");
            glPushAttrib(GL_ALL_ATTRIB_BITS);
            glEnable(GL_BLEND);
            glClearColor(1, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glRotatef(20, 0, 0, 1);
            glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
            for (int i = 0; i < 5; ++i) Math::random();
            throw std::runtime_error(text ? *text : "planted failure at " + std::to_string(frame));
        });
    Platform::setRenderTextureAvailable(true);
    SteppedPlayer player(options);
    useSmallWindow(player);
    player.open();
    player.queryLimits();
    std::ofstream out(path, std::ios::binary);
    writeWord(out, Math::randomState());
    writeWord(out, SG::Particles::getTotalRecords());
    writeState(out, player);
    std::vector<unsigned char> pixels(320 * 240 * 4);
    int frame = 0;
    for (const auto& s : recording.stretches)
        for (int i = 0; s.first + i / 60.0f <= s.second; ++i, ++frame) {
            const float t = s.first + i / 60.0f;
            player.updateTrack(t);
            player.drawFrame(t);
            if (frame % recording.every == 0) {
                glFinish();
                glReadBuffer(GL_BACK);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                writeWord(out, 0xF7A3E);
                out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
            }
            player.swapBuffers();
        }
    writeWord(out, Math::randomState());
    writeWord(out, SG::Particles::getTotalRecords());
    out.close();
    std::_Exit(out ? 0 : 1);
}

// The folder a test shares with the child processes it starts (each runs the
// test anew up to its own statement): the first process makes it, and what
// `make` writes into it; a child finds it through KX_TEST_WARMUP_DIR. Empty
// when it could not be made.
std::string sharedFolder(const char* name, std::optional<kxtest::ScratchDir>& scratch,
                         const std::function<void(const std::string&)>& make) {
    if (const char* d = std::getenv("KX_TEST_WARMUP_DIR")) return d;
    scratch.emplace(name);
    const std::string dir = scratch->path();
    if (dir.empty()) return dir;
    make(dir);
    setenv("KX_TEST_WARMUP_DIR", dir.c_str(), 1);
    return dir;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A recording taken apart: the state words, then the frames.
struct Recorded {
    std::string startUp, end;  // the words after start-up (generator, records, state) and at the end
    std::vector<std::string> frames;
    bool parse(const std::string& bytes) {
        const size_t frameBytes = 320 * 240 * 4;
        if (bytes.size() < 24) return false;
        uint64_t n = 0;
        std::memcpy(&n, bytes.data() + 16, 8);
        const size_t head = 24 + n * sizeof(float);
        if (bytes.size() < head + 16) return false;
        startUp = bytes.substr(0, head);
        end = bytes.substr(bytes.size() - 16);
        for (size_t at = head; at + 16 < bytes.size(); at += 8 + frameBytes) {
            if (at + 8 + frameBytes + 16 > bytes.size()) return false;
            frames.push_back(bytes.substr(at + 8, frameBytes));
        }
        return true;
    }
};

} // namespace

namespace {

// Standard error that is one line of at most `bytes` bytes beginning `head`.
class OneShortLine : public ::testing::MatcherInterface<const std::string&> {
public:
    OneShortLine(std::string head, size_t bytes) : head_(std::move(head)), bytes_(bytes) {}
    bool MatchAndExplain(const std::string& text, ::testing::MatchResultListener* listener) const override {
        *listener << "of " << text.size() << " bytes";
        return text.size() <= bytes_ && text.compare(0, head_.size(), head_) == 0 && text.back() == '\n' &&
               std::count(text.begin(), text.end(), '\n') == 1;
    }
    void DescribeTo(std::ostream* os) const override {
        *os << "is one line of at most " << bytes_ << " bytes beginning \"" << head_ << "\"";
    }

private:
    std::string head_;
    size_t bytes_;
};

} // namespace

// The warm-up draws copies of the track and its scenes: with it or without
// it, start-up leaves the generator, the particle records and the OpenGL and
// renderer state as they were, and every later frame shows the same pixels.
// Rows:
// - the sample, through the stretches of effects that keep state from frame
//   to frame or draw from the generator (pbuffer, scene particles, GLSL
//   passes, distortion, knives, tentacle, outro);
// - a pbuffer shown at 0-1 s before anything is drawn into it at 1-2 s, and
//   that container with failures planted in the warm-up (once the copy is
//   made, with a megabyte of text on many lines; after it has drawn into the
//   pbuffer): start-up goes on, says so in one short line, and everything is
//   as without the warm-up;
// - what drawing leaves in OpenGL objects rather than in the context: a
//   texture's parameters (the tunnel, then the blocks on the same texture), a
//   render-target texture's picture ("blur.box" shown, then blurred into),
//   a program's uniforms (a scene drawing with "glow.glsl", then the glow);
// - many render targets: nine pbuffers, warmed like any others; two of
//   4096 x 4096, just past what the warm-up holds (384 MiB), and two of
//   4096 x 2730, just under it but with their buffers more than the memory
//   it may add: those tracks start without it and say why, as information.
TEST(PlayerWarmUp, ChangesNoFrameAndNoState) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    // Each start-up in a process of its own, which runs this test again up to
    // its own statement: the containers are made once, by the first process.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // The children (each death test runs this case anew) find the parent's folder.
    std::optional<kxtest::ScratchDir> scratch;
    const std::string dir = sharedFolder("player-warmup", scratch, [](const std::string& d) {
        ASSERT_EQ(std::system((std::string(MKDEMO) + " '" + d + "' --no-music --only kxc").c_str()), 0);
        writePBufferContainer(d + "/pbuffer.kxc");
        writeTunnelThenBlocks(d + "/tunnel.kxc");
        writeBlurShownFirst(d + "/blur.kxc");
        writeUniformsLeftSet(d + "/uniforms.kxc");
        // Drawn into only at 1-1.02 s, so that the frames stepped through stay cheap.
        writePBuffers(d + "/nine.kxc", 9, 16, 16, 1.0f, 1.02f, true);
        writePBuffers(d + "/large.kxc", 2, 4096, 4096, 1.0f, 1.02f, false);
        writePBuffers(d + "/near.kxc", 2, 4096, 2730, 1.0f, 1.02f, false);
    });
    ASSERT_FALSE(dir.empty());
    const Recording sample{dir + "/demo.kxc",
                           {{4.0f, 4.3f}, {16.0f, 17.0f}, {22.0f, 22.3f}, {33.75f, 34.0f}, {36.6f, 37.0f},
                            {43.0f, 43.5f}, {46.0f, 46.2f}}};
    const Recording pbuffer{dir + "/pbuffer.kxc", {{0.0f, 0.55f}, {1.0f, 1.55f}}};
    Recording afterCopy = pbuffer, afterDrawing = pbuffer;
    afterCopy.plantAt = -1;
    std::string megabyte;
    for (int i = 0; megabyte.size() < (1u << 20); ++i) megabyte += "line " + std::to_string(i) + " of the failure\n";
    afterCopy.failure = megabyte;
    afterDrawing.plantAt = 1;  // the frame of the copy at 1-2 s, which draws into the pbuffer
    // Each of these at 0.5 and 1.5 s, and a few sixtieths after.
    const std::vector<std::pair<float, float>> halves{{0.5f, 0.55f}, {1.5f, 1.55f}};
    const Recording tunnel{dir + "/tunnel.kxc", halves, 1}, blur{dir + "/blur.kxc", halves, 1},
        uniforms{dir + "/uniforms.kxc", halves, 1}, nine{dir + "/nine.kxc", {{0.0f, 0.05f}}, 1},
        large{dir + "/large.kxc", {{0.0f, 0.05f}}, 1}, near{dir + "/near.kxc", {{0.0f, 0.05f}}, 1};
    const std::string line = "warm-up stopped, start-up goes on without it: ";
    using Text = ::testing::Matcher<const std::string&>;
    struct Row {
        const char* what;
        const Recording* recording;
        const char* cold;  // the recording without the warm-up it is compared with
        Text stderrText;   // what the warm-up start-up writes on standard error
    } rows[] = {
        {"sample", &sample, "demo", std::string()},
        {"pbuffer shown before it is drawn into", &pbuffer, "pbuffer", std::string()},
        {"failure of a megabyte of lines once the copy is made", &afterCopy, "pbuffer",
         Text(new OneShortLine(line + "line 0 of the failure\\nline 1", 200))},
        {"failure after drawing into the pbuffer", &afterDrawing, "pbuffer", line + "planted failure at 1\n"},
        {"the blocks clamp the texture the tunnel repeats", &tunnel, "tunnel", std::string()},
        {"a render-target texture shown before it is drawn into", &blur, "blur", std::string()},
        {"uniforms the glow sets, which the scene's program reads", &uniforms, "uniforms", std::string()},
        {"nine pbuffers", &nine, "nine", std::string()},
        {"two pbuffers of 4096 x 4096, just past what it holds", &large, "large",
         "start-up runs without the warm-up: the render targets it would hold take 384.0 MiB, more than the 256 MiB"
         " it holds\n"},
        {"two pbuffers of 4096 x 2730, just under what it holds and more than the memory it may take", &near,
         "near",
         ::testing::MatchesRegex("start-up runs without the warm-up: holding the render targets it would draw into"
                                 " takes 426\\.6 MiB of memory, more than the [0-9]+\\.[0-9] MiB it may take\n")},
    };
    for (const Recording* cold : {&sample, &pbuffer, &tunnel, &blur, &uniforms, &nine, &large, &near}) {
        const std::string name = cold->container.substr(dir.size() + 1, cold->container.rfind('.') - dir.size() - 1);
        EXPECT_EXIT(recordSteppedFrames(*cold, false, dir + "/" + name + "-cold.bin"), ::testing::ExitedWithCode(0),
                    "^$")
            << name;
    }
    const auto warmPath = [&](const Row& row) { return dir + "/warm-" + std::to_string(&row - rows) + ".bin"; };
    for (const Row& row : rows)
        EXPECT_EXIT(recordSteppedFrames(*row.recording, true, warmPath(row)), ::testing::ExitedWithCode(0),
                    row.stderrText)
            << row.what;
    // Only this process gets here: each child ends at its own statement above.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Recorded cold, warm;
        ASSERT_TRUE(cold.parse(readAll(dir + "/" + row.cold + "-cold.bin")));
        ASSERT_TRUE(warm.parse(readAll(warmPath(row))));
        EXPECT_GE(cold.frames.size(), 4u);
        EXPECT_EQ(warm.startUp, cold.startUp) << "start-up state";
        EXPECT_EQ(warm.end, cold.end) << "state after the frames";
        ASSERT_EQ(warm.frames.size(), cold.frames.size());
        for (size_t f = 0; f < cold.frames.size(); ++f) {
            const std::string& a = cold.frames[f];
            const int step = int(f) * row.recording->every;
            EXPECT_TRUE(a == warm.frames[f]) << "frame " << step;
            // Each frame read back shows a picture, not one colour: it differs
            // from itself moved on by a pixel.
            EXPECT_NE(a.compare(4, std::string::npos, a, 0, a.size() - 4), 0) << "frame " << step;
        }
    }
    unsetenv("KX_TEST_WARMUP_DIR");
    // The sample's scene particles were stepped: some records are alive at the end.
    uint64_t records = 0;
    const std::string sampleCold = readAll(dir + "/demo-cold.bin");
    ASSERT_GE(sampleCold.size(), 8u);
    std::memcpy(&records, sampleCold.data() + sampleCold.size() - 8, 8);
    EXPECT_GT(records, 0u);
}

namespace {

// The player closing at its first frame, which first runs `body` when there
// is one.
class FirstFramePlayer : public Player {
public:
    using Player::Player;
    std::function<void()> body;
    void update(float t) override {
        if (body) std::exchange(body, nullptr)();
        requestClose();
        Player::update(t);
    }
};

} // namespace

// The whole warm-up keeps inside its budget, on a clock the test moves: the
// planted time a frame, a copy or a piece of holding takes counts, no frame
// is begun that would end past the budget as the frames so far price it,
// and only the nodes of the frames that fit are copied. A slow first frame
// does not price the quick ones after it; holding render targets leaves the
// frames less time, for putting them back too. Within its limits it draws
// into eight pbuffers; a failure without a text is told in plain words.
TEST(PlayerWarmUp, KeepsInsideItsBudget) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    kxtest::ScratchDir scratch("player-warmup-budget");
    ASSERT_FALSE(scratch.path().empty());
    // A thousand images one after another in the first second, each naming
    // a texture of its own: a frame each, and each frame one node.
    const std::string spans = scratch.path() + "/spans.kxc", eight = scratch.path() + "/eight.kxc",
                      held = scratch.path() + "/held.kxc";
    std::vector<Ref<EFX::Node>> images;
    for (int i = 0; i < 1000; ++i) images.push_back(imageOf("t" + std::to_string(i), i / 1000.0f, (i + 1) / 1000.0f));
    writeContainer(spans, images);
    writePBuffers(eight, 8, 16, 16, 0, 2, true);
    // The same images, and a pbuffer of 700 x 400 drawn into after them:
    // held in an opening and two pieces.
    images.push_back(targetOf("p0", 1.5f, 2, 1));
    images.push_back(targetOf("screen", 1.5f, 2));
    writeContainer(held, images, [](Core::KXCFormat&) { mkdemo::usePBuffers(1, 700, 400); });
    struct Case {
        const char* what;
        const std::string& container;
        double frameSeconds;  // what each frame takes
        double copySeconds;   // what the first copy takes
        bool failing;         // a failure without a text is planted once the copy is made
        size_t drawn, copied;
        bool cutShort;
        const char* failure;
        double budget = 1.0;
        double clockStep = 0;      // how far each reading moves the clock on
        double firstFrame = -1;    // what the first frame takes, when not frameSeconds
        double holdSeconds = 0;    // what each piece of holding the render targets takes
        const char* leftOut = "";  // how the reason it was left out begins
    } cases[] = {
        {"slow frames", spans, 0.4, 0, false, 2, 64, true, ""},
        {"a copy that leaves no time for a frame", spans, 0, 1.25, false, 0, 64, true, ""},
        {"a plan larger than the budget", spans, 1.0 / 128, 0, false, 128, 128, true, ""},
        // The first frame, the only one to run a class of effect first, is
        // priced at 0.6 s; the ones after it at shares of all so far: 0.3 s,
        // then 0.217, 0.175, 0.15, 0.133, 0.121 and 0.113 s, which no longer fits.
        {"a slow first frame and quick ones after", spans, 0.05, 0, false, 7, 64, true, "", 1.0, 0, 0.6},
        {"eight pbuffers", eight, 0, 0, false, 1, 12, false, ""},
        {"a failure without a text", eight, 0, 0, true, 0, 12, false, "an exception without a message"},
        {"a budget spent as it begins", spans, 0, 0, false, 0, 0, true, "", 1e-6, 1e-7},
        // Holding took 0.08 s in four pieces (the textures, none here; the
        // pbuffer's opening and two pieces of pixels): putting its pixels
        // back is priced at three times what the larger piece's rate gives,
        // 0.06 s, which leaves 0.86 s to the frames.
        {"holding that leaves less time to the frames", held, 0.05, 0, false, 17, 64, true, "", 1.0, 0, -1, 0.02},
    };
    double now = 0, tick = 0;
    BarRhythm::setClock([&now, &tick] { return now += tick; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        now = 0;
        tick = c.clockStep;
        bool copied = false;
        setWarmUpProbe([&, c](int frame) {
            if (frame >= 0) now += frame == 0 && c.firstFrame >= 0 ? c.firstFrame : c.frameSeconds;
            if (frame == -2) now += c.holdSeconds;
            if (frame != -1 || copied) return;
            copied = true;
            now += c.copySeconds;
            if (c.failing) throw std::runtime_error("");
        });
        StartUpOptions options = testStartUp(c.container);
        options.warmUpSeconds = c.budget;
        Platform::setRenderTextureAvailable(true);
        FirstFramePlayer p(options);
        useSmallWindow(p);
        p.run();
        const WarmUpReport& r = p.getWarmUpReport();
        EXPECT_TRUE(r.ran);
        EXPECT_EQ(r.drawn, c.drawn);
        EXPECT_EQ(r.copied, c.copied);
        EXPECT_EQ(r.cutShort, c.cutShort);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_EQ(r.leftOut.compare(0, std::strlen(c.leftOut), c.leftOut), 0) << r.leftOut;
        EXPECT_EQ(r.leftOut.empty(), *c.leftOut == 0) << r.leftOut;
        // Past the budget only by what a planted copy took, and a few readings
        // of the clock.
        EXPECT_LE(r.seconds, std::max(c.budget, c.copySeconds) + 20 * c.clockStep);
    }
    setWarmUpProbe(nullptr);
    BarRhythm::setClock(nullptr);
}

namespace {

// The figure in `line` after `before`, or a negative value.
double figureAfter(const std::string& line, const std::string& before) {
    const size_t at = line.find(before);
    return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + before.size());
}

} // namespace

// What holding the render targets costs is priced piece by piece, on a clock
// the test moves by the time planted for each piece (the render-target
// textures, then each pbuffer's opening and its pieces of pixels): a slow
// first opening is paid once, not taken for the rate of every piece; a hold
// slow throughout stops once its price leaves the 0.5 s it may take, and
// says what the whole would take. A frame drawing into pbuffers for the
// first time is priced by them. Past the bounds in bytes and in memory the
// lines say the figures, the first rounded up, the second against the room
// the warm-up may add: half of 64 MiB, or of a quarter of start-up's peak.
TEST(PlayerWarmUp, PricesTheRenderTargetsItHolds) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    kxtest::ScratchDir scratch("player-warmup-holding");
    ASSERT_FALSE(scratch.path().empty());
    const std::string eight = scratch.path() + "/eight.kxc", later = scratch.path() + "/later.kxc",
                      past = scratch.path() + "/past.kxc", near = scratch.path() + "/near.kxc";
    writePBuffers(eight, 8, 16, 16, 0, 2, true);
    // Shown from the start, drawn into from 1 s: a first frame of one class,
    // then one drawing into the eight pbuffers for the first time.
    writePBuffers(later, 8, 16, 16, 1, 2, true);
    writePBuffers(past, 2, 4096, 2731, 1, 1.02f, false);
    writePBuffers(near, 2, 4096, 2730, 1, 1.02f, false);
    const std::string tooLong = "holding the render targets it would draw into and putting them back takes about ";
    struct Case {
        const char* what;
        const std::string& container;
        std::vector<double> pieces;  // what each piece of holding takes; the last one goes on
        std::vector<double> frames;  // what each frame takes; the last one goes on
        size_t drawn;
        std::string leftOut;         // the line's text, with the figure checked below when it ends in "M"
    } cases[] = {
        // The textures (none), then an opening of 0.2 s: at 0.005 s a piece
        // afterwards, holding takes 0.28 s and putting back 0.12 s.
        {"a slow first opening and quick pieces after", eight, {0, 0.2, 0.005}, {0}, 1, ""},
        // Stopped once its pieces alone took 0.55 s: the rest, at the same
        // pace, and putting back (3 x 8 pieces) come to 4.51 s in all.
        {"a hold slow throughout", eight, {0.11}, {0}, 0, tooLong + "4.6 s, more than the 0.5 s it may take"},
        // The first frame prices a share at 0.1 s: the next one, with a class
        // and eight pbuffers new in it, at 1 s, which does not fit.
        {"a frame drawing into eight pbuffers for the first time", later, {0}, {0.2, 1.0}, 1, ""},
        {"two pbuffers of 4096 x 2731", past, {0}, {0}, 0,
         "the render targets it would hold take 256.1 MiB, more than the 256 MiB it holds"},
        {"two pbuffers of 4096 x 2730, and their buffers", near, {0}, {0}, 0,
         "holding the render targets it would draw into takes 426.6 MiB of memory, more than the M"},
    };
    double now = 0;
    BarRhythm::setClock([&now] { return now; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        now = 0;
        size_t pieces = 0;
        setWarmUpProbe([&](int frame) {
            const auto at = [](const std::vector<double>& v, size_t i) { return v[std::min(i, v.size() - 1)]; };
            if (frame == -2) now += at(c.pieces, pieces++);
            if (frame >= 0) now += at(c.frames, size_t(frame));
        });
        StartUpOptions options = testStartUp(c.container);
        Platform::setRenderTextureAvailable(true);
        FirstFramePlayer p(options);
        useSmallWindow(p);
        p.run();
        const WarmUpReport& r = p.getWarmUpReport();
        EXPECT_EQ(r.drawn, c.drawn);
        EXPECT_EQ(r.failure, "");
        EXPECT_LE(r.seconds, 1.0);
        if (c.leftOut.empty() || c.leftOut.back() != 'M') {
            EXPECT_EQ(r.leftOut, c.leftOut);
            continue;
        }
        const std::string prefix = c.leftOut.substr(0, c.leftOut.size() - 1);
        ASSERT_EQ(r.leftOut.compare(0, prefix.size(), prefix), 0) << r.leftOut;
        const double room = figureAfter(r.leftOut, prefix), peak = double(Platform::peakResidentBytes()) / (1 << 20);
        EXPECT_GE(room, 32.0) << r.leftOut;
        // The kernel's figure for the peak may lag by a little.
        EXPECT_LE(room, 1.25 * std::max(32.0, peak / 8)) << r.leftOut << " (peak " << peak << " MiB)";
    }
    setWarmUpProbe(nullptr);
    BarRhythm::setClock(nullptr);
}

// Frames of different classes compete for the budget's end, priced at 0.1 s a
// share (the first frame's: one class new in it, and itself), which is what
// each takes: once the rest will not all fit, those with the most classes new
// in them go first, and one that does not fit gives way to a later one that
// does.
TEST(PlayerWarmUp, DrawsTheNewestFramesFirstAndWhatFitsLast) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    kxtest::ScratchDir scratch("player-warmup-order");
    ASSERT_FALSE(scratch.path().empty());
    const std::string container = scratch.path() + "/gradient.kxc";
    writeContainer(container, {background()});
    StartUpOptions options = testStartUp(container, false);
    Player player(options);
    useSmallWindow(player);
    player.open();
    const auto at = [](Ref<EFX::Node> e, float from) {
        e->setInterval(EFX::TimeInterval(from, from + 1));
        return e;
    };
    // In the plan's order: classes new at 0 s one, at 1 s none, at 2 s
    // three, at 3 s one and at 4 s two.
    Ref<EFX::TrackResource> resource(new EFX::TrackResource);
    resource->setTrack(trackOf(0, 5, {
        imageOf("a", 0, 1), imageOf("b", 1, 2),
        imageOf("c", 2, 3), at(new EFX::BlocksEffect, 2), at(new EFX::BoxBlurEffect, 2), at(new EFX::TextEffect, 2),
        imageOf("d", 3, 4), at(new EFX::TunnelEffect, 3),
        imageOf("e", 4, 5), at(new EFX::SceneEffect, 4), at(new EFX::RadialBlurEffect, 4),
    }));
    const std::vector<int> shares{2, 1, 4, 2, 3};
    double now = 0;
    BarRhythm::setClock([&now] { return now; });
    std::vector<int> drawn;
    WarmUpSettings settings;
    settings.budgetSeconds = 1.05;
    const WarmUpReport r = runWarmUp(
        player, *resource,
        [&](EFX::Track&, float t, const std::function<void()>&) {
            const int second = int(t);
            drawn.push_back(second);
            now += 0.1 * shares[size_t(second)];
        },
        nullptr, settings);
    BarRhythm::setClock(nullptr);
    player.close();
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.planned, 5u);
    // 0.2 s for the first; then 0.4, 0.3 (0.9 s), and 0.1 s for the frame
    // at 1 s in place of the one at 3 s, which would end at 1.1 s.
    EXPECT_EQ(drawn, (std::vector<int>{0, 2, 4, 1}));
    EXPECT_TRUE(r.cutShort);
}

namespace {

// Writes the uniforms container (a scene drawing with "glow.glsl", then the
// glow) with `count` more programs that nothing draws with, each with an
// array of `elements` vec4 uniforms; all but the first share its shaders.
void writeUnusedPrograms(const std::string& path, int count, int elements) {
    writeUniformsLeftSet(path, [&](Core::KXCFormat& kxc) { mkdemo::addUnusedGLSLPrograms(kxc, count, elements); });
}

// Meant for a process of its own: start-up of the container with the warm-up
// on or off; writes the process's peak resident bytes and the warm-up's frames.
void recordPeak(const std::string& container, bool warmUp, const std::string& path) {
    StartUpOptions options = testStartUp(container, warmUp);
    Platform::setRenderTextureAvailable(true);
    SteppedPlayer player(options);
    useSmallWindow(player);
    player.open();
    std::ofstream out(path, std::ios::binary);
    writeWord(out, Platform::peakResidentBytes());
    writeWord(out, player.getWarmUpReport().drawn);
    out.close();
    std::_Exit(out ? 0 : 1);
}

} // namespace

// The warm-up holds the uniforms of the programs its frames use, not of every
// program there is: a track drawing with one program besides 300 that nothing
// draws with, each of which has 4000 vec4 uniforms (held, they would take
// more than 100 MiB), warms as it would alone, within the 64 MiB more than a
// start-up without the warm-up that it may take.
TEST(PlayerWarmUp, HoldsOnlyWhatItsFramesReach) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    std::optional<kxtest::ScratchDir> scratch;
    const std::string dir = sharedFolder("player-warmup-programs", scratch, [](const std::string& d) {
        writeUnusedPrograms(d + "/programs.kxc", 300, 4000);
    });
    ASSERT_FALSE(dir.empty());
    for (bool warmUp : {false, true})
        EXPECT_EXIT(recordPeak(dir + "/programs.kxc", warmUp, dir + (warmUp ? "/warm.bin" : "/cold.bin")),
                    ::testing::ExitedWithCode(0), "^$");
    unsetenv("KX_TEST_WARMUP_DIR");
    uint64_t cold[2] = {}, warm[2] = {};
    const std::string c = readAll(dir + "/cold.bin"), w = readAll(dir + "/warm.bin");
    ASSERT_EQ(c.size(), sizeof cold);
    ASSERT_EQ(w.size(), sizeof warm);
    std::memcpy(cold, c.data(), sizeof cold);
    std::memcpy(warm, w.data(), sizeof warm);
    EXPECT_EQ(warm[1], 2u) << "frames drawn: the scene's and the glow's";
    EXPECT_LT(double(warm[0]), double(cold[0]) + 64.0 * (1 << 20)) << "peak bytes " << warm[0] << " against " << cold[0];
}

namespace {

// Gives the texture object bound on GL_TEXTURE_2D of unit 0 parameters no
// kind sets.
void changeBoundParameters() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, -3.0f);
    const GLfloat border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
}

} // namespace

// Whichever way the warm-up's frames bind a texture object for drawing (an
// internal texture, a framebuffer copy, a depth texture, a texture image, a
// pbuffer's texture, a font's glyphs), the parameters they change come back.
// Each object is made and left unbound before the warm-up begins, so that
// only its bind for drawing can bring it to what the warm-up holds; its
// frames (one here) bind each and change its parameters as an effect might.
TEST(PlayerWarmUp, PutsBackTheParametersOfWhatItsFramesBind) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    kxtest::ScratchDir scratch("player-warmup-bound");
    ASSERT_FALSE(scratch.path().empty());
    const std::string container = scratch.path() + "/gradient.kxc";
    writeContainer(container, {background()});
    StartUpOptions options = testStartUp(container, false);
    Platform::setRenderTextureAvailable(true);
    FirstFramePlayer p(options);
    useSmallWindow(p);
    bool ran = false;
    p.body = [&] {
        ran = true;
        Ref<Rend::InternalTexture> internal(new Rend::InternalTexture("internal", 8, 8));
        Ref<Rend::InternalTexture> copied(new Rend::InternalTexture("copied", 8, 8));
        Ref<Rend::DepthTexture> depth(new Rend::DepthTexture("depth", 8, 8));
        Ref<Img::Image2D> picture(new Img::Image2D());
        ASSERT_TRUE(picture->allocate(4, 4, Img::FORMAT_RGBA));
        Ref<Rend::TextureImage> image(new Rend::TextureImage(picture));
        Ref<Rend::PBuffer> pbuffer = p.createPBuffer("bound", 16, 8, false);
        ASSERT_TRUE(pbuffer);
        Ref<Rend::PBufferTexture> shown(new Rend::PBufferTexture(pbuffer));
        std::ifstream in(KX_DEMO_FONT, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << KX_DEMO_FONT;
        Core::Resource face;
        face.setName("face");
        face.setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
        Ref<Rend::Font> font(new Rend::Font);
        font->load(face, 16);
        ASSERT_TRUE(font->isUploaded());
        // Each path leaves its object bound on GL_TEXTURE_2D of unit 0.
        const struct {
            const char* what;
            std::function<void()> draw;
            std::function<GLuint()> object;
        } paths[] = {
            {"an internal texture", [&] { internal->bind(); }, [&] { return GLuint(internal->getTextureName()); }},
            {"a framebuffer copy", [&] { copied->copyFromFramebuffer(0, 0, 0, 0, 8, 8); },
             [&] { return GLuint(copied->getTextureName()); }},
            {"a depth texture", [&] { depth->bind(); }, [&] { return GLuint(depth->getTextureName()); }},
            {"a texture image", [&] { image->bind(); }, [&] { return GLuint(image->getTextureName()); }},
            {"a pbuffer's texture", [&] { shown->bind(); },
             [&] { return GLuint(Core::dynamicRef<Rend::PBufferWIN32>(pbuffer)->getTextureName()); }},
            {"a font's glyphs",
             [&] {
                 font->begin();
                 font->draw(0, 0, "kA");
                 font->end();
             },
             [&] { return GLuint(font->getTexture('A')); }},
        };
        const auto unbind = [] {
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        };
        std::vector<Rend::TextureParameters> before;
        for (const auto& path : paths) {
            path.draw();
            ASSERT_NE(path.object(), 0u) << path.what;
            before.emplace_back();
            before.back().read(GL_TEXTURE_2D);
            unbind();
        }
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        Ref<EFX::TrackResource> resource(new EFX::TrackResource);
        resource->setTrack(trackOf(0, 1, {background()}));
        WarmUpSettings settings;
        settings.budgetSeconds = 1e9;
        const WarmUpReport report = runWarmUp(
            p, *resource,
            [&](EFX::Track&, float, const std::function<void()>&) {
                for (const auto& path : paths) {
                    path.draw();
                    changeBoundParameters();
                    unbind();
                }
            },
            nullptr, settings);
        EXPECT_EQ(report.drawn, 1u);
        EXPECT_EQ(report.failure, "");
        for (size_t i = 0; i < before.size(); ++i) {
            glBindTexture(GL_TEXTURE_2D, paths[i].object());
            Rend::TextureParameters now;
            now.read(GL_TEXTURE_2D);
            EXPECT_TRUE(now == before[i]) << paths[i].what;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    };
    p.run();
    EXPECT_TRUE(ran);
}

namespace {

// Start-up on a container with the warm-up on or off, closing at the first
// frame; each loading-bar frame's right edge is read back before its swap
// (the first column from the bar's left end that is not white).
class BarWatchingPlayer : public Player {
public:
    using Player::Player;
    std::vector<int> edges;
    void swapBuffers() override {
        if (!updated) {
            std::vector<unsigned char> row(static_cast<size_t>(getWindowWidth()) * 4);
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, getWindowHeight() / 2, getWindowWidth(), 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
            int x = 32 * getWindowWidth() / 640 + 1;
            while (x < getWindowWidth() && row[size_t(x) * 4] == 255 && row[size_t(x) * 4 + 1] == 255) ++x;
            edges.push_back(x);
        }
        Player::swapBuffers();
    }
    void update(float t) override {
        updated = true;
        requestClose();
        Player::update(t);
    }

private:
    bool updated = false;
};

} // namespace

// The loading bar goes on moving through the warm-up and reaches its end
// with it; without the warm-up it stops where reading the container left it.
TEST(PlayerLoadingBar, ReachesItsEndWhenTheWarmUpEnds) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    kxtest::ScratchDir scratch("player-bar-warm-up");
    ASSERT_FALSE(scratch.path().empty());
    const std::string container = scratch.path() + "/pbuffer.kxc";
    writePBufferContainer(container);
    std::vector<int> last;
    for (bool warmUp : {false, true}) {
        SCOPED_TRACE(warmUp ? "with the warm-up" : "without it");
        StartUpOptions options = testStartUp(container, warmUp);
        Platform::setRenderTextureAvailable(true);
        BarWatchingPlayer p(options);
        useSmallWindow(p);
        p.run();
        ASSERT_FALSE(p.edges.empty());
        EXPECT_TRUE(std::is_sorted(p.edges.begin(), p.edges.end())) << ::testing::PrintToString(p.edges);
        last.push_back(p.edges.back());
    }
    // The full bar ends at 608 of 640: column 304 of 320.
    EXPECT_LT(last[0], 300);
    EXPECT_GE(last[1], 303);
    EXPECT_LE(last[1], 305);
}

// While the track is initialised a second time, the loading bar moves on
// with the clock, as often as its rhythm has a frame due.
TEST(PlayerLoadingBar, MovesDuringTheSecondInitialisation) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    kxtest::ScratchDir scratch("player-bar-init");
    ASSERT_FALSE(scratch.path().empty());
    const std::string container = scratch.path() + "/gradient.kxc";
    writeContainer(container, {background()});
    StartUpOptions options = testStartUp(container, false);
    struct CountingPlayer : Player {
        using Player::Player;
        int swaps = 0;
        void swapBuffers() override {
            ++swaps;
            Player::swapBuffers();
        }
    } player(options);
    useSmallWindow(player);
    player.open();
    std::vector<Ref<EFX::Node>> images;
    for (int i = 0; i < 6400; ++i) images.push_back(imageOf("t" + std::to_string(i), 0, 1));
    Ref<EFX::Track> track = trackOf(0, 1, images);
    // Each reading of the clock moves it on by 10 ms: a hundred words to the
    // bar, a frame at least every 0.1 s of them.
    double now = 0;
    BarRhythm::setClock([&now] { return now += 0.01; });
    ReadProgress bar(1.0);
    const int before = player.swaps;
    initialiseAgain(*track, &bar);
    const int frames = player.swaps - before;
    BarRhythm::setClock(nullptr);
    player.close();
    EXPECT_GE(frames, 5);
    EXPECT_GT(bar.lastFraction(), 0.1f);
}

// The warm-up tells the loading bar how far it has come at least every
// quarter of a second, on a clock the test moves: between the pieces of
// holding the render targets, before a frame that, as slow as the ones
// before it, would leave the bar still longer after a long copy, and between
// the nodes of a frame that is slow all along.
TEST(PlayerLoadingBar, MovesEveryQuarterSecondOfTheWarmUp) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    kxtest::ScratchDir scratch("player-bar-pace");
    ASSERT_FALSE(scratch.path().empty());
    const std::string eight = scratch.path() + "/eight.kxc";
    writePBuffers(eight, 8, 16, 16, 0, 2, true);
    StartUpOptions options = testStartUp(eight, false);
    Platform::setRenderTextureAvailable(true);
    Player player(options);
    useSmallWindow(player);
    player.open();
    // A thousand images one after another, each naming a texture of its own,
    // and the eight pbuffers drawn into all along: a frame for each image.
    std::vector<Ref<EFX::Node>> effects;
    for (int i = 0; i < 8; ++i) effects.push_back(targetOf("p" + std::to_string(i), 0, 1, 1));
    effects.push_back(targetOf("screen", 0, 1));
    for (int i = 0; i < 1000; ++i) effects.push_back(imageOf("t" + std::to_string(i), i / 1000.0f, (i + 1) / 1000.0f));
    Ref<EFX::TrackResource> resource(new EFX::TrackResource);
    resource->setTrack(trackOf(0, 1, effects));
    struct Case {
        const char* what;
        double frame;               // what a frame takes once drawn
        std::vector<double> nodes;  // and what its nodes take, in turn
        int copies;                 // the copies made at least (a batch of frames each)
    } cases[] = {
        {"frames of 0.2 s", 0.2, {0}, 2},
        // A frame draws a dozen nodes: 0.6 s or more.
        {"frames of 0.05 s a node", 0, {0.05}, 1},
        {"nodes of 0.09 and 0.2 s in turn", 0, {0.09, 0.2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each piece of holding takes 0.1 s, and the copy for the second
        // batch of frames 0.15 s.
        double now = 0;
        int copies = 0;
        size_t nodes = 0;
        BarRhythm::setClock([&now] { return now; });
        setWarmUpProbe([&](int frame) {
            if (frame == -2) now += 0.1;
            if (frame == -1 && ++copies == 2) now += 0.15;
            if (frame >= 0) now += c.frame;
        });
        std::vector<double> told;  // the clock at each word to the bar
        WarmUpSettings settings;
        settings.budgetSeconds = 20;
        const WarmUpReport r = runWarmUp(
            player, *resource,
            [&](EFX::Track& copy, float t, const std::function<void()>& between) {
                copy.updateTree(t);
                copy.renderTree(&player, t, [&] {
                    now += c.nodes[nodes++ % c.nodes.size()];
                    between();
                });
            },
            [&](float) { told.push_back(now); }, settings);
        setWarmUpProbe(nullptr);
        BarRhythm::setClock(nullptr);
        EXPECT_TRUE(r.leftOut.empty()) << r.leftOut;
        EXPECT_TRUE(r.failure.empty()) << r.failure;
        EXPECT_GE(copies, c.copies);
        EXPECT_GE(r.drawn, 8u);
        ASSERT_FALSE(told.empty());
        double longest = told.front();
        for (size_t i = 1; i < told.size(); ++i) longest = std::max(longest, told[i] - told[i - 1]);
        longest = std::max(longest, r.seconds - told.back());
        EXPECT_LE(longest, 0.25 + 1e-9) << told.size() << " words to the bar";
    }
    player.close();
}

namespace {

// The player's window, keeping each loading-bar frame it presents (read
// back before the swap) with the bar's position and whether it came in the
// middle of a frame of the warm-up.
class BarPicturePlayer : public Player {
public:
    using Player::Player;
    struct Picture {
        float fraction;
        bool within;
        std::vector<unsigned char> pixels;
    };
    std::vector<Picture> pictures;
    float fraction = 0;
    bool within = false;
    void swapBuffers() override {
        const int width = getWindowWidth(), height = getWindowHeight();
        Picture p{fraction, within, std::vector<unsigned char>(size_t(width) * height * 4)};
        glPushAttrib(GL_PIXEL_MODE_BIT);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p.pixels.data());
        glPopClientAttrib();
        glPopAttrib();
        pictures.push_back(std::move(p));
        Player::swapBuffers();
    }
};

GLuint greenProgram() {
    const char* vertex = "void main() { gl_Position = ftransform(); }";
    const char* fragment = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }";
    const GLuint program = glCreateProgram();
    for (auto [kind, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vertex}, {GLenum(GL_FRAGMENT_SHADER), fragment}}) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

// State a frame may have between its nodes, each part of it enough to
// change a loading-bar frame drawn over it, and its check.
struct FrameState {
    GLuint texture = 0, program = 0;

    void make() {
        const unsigned char red[4] = {255, 0, 0, 255};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
        glBindTexture(GL_TEXTURE_2D, 0);
        program = greenProgram();
    }
    void drop() {
        glDeleteTextures(1, &texture);
        glDeleteProgram(program);
    }
    void set() const {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 16, 8);
        glViewport(8, 4, 40, 30);
        glLineWidth(5);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT_AND_BACK);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_NEVER, 0);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_NEVER, 0, 0);
        glEnable(GL_FOG);
        glShadeModel(GL_FLAT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const double away[4] = {0, 0, 0, -1};  // every vertex clipped
        glClipPlane(GL_CLIP_PLANE0, away);
        glEnable(GL_CLIP_PLANE0);
        glTranslatef(100, 0, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_TEXTURE_2D);
        glUseProgram(program);
        glMatrixMode(GL_TEXTURE);
    }
    void expectKept() const {
        auto integer = [](GLenum name) {
            GLint v = 0;
            glGetIntegerv(name, &v);
            return v;
        };
        auto integers = [](GLenum name, int n) {
            std::vector<GLint> v(size_t(n), 0);
            glGetIntegerv(name, v.data());
            return v;
        };
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(integer(GL_BLEND_SRC), GL_ZERO);
        EXPECT_EQ(integer(GL_BLEND_DST), GL_SRC_COLOR);
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_EQ(integers(GL_SCISSOR_BOX, 4), (std::vector<GLint>{0, 0, 16, 8}));
        EXPECT_EQ(integers(GL_VIEWPORT, 4), (std::vector<GLint>{8, 4, 40, 30}));
        GLfloat width = 0;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_EQ(width, 5.0f);
        EXPECT_EQ(integers(GL_POLYGON_MODE, 2), (std::vector<GLint>{GL_LINE, GL_LINE}));
        EXPECT_EQ(integers(GL_COLOR_WRITEMASK, 4), (std::vector<GLint>{1, 0, 1, 1}));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE) && glIsEnabled(GL_ALPHA_TEST) && glIsEnabled(GL_STENCIL_TEST) &&
                    glIsEnabled(GL_FOG) && glIsEnabled(GL_CLIP_PLANE0) && glIsEnabled(GL_TEXTURE_2D));
        EXPECT_EQ(integer(GL_SHADE_MODEL), GL_FLAT);
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), GLint(texture));
        EXPECT_EQ(integer(GL_CURRENT_PROGRAM), GLint(program));
        EXPECT_EQ(integer(GL_MATRIX_MODE), GL_TEXTURE);
        GLfloat modelview[16] = {};
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        EXPECT_EQ(modelview[12], 100.0f);
    }
};

} // namespace

// A loading-bar frame that comes between two nodes of a frame looks like
// one drawn from the state start-up left, whatever the frame had set, in the
// window or in a pbuffer; the frame then goes on with its state and in the
// pbuffer it was drawing into, whose pixels are as it left them.
TEST(PlayerLoadingBar, FramesWithinAFrameLookAsTheOthers) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    kxtest::ScratchDir scratch("player-bar-within");
    ASSERT_FALSE(scratch.path().empty());
    const std::string one = scratch.path() + "/one.kxc";
    writePBuffers(one, 1, 48, 32, 0, 2, true);
    StartUpOptions options = testStartUp(one, false);
    Platform::setRenderTextureAvailable(true);
    BarPicturePlayer player(options);
    useSmallWindow(player);
    player.open();
    FrameState state;
    state.make();
    Ref<EFX::TrackResource> resource(new EFX::TrackResource);
    resource->setTrack(trackOf(0, 1, {targetOf("p0", 0, 1, 1), targetOf("screen", 0, 1)}));
    double now = 0;
    BarRhythm::setClock([&now] { return now; });
    ReadProgress bar;
    WarmUpSettings settings;
    settings.budgetSeconds = 20;
    settings.bar = &bar.rhythm();
    int frames = 0;
    const WarmUpReport r = runWarmUp(
        player, *resource,
        [&](EFX::Track&, float, const std::function<void()>& between) {
            ++frames;
            auto barBetweenNodes = [&] {
                now += 0.3;
                player.within = true;
                between();
                player.within = false;
            };
            {
                SCOPED_TRACE("in the window");
                state.set();
                barBetweenNodes();
                state.expectKept();
            }
            SCOPED_TRACE("in the pbuffer");
            player.setRenderTarget("p0");
            const Ref<Rend::PBuffer> target = player.getRenderTarget();
            ASSERT_TRUE(target && target->isCurrent());
            glClearColor(0, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            state.set();
            barBetweenNodes();
            EXPECT_TRUE(player.getRenderTarget() == target && target->isCurrent());
            state.expectKept();
            unsigned char pixel[4] = {};
            glReadPixels(47, 31, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            EXPECT_EQ(std::vector<int>(pixel, pixel + 3), (std::vector<int>{0, 0, 255}));
            glUseProgram(0);
            player.setRenderTarget("screen");
        },
        [&](float done) {
            player.fraction = done;
            bar.moveTo(done);
        },
        settings);
    BarRhythm::setClock(nullptr);
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(r.failure.empty()) << r.failure;
    EXPECT_TRUE(r.leftOut.empty()) << r.leftOut;
    std::vector<BarPicturePlayer::Picture> within;
    for (const auto& p : player.pictures)
        if (p.within) within.push_back(p);
    EXPECT_EQ(within.size(), 2u);
    // Each drawn again from the state the warm-up leaves, which is the one it
    // found.
    for (const auto& p : within) {
        player.pictures.clear();
        ReadProgress again;
        again.moveTo(p.fraction);
        ASSERT_EQ(player.pictures.size(), 1u);
        EXPECT_TRUE(player.pictures[0].pixels == p.pixels) << "the bar at " << p.fraction;
    }
    state.drop();
    player.close();
}
