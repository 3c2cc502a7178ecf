#pragma once
// The music clock: one stream played from a resource held in memory, whose
// playing position is the demo's time, and the spectrum of what is playing,
// refreshed once per frame.

#include <functional>
#include <memory>

#include "core/Countable.h"
#include "core/Resource.h"
#include "platform/audio_stream.h"

namespace Music {

constexpr int kSpectrumBins = 512;

// The one stream; none until one has been made and after shutdown.
extern std::unique_ptr<Audio::Stream> stream;
// The resource whose bytes the stream plays; held until it is replaced.
extern Core::Ref<Core::Resource> resource;
// The spectrum as last fetched by update(); all 0 before.
extern float spectrum[kSpectrumBins];

// Opens ALSA's default device, or the no-sound device when that fails.
void init();
// Makes the stream from the resource's bytes, freeing the earlier stream
// first. False when no stream came of it (no resource, no bytes, or bytes
// that decode to nothing): the clock then runs on the wall clock from play
// and seek.
bool loadFromResource(const Core::Ref<Core::Resource>& res);
// Plays from the start.
void play();
// A stream starts again at `seconds` within the music: at 0 for a time
// before its start or not a number, at its end for one past it. Without a
// stream the clock starts at wallClockStart(seconds).
void seek(float seconds);
// Where a seek puts the clock without a stream: the time asked when it is a
// positive number, else 0 (the stream's start, so a negative, infinite or
// NaN time plays from 0 with or without music).
double wallClockStart(float seconds);
// Seconds from the start of the music as heard.
float getPosition();
// Refreshes the spectrum from what is playing.
void update();
float* getSpectrum();
// Frees the stream and closes the output.
void shutdown();

// Test interface: init() that skips the sound device, and the clock of the
// no-sound device (an empty function restores the monotonic clock).
void initNoSound();
void setClock(std::function<double()> clock);

} // namespace Music
