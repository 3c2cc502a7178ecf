// Per-call cost of envelope and variable-map evaluation on a 64-key envelope,
// and of the music clock's per-frame spectrum update, each against a
// reference measured in the same run:
//   - envelope and variable map: a plain linear interpolation over the same keys;
//   - Music::update: one call of the FFT library alone on a block of the same size.
// --smoke runs a few thousand iterations only.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "audio_fixtures.h"
#include "core/Envelope.h"
#include "core/Music.h"
#include "core/TimeFunctions.h"
#include "core/Variable.h"
#include "platform/audio_spectrum.h"

namespace {

volatile float g_sink;

// Best per-call time in nanoseconds over a few rounds.
double perCall(long iterations, const std::function<void(long)>& body) {
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        for (long i = 0; i < iterations; ++i) body(i);
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(iterations));
    }
    return best;
}

struct PlainKeys {
    std::vector<float> time, value;
    float evaluate(float t) const {
        if (t <= time.front()) return value.front();
        if (t >= time.back()) return value.back();
        size_t i = 0;
        while (i + 1 < time.size() && t > time[i + 1]) ++i;
        float u = (t - time[i]) / (time[i + 1] - time[i]);
        return value[i] + u * (value[i + 1] - value[i]);
    }
};

void report(const char* what, double ns, double refNs, const char* ref) {
    std::printf("%-34s %9.1f ns/call   reference (%s) %9.1f ns   ratio %.2f\n", what, ns, ref, refNs, ns / refNs);
}

} // namespace

int main(int argc, char** argv) {
    bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const long evalIterations = smoke ? 2000 : 2000000;
    const long updateIterations = smoke ? 500 : 50000;

    // 64 linear keys over 0 ... 63 s with varied values.
    const int kKeys = 64;
    Core::Ref<Math::Envelope> env(new Math::Envelope());
    PlainKeys plain;
    for (int k = 0; k < kKeys; ++k) {
        float v = static_cast<float>((k * 37) % 11) - 5.0f;
        env->insertKey(Math::createLinearKey(v, static_cast<float>(k)));
        plain.time.push_back(static_cast<float>(k));
        plain.value.push_back(v);
    }
    auto timeAt = [](long i) { return static_cast<float>(i % 6300) * 0.01f; };

    double refNs = perCall(evalIterations, [&](long i) { g_sink = plain.evaluate(timeAt(i)); });
    double envNs = perCall(evalIterations, [&](long i) { g_sink = env->evaluate(timeAt(i)); });

    Core::VariableMap map;
    const char* names[] = {"Alpha", "Amplitude", "Axis", "Beats per minute", "Colour", "Count", "Phase", "Radius"};
    for (const char* n : names) map.addVariable(n, Core::Ref<Core::Variable>(new Core::FloatVariable()), n);
    Core::Ref<Core::FloatVariable> radius = Core::dynamicRef<Core::FloatVariable>(map.find("Radius"));
    radius->setEnvelope(env);
    Core::FloatValue out;
    double mapNs = perCall(evalIterations, [&](long i) {
        map.evaluate("Radius", timeAt(i), &out);
        g_sink = out.value;
    });

    // The music clock on the no-sound device, playing a tone in real time.
    kxaudio::Tone tone;
    tone.seconds = smoke ? 2.0 : 20.0;
    std::vector<uint8_t> ogg = kxaudio::encodeOgg(tone);
    Core::Ref<Core::Resource> res(new Core::Resource());
    res->setData(ogg.data(), static_cast<uint32_t>(ogg.size()));
    Music::initNoSound();
    if (!Music::loadFromResource(res)) {
        std::fprintf(stderr, "bench_anim: the tone did not decode\n");
        return 1;
    }
    Music::play();
    Music::update();
    Audio::SpectrumAnalyzer fft;
    for (size_t i = 0; i < Audio::SpectrumAnalyzer::kSize; ++i) fft.input()[i] = static_cast<float>(i % 7);
    double fftNs = perCall(updateIterations, [&](long) { fft.transformOnly(); });
    double updateNs = perCall(updateIterations, [&](long) {
        Music::update();
        g_sink = Music::getSpectrum()[23];
    });
    Music::shutdown();

    std::printf("bench_anim%s\n", smoke ? " (smoke)" : "");
    report("Math::Envelope::evaluate (64 keys)", envNs, refNs, "plain lerp");
    report("Core::VariableMap::evaluate", mapNs, refNs, "plain lerp");
    report("Music::update", updateNs, fftNs, "FFT alone");
    return 0;
}
