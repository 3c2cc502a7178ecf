// The player's pieces: the fatal-error captions, the music finder, the loading
// bar (read back from a real window) and the end of the track.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ios>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "Player/Player.h"
#include "core/Message.h"
#include "core/Music.h"
#include "platform/gl_extensions.h"
#include "effects/TextEffect.h"
#include "render/Font.h"
#include "scene/Particles.h"
#include "scratch_dir.h"

namespace {

struct Foreign {};  // not a standard exception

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

// The player stepped a sixtieth of a second a frame, its frame time
// following, so that the scene's particles emit and move as when playing.
class SteppedPlayer : public Player {
public:
    using Player::Player;
    double getFrameTime() override { return 1.0 / 60.0; }
};

void writeWord(std::ofstream& out, uint64_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); }

// Meant for a process of its own (fresh registries, driver and generator):
// the sample's start-up with the warm-up on or off, then frames stepped
// through stretches of effects that keep state from frame to frame or draw
// from the generator (pbuffer, scene particles, GLSL passes, distortion,
// knives, tentacle, outro). Writes the generator's state and the particle
// records after start-up and at the end, and every tenth frame's pixels.
void recordSteppedFrames(const std::string& container, bool warmUp, const std::string& path) {
    StartUpOptions options;
    options.clockSeed = false;
    options.seed = 11;
    options.music = false;
    options.container = container;
    options.warmUp = warmUp;
    Platform::setRenderTextureAvailable(true);
    SteppedPlayer player(options);
    Rend::WindowSettings ws = player.getWindowSettings();
    ws.width = 320;
    ws.height = 240;
    ws.fullscreen = false;
    player.setWindowSettings(ws);
    player.open();
    player.queryLimits();
    std::ofstream out(path, std::ios::binary);
    writeWord(out, Math::randomState());
    writeWord(out, SG::Particles::getTotalRecords());
    const float stretches[][2] = {{4.0f, 4.3f},   {16.0f, 17.0f}, {22.0f, 22.3f}, {33.75f, 34.0f},
                                  {36.6f, 37.0f}, {43.0f, 43.5f}, {46.0f, 46.2f}};
    std::vector<unsigned char> pixels(320 * 240 * 4);
    int frame = 0;
    for (const auto& s : stretches)
        for (int i = 0; s[0] + i / 60.0f <= s[1]; ++i, ++frame) {
            const float t = s[0] + i / 60.0f;
            player.updateTrack(t);
            player.drawFrame(t);
            if (frame % 10 == 0) {
                glFinish();
                glReadBuffer(GL_BACK);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
            }
            player.swapBuffers();
        }
    writeWord(out, Math::randomState());
    writeWord(out, SG::Particles::getTotalRecords());
    out.close();
    std::_Exit(out ? 0 : 1);
}

} // namespace

// The warm-up draws copies of the track and its scenes: with it or without
// it, start-up leaves the generator and the particle records as they were
// and every later frame shows the same pixels.
TEST(PlayerWarmUp, ChangesNoFrameAndNoState) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    // Each start-up in a process of its own, which runs this test again up to
    // its own statement: the sample is made once, by the first process.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // The children (each death test runs this case anew) find the parent's folder.
    std::string dir;
    std::optional<kxtest::ScratchDir> scratch;
    if (const char* d = std::getenv("KX_TEST_WARMUP_DIR")) {
        dir = d;
    } else {
        scratch.emplace("player-warmup");
        ASSERT_FALSE(scratch->path().empty());
        dir = scratch->path();
        ASSERT_EQ(std::system((std::string(MKDEMO) + " '" + dir + "' --no-music --only kxc").c_str()), 0);
        setenv("KX_TEST_WARMUP_DIR", dir.c_str(), 1);
    }
    EXPECT_EXIT(recordSteppedFrames(dir + "/demo.kxc", false, dir + "/cold.bin"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(recordSteppedFrames(dir + "/demo.kxc", true, dir + "/warm.bin"), ::testing::ExitedWithCode(0), "");
    unsetenv("KX_TEST_WARMUP_DIR");
    auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string cold = readAll(dir + "/cold.bin"), warm = readAll(dir + "/warm.bin");
    // Four words around every tenth frame's pixels.
    const size_t frameBytes = 320 * 240 * 4;
    ASSERT_GT(cold.size(), 32u);
    ASSERT_EQ((cold.size() - 32) % frameBytes, 0u);
    const size_t frames = (cold.size() - 32) / frameBytes;
    EXPECT_GE(frames, 10u);
    ASSERT_EQ(warm.size(), cold.size());
    EXPECT_EQ(warm.substr(0, 16), cold.substr(0, 16)) << "start-up state";
    EXPECT_EQ(warm.substr(warm.size() - 16), cold.substr(cold.size() - 16)) << "state after the frames";
    for (size_t f = 0; f < frames; ++f) {
        const std::string a = cold.substr(16 + f * frameBytes, frameBytes), b = warm.substr(16 + f * frameBytes, frameBytes);
        EXPECT_EQ(a, b) << "frame " << f * 10;
        // Each frame read back shows a picture, not one colour.
        bool varied = false;
        for (size_t px = 4; px < a.size() && !varied; px += 4) varied = a.compare(px, 4, a, 0, 4) != 0;
        EXPECT_TRUE(varied) << "frame " << f * 10;
    }
    // The scene's particles were stepped: some records are alive at the end.
    uint64_t records = 0;
    std::memcpy(&records, cold.data() + cold.size() - 8, 8);
    EXPECT_GT(records, 0u);
}
