#pragma once
// Small music files made on the spot: a sine tone encoded as Ogg Vorbis and as MP3.

#include <cstdint>
#include <vector>

namespace kxaudio {

struct Tone {
    double frequency = 1000.0;
    double seconds = 1.5;
    int rate = 44100;
    int channels = 2;
    float amplitude = 0.9f;
};

std::vector<uint8_t> encodeOgg(const Tone& tone);
std::vector<uint8_t> encodeMp3(const Tone& tone);

} // namespace kxaudio
