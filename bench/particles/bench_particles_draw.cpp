// Drawing 100k particles as camera-facing quads: Rend::Renderer::drawParticles
// against a hand-written immediate-mode loop of the same quads, under X with
// Mesa, both with the player's allocator setting. Calls alternate (each round
// the other one first) and end in glFinish; the medians are compared.
//
//   bench_particles_draw [--smoke]     needs an X display; full: 31 rounds, smoke: 3

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "render/ApplicationAdapter.h"
#include "render/CameraQuad.h"
#include "scene/Particles.h"

namespace {

class Host : public Rend::ApplicationAdapter {
public:
    void update(float) override {}
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double msOf(F body) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The same quads with nothing around them.
void bareQuads(const std::vector<SG::Particle>& particles) {
    const Rend::CameraAxes axes = Rend::CameraAxes::fromModelview();
    glBegin(GL_QUADS);
    for (const SG::Particle& p : particles) {
        if (!(p.life > 0.0f)) continue;
        glColor4f(p.colour.x, p.colour.y, p.colour.z, p.colour.w);
        Rend::quadCorners(p.position, axes.x, axes.y, p.size, p.size);
    }
    glEnd();
}

} // namespace

int main(int argc, char** argv) {
    // The player's allocator setting: without it the driver's per-draw
    // storage is handed back to the system and faulted in afresh on every
    // call, which slows both loops by what page faults cost on the machine.
    Platform::keepFreedMemory();
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int rounds = smoke ? 3 : 31;
    Host host;
    Rend::WindowSettings ws;
    ws.width = 256;
    ws.height = 256;
    host.setWindowSettings(ws);
    host.open();
    host.queryLimits();

    // 100k small quads spread over the view, one in ten dead.
    Core::Ref<SG::Particles> system(new SG::Particles);
    system->setDrawMode(4);
    std::vector<SG::Particle>& records = system->getParticles();
    for (int i = 0; i < 100000; ++i) {
        SG::Particle p;
        p.position = Math::Vector3(((i * 37) % 200) * 0.01f - 1.0f, ((i * 53) % 200) * 0.01f - 1.0f, 0.0f);
        p.size = 0.01f;
        p.life = i % 10 == 0 ? 0.0f : 1.0f;
        p.colour = Math::Vector4(1, 0.5f, 0.25f, 1);
        records.push_back(p);
    }
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);

    // One of each first: the driver's own start-up is neither's.
    msOf([&] { host.drawParticles(system.get()); });
    msOf([&] { bareQuads(records); });
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            a.push_back(msOf([&] { host.drawParticles(system.get()); }));
            b.push_back(msOf([&] { bareQuads(records); }));
        } else {
            b.push_back(msOf([&] { bareQuads(records); }));
            a.push_back(msOf([&] { host.drawParticles(system.get()); }));
        }
    }
    const double ra = median(a), rb = median(b);
    std::printf("drawParticles 100000 quads   %8.2f ms   bare immediate-mode loop %8.2f ms   ratio %.2f   (%d rounds, medians)\n",
                ra, rb, ra / rb, rounds);
    // Records live outside the system's count: hand the pool back empty.
    records.clear();
    return glGetError() == GL_NO_ERROR ? 0 : 1;
}
