// The player's frame on the sample demo at 800x600: median and 95th percentile
// milliseconds per frame (update, render, swap, glFinish) over a fixed span of
// the track, against an empty frame (clear and swap) measured in the same run;
// and the start-up time against reading the container's bytes alone.
//
//   bench_player [--smoke]     needs an X display; full: 6 s of track, smoke: 1 s

#include <GL/glew.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Player/Player.h"
#include "core/Music.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct Stats {
    double median = 0, p95 = 0;
    size_t frames = 0;
};

Stats summarise(std::vector<double> v) {
    Stats s;
    s.frames = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
    return s;
}

Rend::WindowSettings window800() {
    Rend::WindowSettings ws;
    ws.title = "Player";
    ws.width = 800;
    ws.height = 600;
    return ws;
}

// The player, timed frame by frame until the music passes `span` seconds.
class TimedPlayer : public Player {
public:
    double span = 6.0;
    double initMs = 0;
    std::vector<double> frames;
    Clock::time_point frameStart;

    void init() override {
        auto t0 = Clock::now();
        Player::init();
        initMs = ms(t0, Clock::now());
    }
    void update(float t) override {
        frameStart = Clock::now();
        Player::update(t);
        if (hasWindow() && Music::getPosition() > span) requestClose();
    }
    void swapBuffers() override {
        Player::swapBuffers();
        if (!hasWindow()) return;
        glFinish();
        frames.push_back(ms(frameStart, Clock::now()));
    }
};

// Clears and swaps, nothing else.
class EmptyFrame : public Rend::ApplicationAdapter {
public:
    size_t count = 600;
    std::vector<double> frames;
    Clock::time_point frameStart;
    void update(float) override {
        frameStart = Clock::now();
        if (frames.size() >= count) requestClose();
    }
    void render() override {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    void swapBuffers() override {
        Rend::ApplicationAdapter::swapBuffers();
        if (!hasWindow()) return;
        glFinish();
        frames.push_back(ms(frameStart, Clock::now()));
    }
};

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    if (chdir(SAMPLE_DIR) != 0) {
        std::fprintf(stderr, "bench_player: no sample demo in %s\n", SAMPLE_DIR);
        return 1;
    }

    EmptyFrame empty;
    empty.count = smoke ? 60 : 600;
    empty.setWindowSettings(window800());
    empty.run();

    TimedPlayer player;
    player.span = smoke ? 1.0 : 6.0;
    player.setWindowSettings(window800());
    player.run();

    // Reading the container's bytes alone, best of a few.
    double readMs = 1e30;
    for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        std::ifstream in("demo.kxc", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        readMs = std::min(readMs, ms(t0, Clock::now()));
        if (bytes.empty()) return 1;
    }

    Stats e = summarise(empty.frames), p = summarise(player.frames);
    std::printf("player frame at 800x600 over %.0f s of the sample (%zu frames)\n", player.span, p.frames);
    std::printf("  frame: median %.3f ms, p95 %.3f ms\n", p.median, p.p95);
    std::printf("  empty frame (clear + swap, %zu frames): median %.3f ms, p95 %.3f ms\n", e.frames, e.median, e.p95);
    std::printf("  ratio: median %.2f, p95 %.2f\n", p.median / e.median, p.p95 / e.p95);
    std::printf("start-up: %.2f ms, reading the container's bytes %.3f ms, ratio %.1f\n", player.initMs, readMs,
                player.initMs / readMs);
    return p.frames > 0 && e.frames > 0 ? 0 : 1;
}
