#include "core/Music.h"

#include <algorithm>
#include <cmath>

namespace Music {

// Defined before the stream, so that at exit the stream goes first.
Core::Ref<Core::Resource> resource;
std::unique_ptr<Audio::Stream> stream;
float spectrum[kSpectrumBins] = {};

namespace {

// Without a stream the clock runs on the no-sound device's wall clock.
struct WallClock {
    bool running = false;
    double base = 0.0;
    double start = 0.0;

    void restart(double at) {
        base = at;
        start = Audio::now();
    }
    double position() const { return running ? base + (Audio::now() - start) : base; }
} g_wall;

} // namespace

void init() {
    if (!Audio::init(Audio::Device::Default)) Audio::init(Audio::Device::NoSound);
}

void initNoSound() { Audio::init(Audio::Device::NoSound); }

void setClock(std::function<double()> clock) { Audio::setClock(std::move(clock)); }

bool loadFromResource(const Core::Ref<Core::Resource>& res) {
    // The stream reads the old resource's bytes: free it before the resource goes.
    stream.reset();
    if (res && res->getSize() > 0) stream = Audio::Stream::create(res->getData(), res->getSize());
    resource = res;
    return stream != nullptr;
}

void play() {
    if (stream) {
        stream->play();
        return;
    }
    g_wall.running = true;
    g_wall.restart(0.0);
}

void seek(float seconds) {
    if (stream) {
        stream->seek(seconds);
        return;
    }
    g_wall.restart(wallClockStart(seconds));
}

double wallClockStart(float seconds) { return seconds > 0.0f && std::isfinite(seconds) ? seconds : 0.0; }

float getPosition() {
    return static_cast<float>(stream ? stream->position() : g_wall.position());
}

void update() {
    if (stream)
        stream->spectrum(spectrum);
    else
        std::fill(spectrum, spectrum + kSpectrumBins, 0.0f);
}

float* getSpectrum() { return spectrum; }

void shutdown() {
    stream.reset();
    g_wall = WallClock();
    Audio::free();
}

} // namespace Music
