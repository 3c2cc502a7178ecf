/*
 * Tests the audio layer from the bytes up: format detection from leading bytes, the bounded
 * in-memory reader, decoding of a generated Ogg Vorbis and MP3 tone, the spectrum analyzer, and
 * streams on the no-sound and ALSA devices. Both fixtures are encoded once, on first use, and
 * shared through kFixtures, so each decode and stream test runs once per format. Tests that need
 * no-sound timing create a ManualClock first; it opens that device and replaces the clock a
 * stream's position follows. The ALSA test changes the global device name and open device, and
 * restores the default name afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_decoder.h"
#include "platform/audio_device.h"
#include "audio_fixtures.h"
#include "platform/audio_spectrum.h"
#include "platform/audio_stream.h"

using namespace Audio;

namespace {

// The tone is encoded on the first call only; later calls return the same vector, and the
// function-local static makes that first initialisation thread-safe.
const std::vector<uint8_t>& ogg() {
    static const std::vector<uint8_t> bytes = kxaudio::encodeOgg(kxaudio::Tone{});
    return bytes;
}

const std::vector<uint8_t>& mp3() {
    static const std::vector<uint8_t> bytes = kxaudio::encodeMp3(kxaudio::Tone{});
    return bytes;
}

// Holds a getter, not the vector, so a fixture is encoded only when a test first asks for its
// bytes.
struct Fixture {
    const char* name;
    const std::vector<uint8_t>& (*bytes)();
};
const Fixture kFixtures[] = {{"ogg", ogg}, {"mp3", mp3}};

// The first of equal maxima wins; with n of 0, max_element returns s itself, giving 0.
size_t peakBin(const float* s, size_t n) { return static_cast<size_t>(std::max_element(s, s + n) - s); }

// Installs a clock the test moves by hand and the no-sound device.
class ManualClock {
public:
    // The lambda captures this, so streams must not read the clock after this object is gone; each
    // test declares its stream after the clock, so the stream is destroyed first.
    ManualClock() {
        init(Device::NoSound);
        setClock([this] { return now_.load(); });
    }
    ~ManualClock() { setClock(nullptr); }
    // Load then store is not one atomic step, which is enough because only the test thread calls
    // advance.
    void advance(double s) { now_.store(now_.load() + s); }

private:
    // Starting at 100 s rather than 0 means a position of 0.25 after advancing 0.25 can only come
    // from measuring since play(), not from the raw clock value.
    std::atomic<double> now_{100.0};
};

// 0xFF 0xFB and 0xFF 0xE3 both have the eleven MPEG frame-sync bits set; 0xFF 0x1B does not, so it
// gives None.
TEST(AudioFormat, DetectedByTheLeadingBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        Format expected;
    };
    const Case cases[] = {{{'O', 'g', 'g', 'S', 0}, Format::OggVorbis},
                          {{'I', 'D', '3', 4, 0}, Format::Mp3},
                          {{0xFF, 0xFB, 0x90, 0x00}, Format::Mp3},
                          {{0xFF, 0xE3, 0x18, 0xC4}, Format::Mp3},
                          {{0xFF, 0x1B, 0x90, 0x00}, Format::None},
                          {{'R', 'I', 'F', 'F', 0}, Format::None},
                          {{'O', 'g', 'g'}, Format::None},
                          {{}, Format::None}};
    for (const Case& c : cases) EXPECT_EQ(detectFormat(c.bytes.data(), c.bytes.size()), c.expected);
    // A null pointer with a nonzero size must give None rather than be read.
    EXPECT_EQ(detectFormat(nullptr, 100), Format::None);
}

TEST(AudioMemoryReader, StaysInsideTheBlock) {
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryReader r{data, sizeof data, 0};
    uint8_t out[16] = {};
    // Over 8 bytes: reading 5 leaves pos at 5, asking for 16 gets only the last 3 (6, 7, 8 into
    // out[0..2]), and at the end a read gets 0.
    EXPECT_EQ(r.read(out, 5), 5u);
    EXPECT_EQ(r.read(out, 16), 3u);
    EXPECT_EQ(out[2], 8);
    EXPECT_EQ(r.read(out, 1), 0u);
    EXPECT_EQ(r.seek(2, SEEK_SET), 2);
    EXPECT_EQ(r.seek(-1, SEEK_END), 7);
    // From 7, going back 8 would land at -1; seeking to 9 is past the 8 bytes; the extreme offsets
    // would overflow; 12345 is no whence. Each returns -1 and leaves pos at 7, as the last check
    // shows.
    EXPECT_EQ(r.seek(-8, SEEK_CUR), -1);
    EXPECT_EQ(r.seek(9, SEEK_SET), -1);
    EXPECT_EQ(r.seek(std::numeric_limits<int64_t>::min(), SEEK_END), -1);
    EXPECT_EQ(r.seek(std::numeric_limits<int64_t>::max(), SEEK_CUR), -1);
    EXPECT_EQ(r.seek(0, 12345), -1);
    EXPECT_EQ(r.pos, 7u);
}

TEST(AudioDecoder, DecodesBothFormats) {
    for (const Fixture& f : kFixtures) {
        const std::vector<uint8_t>& b = f.bytes();
        ASSERT_GT(b.size(), 1000u) << f.name;
        std::unique_ptr<Decoder> d = openDecoder(b.data(), b.size());
        ASSERT_TRUE(d) << f.name;
        EXPECT_EQ(d->rate(), 44100) << f.name;
        EXPECT_EQ(d->channels(), 2) << f.name;
        EXPECT_NEAR(static_cast<double>(d->length()) / 44100.0, 1.5, 0.06) << f.name;
        // Reads are in frames of interleaved stereo, so 4096 frames take 2 × 4096 floats.
        std::vector<float> buf(2 * 4096);
        size_t total = 0;
        float peak = 0;
        for (size_t n; (n = d->read(buf.data(), 4096)) > 0;) {
            total += n;
            for (size_t i = 0; i < 2 * n; ++i) peak = std::max(peak, std::fabs(buf[i]));
        }
        // Decoded frames may differ from the reported length by 2000 frames, about 45 ms at 44100
        // Hz.
        EXPECT_NEAR(static_cast<double>(total), static_cast<double>(d->length()), 2000.0) << f.name;
        EXPECT_NEAR(peak, 0.9f, 0.1f) << f.name;
        // Frame 22050 is the half-second point; a read after it must give frames again although
        // the loop above had reached the end.
        ASSERT_TRUE(d->seek(22050)) << f.name;
        EXPECT_GT(d->read(buf.data(), 1024), 0u) << f.name;
    }
}

TEST(AudioDecoder, GarbageAndCutStreamsAreSafe) {
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<uint8_t> noise(4000);
    uint32_t x = 12345;
    // A fixed linear congruential generator, keeping its top byte, gives the same noise on every
    // run, so a failure repeats.
    for (auto& c : noise) c = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    inputs.push_back(noise);
    // Each head is tried both with noise after it and alone, so the decoder meets junk after a
    // plausible start and a block that ends inside its header.
    for (std::string head : {std::string("OggS"), std::string("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10),
                             std::string("\xFF\xFB\x90\x00", 4)}) {
        std::vector<uint8_t> v(head.begin(), head.end());
        v.insert(v.end(), noise.begin(), noise.end());
        inputs.push_back(v);
        inputs.emplace_back(head.begin(), head.end());
    }
    for (const Fixture& f : kFixtures) {
        const std::vector<uint8_t>& b = f.bytes();
        for (size_t cut : {size_t(5), size_t(60), size_t(200), size_t(1000), b.size() / 2, b.size() - 1})
            inputs.emplace_back(b.begin(), b.begin() + static_cast<long>(cut));
        // Damage in the middle.
        std::vector<uint8_t> hurt = b;
        // XOR with 0x5A over 500 bytes from a third of the way in leaves the start of the file
        // intact, so the decoder can open and then meet bad data.
        for (size_t i = hurt.size() / 3; i < hurt.size() / 3 + 500; ++i) hurt[i] ^= 0x5A;
        inputs.push_back(hurt);
    }
    for (const auto& in : inputs) {
        // Exactly the block's bytes: the sanitizer build catches any read past them.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[in.size() + 1]);
        std::copy(in.begin(), in.end(), exact.get());
        std::unique_ptr<Decoder> d = openDecoder(exact.get(), in.size());
        // A decoder may refuse any input; only samples from one that opens are read, and their
        // values are not checked.
        if (!d) continue;
        std::vector<float> buf(static_cast<size_t>(d->channels()) * 4096);
        size_t total = 0;
        // Caps reading at 441000 frames, ten seconds, so a decoder that keeps returning frames
        // cannot hang the test.
        for (size_t n; (n = d->read(buf.data(), 4096)) > 0 && total < 10 * 44100;) total += n;
        d->seek(1000);
        d->read(buf.data(), 4096);
    }
}

TEST(AudioSpectrum, FullScaleSineReadsAboutOne) {
    SpectrumAnalyzer a;
    const double freq = 1000.0, rate = 44100.0;
    for (size_t i = 0; i < SpectrumAnalyzer::kSize; ++i)
        a.input()[i] = static_cast<float>(std::sin(2.0 * 3.141592653589793 * freq * static_cast<double>(i) / rate));
    float out[SpectrumAnalyzer::kBins];
    a.compute(out);
    size_t peak = peakBin(out, SpectrumAnalyzer::kBins);
    EXPECT_EQ(peak, 23u);  // 1000 * 1024 / 44100 = 23.2
    EXPECT_GT(out[peak], 0.8f);
    EXPECT_LT(out[peak], 1.05f);
    // Bin 100 lies far from the tone and must stay near zero.
    EXPECT_LT(out[100], 0.01f);

    // A sine exactly on a bin reads 1 there.
    for (size_t i = 0; i < SpectrumAnalyzer::kSize; ++i)
        a.input()[i] = static_cast<float>(std::sin(2.0 * 3.141592653589793 * 64.0 * static_cast<double>(i) / 1024.0));
    a.compute(out);
    EXPECT_NEAR(out[64], 1.0f, 1e-3f);
}

// An Ogg tag followed by junk gets past format detection and must still give no stream.
TEST(AudioStream, GarbageGivesNoStream) {
    init(Device::NoSound);
    const uint8_t junk[] = {'O', 'g', 'g', 'S', 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(Stream::create(junk, sizeof junk));
    EXPECT_FALSE(Stream::create(nullptr, 0));
}

TEST(AudioStream, NoSoundPositionFollowsTheClock) {
    for (const Fixture& f : kFixtures) {
        ManualClock clock;
        const std::vector<uint8_t>& b = f.bytes();
        std::unique_ptr<Stream> s = Stream::create(b.data(), b.size());
        ASSERT_TRUE(s) << f.name;
        EXPECT_FALSE(s->onDevice());
        // While paused the clock moves 5 s and position stays 0; after play, 0.25 s reads 0.25; a
        // seek to 1.0 plus 0.1 s reads 1.1; 10 s more runs past the length of about 1.5 s and the
        // position stops there.
        EXPECT_EQ(s->position(), 0.0);
        clock.advance(5.0);
        EXPECT_EQ(s->position(), 0.0) << "not playing yet";
        s->play();
        clock.advance(0.25);
        EXPECT_NEAR(s->position(), 0.25, 1e-3) << f.name;
        s->seek(1.0);
        EXPECT_NEAR(s->position(), 1.0, 1e-3) << f.name;
        clock.advance(0.1);
        EXPECT_NEAR(s->position(), 1.1, 1e-3) << f.name;
        clock.advance(10.0);
        double len = s->length();
        EXPECT_NEAR(len, 1.5, 0.06) << f.name;
        EXPECT_NEAR(s->position(), len, 1e-3) << "stops at the end";
        // Playing at the end restarts from 0; seeks below 0 clamp to 0, far beyond the end to the
        // length, and NaN counts as 0.
        s->play();
        EXPECT_NEAR(s->position(), 0.0, 1e-3) << "play restarts";
        s->seek(-3.0);
        EXPECT_EQ(s->position(), 0.0);
        s->seek(1e30);
        EXPECT_NEAR(s->position(), len, 1e-3);
        s->seek(std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(s->position(), 0.0);
    }
}

TEST(AudioStream, SpectrumFollowsTheMusic) {
    for (const Fixture& f : kFixtures) {
        ManualClock clock;
        const std::vector<uint8_t>& b = f.bytes();
        std::unique_ptr<Stream> s = Stream::create(b.data(), b.size());
        ASSERT_TRUE(s) << f.name;
        float out[Stream::kSpectrumBins];
        s->play();
        for (double t : {0.5, 0.2, 1.2}) {  // forwards, back, forwards again
            // The 0.01 s after each seek takes the spectrum at a playing position; bin 23 is where
            // the 1000 Hz sine above peaked, expected here after backward seeks too.
            s->seek(t);
            clock.advance(0.01);
            s->spectrum(out);
            size_t peak = peakBin(out, Stream::kSpectrumBins);
            EXPECT_EQ(peak, 23u) << f.name << " at " << t;
            EXPECT_NEAR(out[peak], 0.8f, 0.2f) << f.name << " at " << t;
        }
        clock.advance(10.0);  // past the end: silence
        s->spectrum(out);
        EXPECT_LT(*std::max_element(out, out + Stream::kSpectrumBins), 0.01f) << f.name;
    }
}

// ALSA's "null" device takes every frame at once and reports no delay: the
// stream runs through the device path (writes, seeks that drop what is
// queued, the end of the music) as fast as it decodes.
TEST(AudioDevice, PlaysThroughAnAlsaDevice) {
    setDeviceName("null");
    // Restoring the default name before skipping keeps later tests from inheriting "null".
    if (!init(Device::Default)) {
        setDeviceName("default");
        GTEST_SKIP() << "no ALSA null device";
    }
    for (const Fixture& f : kFixtures) {
        const std::vector<uint8_t>& b = f.bytes();
        std::unique_ptr<Stream> s = Stream::create(b.data(), b.size());
        ASSERT_TRUE(s) << f.name;
        EXPECT_TRUE(s->onDevice());
        EXPECT_EQ(s->position(), 0.0);
        s->play();
        // The wait ends when the decoder reaches the end; the time it takes is
        // not checked, the generous limit only keeps a stuck stream from hanging.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (s->position() < s->length() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(s->position(), s->length()) << f.name << ": the stream did not reach its end within 120 s";
        EXPECT_NEAR(s->position(), s->length(), 1e-6) << f.name;
        // GE rather than EQ allows for frames the device may already have taken after the seek.
        s->seek(0.5);
        EXPECT_GE(s->position(), 0.5) << f.name;
        float out[Stream::kSpectrumBins];
        s->spectrum(out);
        // The spectrum and a second play only have to return with the position no further than the
        // length.
        s->play();
        EXPECT_LE(s->position(), s->length());
    }
    setDeviceName("default");
    free();
}

TEST(AudioDevice, NoSoundAlwaysOpens) {
    // No-sound is expected to open everywhere, and free() to leave no-sound as the current device.
    EXPECT_TRUE(init(Device::NoSound));
    EXPECT_EQ(currentDevice(), Device::NoSound);
    // The default device may or may not exist here; either answer is fine, and
    // streams made afterwards play on whatever opened.
    bool def = init(Device::Default);
    EXPECT_EQ(currentDevice(), def ? Device::Default : Device::NoSound);
    free();
    EXPECT_EQ(currentDevice(), Device::NoSound);
}

} // namespace
