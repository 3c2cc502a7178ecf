/*
 * Keeps the process-wide choice between ALSA output and the no-sound device, the ALSA device name
 * and the no-sound clock behind one mutex, and wraps one ALSA playback handle per stream. init()
 * only probes the named device: it opens, configures and closes it. Streams read the name in
 * PcmOutput::open and the clock through now().
 */
#include "platform/audio_device.h"

#include <atomic>
#include <mutex>

#include <alsa/asoundlib.h>

#include "platform/timer.h"

namespace Audio {

namespace {

// Kept for the whole process: stream threads may still ask for the clock
// while static objects are being destroyed at exit.
struct State {
    // Guards every other member of State.
    std::mutex mutex;
    Device device = Device::NoSound;
    std::string deviceName = "default";
    Clock clock;
};
// Mirrors whether st.clock is set, so now() skips the mutex while no clock is installed.
std::atomic<bool> g_customClock{false};

State& state() {
    // Allocated and never deleted, so it outlives static destruction.
    static State* s = new State;
    return *s;
}

// ALSA error handler that discards every message.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaMessages() {
    static std::once_flag once;
    // The handler is process-wide in ALSA, so it is installed once.
    std::call_once(once, [] { snd_lib_error_set_handler(quietAlsa); });
}

} // namespace

bool init(Device device) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (device == Device::NoSound) {
        st.device = Device::NoSound;
        return true;
    }
    silenceAlsaMessages();
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so a busy device makes the probe fail at once instead of waiting.
    if (snd_pcm_open(&pcm, st.deviceName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    // Probes stereo 44100 Hz float at 100 ms latency with resampling allowed; the handle is closed
    // right after.
    int rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100, 1, 100000);
    snd_pcm_close(pcm);
    if (rc < 0) return false;
    st.device = Device::Default;
    return true;
}

void free() {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.device = Device::NoSound;
}

Device currentDevice() {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    return st.device;
}

void setDeviceName(const std::string& name) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.deviceName = name;
}

void setClock(Clock clock) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.clock = std::move(clock);
    // An empty Clock clears the flag, returning now() to the monotonic clock.
    g_customClock.store(static_cast<bool>(st.clock), std::memory_order_release);
}

double now() {
    // The common case, the monotonic clock, takes no lock.
    if (!g_customClock.load(std::memory_order_acquire)) return Platform::monotonicSeconds();
    Clock c;
    {
        State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
        // Copied under the lock and called after it is released, so a slow clock does not hold the
        // mutex.
        c = st.clock;
    }
    return c ? c() : Platform::monotonicSeconds();
}

// ---------------------------------------------------------------------------

std::unique_ptr<PcmOutput> PcmOutput::open(int rate, int channels) {
    silenceAlsaMessages();
    std::string name;
    {
        State& st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        name = st.deviceName;
    }
    snd_pcm_t* pcm = nullptr;
    // Blocking mode, so write() waits for room in the device buffer.
    if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
    // Same 100 ms latency and resampling as the probe, at the stream's own rate and channel count.
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(channels),
                           static_cast<unsigned>(rate), 1, 100000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    std::unique_ptr<PcmOutput> out(new PcmOutput());
    out->pcm_ = pcm;
    out->channels_ = channels;
    return out;
}

PcmOutput::~PcmOutput() {
    snd_pcm_t* pcm = static_cast<snd_pcm_t*>(pcm_);
    // Discards queued frames rather than waiting for them to play.
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
}

bool PcmOutput::write(const float* interleaved, size_t frames) {
    snd_pcm_t* pcm = static_cast<snd_pcm_t*>(pcm_);
    while (frames > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm, interleaved, frames);
        if (n < 0) {
            // Recovers silently from underruns and suspends; only a failed recovery gives up.
            if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
            continue;
        }
        // n counts frames, so the pointer moves n * channels floats.
        interleaved += static_cast<size_t>(n) * static_cast<size_t>(channels_);
        frames -= static_cast<size_t>(n);
    }
    return true;
}

int64_t PcmOutput::delay() {
    snd_pcm_sframes_t d = 0;
    // Errors and negative delays read as 0, so the heard position computed from it never exceeds
    // the frames written.
    if (snd_pcm_delay(static_cast<snd_pcm_t*>(pcm_), &d) < 0 || d < 0) return 0;
    return d;
}

void PcmOutput::drop() {
    snd_pcm_t* pcm = static_cast<snd_pcm_t*>(pcm_);
    snd_pcm_drop(pcm);
    // A dropped PCM is stopped; preparing it lets the next write start.
    snd_pcm_prepare(pcm);
}

} // namespace Audio
