#pragma once
// The sample demo's music: a short tune synthesised from a fixed score and
// encoded as Ogg Vorbis, the same bytes on every run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mkdemo {

// Interleaved stereo samples in [-1, 1] at `rate`: tuneFrames() of them.
std::vector<float> synthesiseTune(int rate, double seconds);
// The frames of a tune of `seconds` at `rate`, the whole ones.
size_t tuneFrames(int rate, double seconds);

// Ogg Vorbis bytes of interleaved stereo samples; empty on failure.
std::string encodeOggVorbis(const std::vector<float>& stereo, int rate);

} // namespace mkdemo
