#pragma once
// The demo player: loads the container behind a loading bar, plays the music
// and runs the effect track at the music's position every frame.

#include <cstdint>
#include <functional>
#include <string>

#include "Player/BarRhythm.h"
#include "Player/WarmUp.h"
#include "core/KXCFormat.h"
#include "effects/EffectNode.h"
#include "render/ApplicationAdapter.h"

namespace EFX {
class TrackResource;
}

class ReadProgress;

// How start-up runs. The player's own: the random generator seeded from the
// process clock, the music made and started, "demo.kxc" (else "demo.kxz")
// from the working directory. Tools that draw the demo's frames change them.
struct StartUpOptions {
    bool clockSeed = true;
    uint32_t seed = 0;       // when clockSeed is off
    bool music = true;
    std::string container;   // a path to read instead of "demo.kxc" / "demo.kxz"
    bool warmUp = true;      // a copy of the track drawn into the back buffer before the music
    double warmUpSeconds = 1.0;  // the warm-up begins no frame once it has taken this long
};

class Player : public Rend::ApplicationAdapter {
public:
    explicit Player(const StartUpOptions& options = StartUpOptions());
    ~Player() override;

    void init() override;
    void shutdown() override;
    void update(float time) override;
    void render() override;
    void handleKeyUp(int key) override;
    void handleResize(int width, int height) override;
    // The run loop's frame time, or the warm-up's while it plays.
    double getFrameTime() override;

    const Core::Ref<EFX::Track>& getTrack() const { return track_; }
    // What start-up's warm-up did (ran is false when there was none).
    const WarmUpReport& getWarmUpReport() const { return warmUpReport_; }

    // The track's part of one frame at music time t: the update pass (asking
    // the window to close once t reaches the track's end) and the whole draw.
    void updateTrack(float t);
    void drawFrame(float t);

protected:
    // True while the warm-up plays its copy of the track.
    bool warmingUp() const { return warmUpFrameTime_ >= 0; }

private:
    // The frame's draw with the track given; `afterEach` is called after
    // each node's drawing.
    void drawTrackFrame(EFX::Track* track, float t, const std::function<void()>& afterEach = nullptr);
    // The warm-up (WarmUp.h) behind the loading bar, which it moves from
    // where reading left it to its end.
    void warmUp(const EFX::TrackResource& resource, ReadProgress& bar);

    StartUpOptions options_;
    double warmUpFrameTime_ = -1;  // the frame time while warming up, else negative
    WarmUpReport warmUpReport_;
    Core::Ref<EFX::Track> track_;
    // Set once shutdown has freed the music and the registries: the rest of
    // the closing iteration must not touch them.
    bool shutDown_ = false;
};

// Draws the loading bar after each entry the container reads, and for what
// start-up does after reading. A frame costs a whole redraw and a swap, so
// one is presented only when the bar's right edge lands on another pixel
// column than in the frame last presented, and no more often than its rhythm
// allows (BarRhythm.h); the first always draws, and finish() draws the last
// position asked for when that frame was skipped, so the bar ends where it
// would have. Everything after reading asks the same rhythm when to move it.
class ReadProgress : public Core::ProgressCallback {
public:
    // `laterSeconds`: the time start-up is expected to take after reading,
    // whose share of the bar reading leaves to it.
    explicit ReadProgress(double laterSeconds = 0);
    // Reading's fraction f, after the time T reading has taken so far: the
    // bar reaches f R / (R + later), where R = T / f is the whole reading's
    // time as expected now; it never moves back.
    void update(float fraction) override;
    // The bar to `position` (0 to 1) of its length.
    void moveTo(float position);
    void finish();
    // The last position asked for (0 before any).
    float lastFraction() const { return pending_ ? pendingFraction_ : drawnFraction_; }
    BarRhythm& rhythm() { return rhythm_; }

private:
    void draw(float fraction);
    // The pixel column the bar's right edge reaches in the current viewport.
    static int edgeColumn(float fraction);

    double laterSeconds_;
    double begun_;
    BarRhythm rhythm_;
    bool drawn_ = false;
    int drawnEdge_ = 0;
    float drawnFraction_ = 0.0f;
    bool pending_ = false;
    float pendingFraction_ = 0.0f;
};

// Initialises the track once more, as start-up does after reading it; the
// bar, when given, goes on moving with the time this takes.
void initialiseAgain(EFX::Track& track, ReadProgress* bar);

// True when "demo.kxc" is a regular file that can be opened for reading.
bool plainContainerPresent();

// Throws "You are missing some OpenGL extensions this demo needs" unless all
// the extensions the demo needs are available.
void checkRequiredExtensions();

// Makes the music stream from an entry whose name contains ".mp3" or ".ogg".
void findMusic(const Core::Ref<Core::Resource>& entry);

// Runs `body`; an escaping exception becomes (caption, text) as the fatal
// message box shows them. Returns true when the body returned normally.
bool runGuarded(const std::function<void()>& body, std::string& caption, std::string& text);
