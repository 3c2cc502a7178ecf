#pragma once
// The audio output: ALSA's default device when it opens, otherwise the
// no-sound device, on which nothing is heard but streams still play against
// a monotonic clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Audio {

enum class Device { Default, NoSound };

// Chooses the output. Default succeeds only when ALSA's default playback
// device opens; NoSound always succeeds.
bool init(Device device);
// Closes the output choice; streams made afterwards play on the no-sound device.
void free();
Device currentDevice();

// The ALSA playback device that Device::Default stands for: "default"
// unless a program (a test) names another before init().
void setDeviceName(const std::string& name);

// The no-sound device's clock in seconds. The default is the monotonic clock;
// a program that needs another one (a test) installs it here.
using Clock = std::function<double()>;
void setClock(Clock clock);
double now();

// One ALSA playback device opened for a stream's format.
class PcmOutput {
public:
    // None when the device does not open at that format.
    static std::unique_ptr<PcmOutput> open(int rate, int channels);
    ~PcmOutput();

    // Blocks until the frames are queued; false on a failure it cannot recover from.
    bool write(const float* interleaved, size_t frames);
    // Frames queued but not yet heard.
    int64_t delay();
    // Drops what is queued and gets ready for new frames.
    void drop();

private:
    PcmOutput() = default;
    void* pcm_ = nullptr;
    int channels_ = 0;
};

} // namespace Audio
