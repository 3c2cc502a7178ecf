/*
 * Drives the music player's global state through the no-sound device, using a clock that the
 * fixture moves by hand. It checks position, seeking, the stop at the track's end, spectrum
 * updates and the reference held on the loaded resource, for an Ogg and an MP3 encoding of the
 * same tone. When no stream loads, position follows the clock with no end and the spectrum stays
 * at zero. Two tests use the real clock, one of them the default device. Teardown shuts down,
 * clears the clock and drops the resource, because all of this state outlives each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/Music.h"
#include "core/TimeFunctions.h"
#include "audio_fixtures.h"

using Core::Ref;
using Core::Resource;

namespace {

Ref<Resource> resourceOf(const std::vector<uint8_t>& bytes, const char* name) {
    Ref<Resource> r(new Resource());
    r->setName(name);
    r->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return r;
}

Ref<Resource> oggResource() {
    // Encoded once per process in a function-local static; each call wraps those bytes in a new
    // Resource.
    static const std::vector<uint8_t> bytes = kxaudio::encodeOgg(kxaudio::Tone{});
    return resourceOf(bytes, "music.ogg");
}

Ref<Resource> mp3Resource() {
    static const std::vector<uint8_t> bytes = kxaudio::encodeMp3(kxaudio::Tone{});
    return resourceOf(bytes, "music.mp3");
}

// std::max_element returns the first of equal maxima, so an all-zero spectrum gives bin 0.
size_t peakBin() {
    const float* s = Music::getSpectrum();
    return static_cast<size_t>(std::max_element(s, s + Music::kSpectrumBins) - s);
}

// The no-sound device with a clock the test moves by hand.
class MusicClock : public ::testing::Test {
protected:
    // A start of 50 rather than 0 shows that positions count from play and seek, not from clock
    // zero.
    std::atomic<double> now{50.0};
    void SetUp() override {
        Music::initNoSound();
        // The lambda captures this, so TearDown must clear the clock before the fixture is
        // destroyed.
        Music::setClock([this] { return now.load(); });
    }
    void TearDown() override {
        Music::shutdown();
        Music::setClock(nullptr);
        Music::resource.reset();
    }
    // A load followed by a store, not an atomic add; only the test thread moves the clock.
    void advance(double s) { now.store(now.load() + s); }
};

TEST_F(MusicClock, PlaysSeeksAndFollowsTheSpectrum) {
    for (Ref<Resource> res : {oggResource(), mp3Resource()}) {
        ASSERT_TRUE(Music::loadFromResource(res)) << res->getName();
        EXPECT_EQ(Music::resource, res);
        Music::play();
        advance(0.5);
        EXPECT_NEAR(Music::getPosition(), 0.5f, 1e-3f);
        Music::seek(1.0f);
        EXPECT_NEAR(Music::getPosition(), 1.0f, 1e-3f);
        float* spectrum = Music::getSpectrum();
        // The spectrum is read through a pointer kept from before the clock moved.
        float before = spectrum[23];
        advance(0.01);
        EXPECT_EQ(spectrum[23], before) << "changes only in update";
        Music::update();
        EXPECT_EQ(Music::getSpectrum(), spectrum);
        EXPECT_EQ(peakBin(), 23u) << res->getName();
        EXPECT_NEAR(spectrum[23], 0.8f, 0.2f);

        // A spectrum function reads the band.
        Math::FFTFunction band;
        band.setBin(23);
        EXPECT_EQ(band.evaluate(0.0f), spectrum[23]);

        advance(10.0);
        // The tone lasts about 1.5 s, so ten seconds more from 1.0 leaves the position at the end
        // rather than at 11.
        EXPECT_NEAR(Music::getPosition(), 1.5f, 0.06f) << "stops at the end";
    }
}

TEST_F(MusicClock, LoadingAgainReplacesStreamAndResource) {
    Ref<Resource> first = oggResource();
    Ref<Resource> second = mp3Resource();
    ASSERT_TRUE(Music::loadFromResource(first));
    Music::play();
    // The count is taken after the first load; the second load must drop exactly the one reference
    // that Music held.
    int held = first->refCount();
    ASSERT_TRUE(Music::loadFromResource(second));
    EXPECT_EQ(first->refCount(), held - 1);
    EXPECT_EQ(Music::resource, second);
    Music::play();
    advance(0.25);
    EXPECT_NEAR(Music::getPosition(), 0.25f, 1e-3f);
}

TEST_F(MusicClock, NoStreamRunsOnTheWallClock) {
    struct Case {
        const char* what;
        Ref<Resource> res;
    };
    // Begins with the same four bytes as an Ogg page, followed by junk.
    const std::vector<uint8_t> garbage = {'O', 'g', 'g', 'S', 0, 0, 0, 0, 9, 9, 9, 9, 9};
    const Case cases[] = {{"empty handle", Ref<Resource>()},
                          {"no bytes", Ref<Resource>(new Resource())},
                          {"garbage", resourceOf(garbage, "bad.ogg")}};
    for (const Case& c : cases) {
        EXPECT_FALSE(Music::loadFromResource(c.res)) << c.what;
        EXPECT_FALSE(Music::stream) << c.what;
        Music::play();
        advance(0.75);
        EXPECT_NEAR(Music::getPosition(), 0.75f, 1e-3f) << c.what;
        Music::seek(20.0f);
        advance(1.0);
        // Without a stream there is no track length: a seek to 20 followed by one second gives 21.
        EXPECT_NEAR(Music::getPosition(), 21.0f, 1e-3f) << c.what << ": no end without music";
        Music::update();
        // The largest bin being 0 means every bin is 0.
        EXPECT_EQ(Music::getSpectrum()[peakBin()], 0.0f);
    }
    // An empty handle kept the resource before it.
    EXPECT_EQ(Music::resource->getName(), "bad.ogg");
}

// A track may start anywhere: a time before the music's start, or not a
// number, plays from 0 with or without a stream (a clock left at -1e30 would
// never move); past the end a stream waits at its end, the wall clock at 0.
TEST_F(MusicClock, SeeksOutsideTheMusicStartAtItsEdges) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float to;
        float withStream, withoutStream;
    } cases[] = {{std::nanf(""), 0, 0}, {-inf, 0, 0}, {-1e30f, 0, 0}, {-1e7f, 0, 0}, {-0.5f, 0, 0},
                 {inf, 1.5f, 0}, {0.75f, 0.75f, 0.75f}};
    for (bool withStream : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.to) + (withStream ? " with a stream" : " without"));
            if (withStream) {
                ASSERT_TRUE(Music::loadFromResource(oggResource()));
            } else {
                EXPECT_FALSE(Music::loadFromResource(Ref<Resource>(new Resource())));
            }
            Music::play();
            Music::seek(c.to);
            const float at = withStream ? c.withStream : c.withoutStream;
            EXPECT_NEAR(Music::getPosition(), at, 1e-3f);
            advance(0.25);
            // With a stream the position cannot pass 1.5, the tone's end; without one it just adds
            // the 0.25 s.
            EXPECT_NEAR(Music::getPosition(), withStream ? std::min(at + 0.25f, 1.5f) : at + 0.25f, 0.06f);
        }
    }
}

TEST_F(MusicClock, AStreamFollowedByGarbageLeavesNoStream) {
    ASSERT_TRUE(Music::loadFromResource(oggResource()));
    Music::play();
    advance(0.3);
    Music::update();
    // The failed load leaves no stream behind, so the seek to 2 s past the tone's end is kept on
    // the clock.
    EXPECT_FALSE(Music::loadFromResource(resourceOf({1, 2, 3, 4, 5, 6}, "x.mp3")));
    Music::seek(2.0f);
    EXPECT_NEAR(Music::getPosition(), 2.0f, 1e-3f);
    Music::update();
    Music::shutdown();
    Music::update();
    // After shutdown the position reads 0.
    EXPECT_NEAR(Music::getPosition(), 0.0f, 1e-3f);
}

TEST(MusicRealClock, NoSoundClockAdvancesInRealTime) {
    Music::initNoSound();
    Music::setClock(nullptr);
    ASSERT_TRUE(Music::loadFromResource(oggResource()));
    Music::play();
    // Against the time that really passed, which a loaded machine stretches
    // past the half second asked for.
    const auto t0 = std::chrono::steady_clock::now();
    float start = Music::getPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Music::update();
    float pos = Music::getPosition();
    const double passed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The lower bound, 0.3 s, catches a clock that does not move; the next check ties the advance
    // to the measured time.
    EXPECT_GE(pos - start, 0.5f - 0.2f);
    EXPECT_NEAR(pos - start, passed, 0.2);
    Music::shutdown();
    Music::resource.reset();
}

TEST(MusicRealClock, InitFallsBackWithoutASoundCard) {
    // Without a card the default device does not open and the no-sound one is
    // used; with one, the stream plays there. Either way the clock runs.
    Music::init();
    ASSERT_TRUE(Music::loadFromResource(mp3Resource()));
    Music::play();
    Music::seek(0.5f);
    float pos = Music::getPosition();
    EXPECT_GE(pos, 0.4f);
    // The wide window accepts either device, along with any time spent opening the default one.
    EXPECT_LE(pos, 1.6f);
    Music::update();
    Music::shutdown();
    Music::resource.reset();
}

} // namespace
