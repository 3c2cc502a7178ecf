// Particle simulation cost per record and frame, headless at a fixed 1/60 s
// and seed: one system (recycling SphereEmitter, RadialForce,
// ForceToVelocity) held steady at 10k, 100k and 1M records, against a plain
// loop over a plain array doing the same force, integration, advance and
// re-emission in the same run. Also counts allocations per steady frame
// (a counting operator new) and compares the cost per record at 1M with 10k.
// --smoke runs 10k only, with few frames.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "render/ApplicationAdapter.h"
#include "scene/ParticleEmitters.h"
#include "scene/ParticleOperators.h"
#include "scene/Particles.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Core::Ref;

constexpr double kDt = 1.0 / 60;

class Clock : public Rend::ApplicationAdapter {
public:
    void update(float) override {}
    double getFrameTime() override { return kDt; }
};

// ---- the reference: the same work over a plain array ----

struct Plain {
    float energy, mass, inverseMass, size, life, initialLife;
    Math::Vector3 position, previous, velocity, force;
    Math::Vector4 colour;
};

float signedUnit() { return 2.0f * Math::unitRandom() - 1.0f; }

void plainEmit(Plain& p, float& budget) {
    Math::Vector3 n(signedUnit(), signedUnit(), signedUnit());
    Math::normalize(n);
    p.energy = 1 + 0 * signedUnit();
    p.mass = 0.1f + 0 * signedUnit();
    p.inverseMass = 1 / p.mass;
    p.size = 1 + 0 * signedUnit();
    p.life = p.initialLife = 1 + 0 * signedUnit();
    p.colour.x = 1 + 0 * signedUnit();
    p.colour.y = 1 + 0 * signedUnit();
    p.colour.z = 1 + 0 * signedUnit();
    p.colour.w = 1 + 0 * signedUnit();
    budget -= 1;
    p.position = p.previous = n;
    p.velocity = n * ((0.5f * Math::unitRandom() + 1) * 0 + 1);
}

struct PlainSystem {
    std::vector<Plain> records;
    float budget = 0, rate;
    explicit PlainSystem(float r) : rate(r) { records.reserve(1024); }
    void frame(float dt) {
        budget += dt * rate;
        for (Plain& p : records) {
            if (!(p.energy > 0)) continue;
            const float l = Math::length(p.position);
            if (l > 0 && l < 2.0f) p.force = p.force + p.position * (0.5f / l) * dt;
        }
        for (Plain& p : records)
            if (p.energy > 0) p.velocity = p.velocity + p.force * p.inverseMass * dt;
        for (Plain& p : records) {
            p.size += dt;
            p.previous = p.position;
            p.position = p.position + p.velocity * dt;
            p.life -= dt;
            p.energy -= dt;
            p.colour.w = p.energy;
            p.force = Math::Vector3();
            if (p.energy < 0 || p.size < 0) p.life = 0;
            if (p.life <= 0 && budget >= 1) plainEmit(p, budget);
        }
        for (int n = 0; n < 65536 && budget >= 1; ++n) {
            Plain p{};
            plainEmit(p, budget);
            records.push_back(p);
        }
    }
};

struct Measured {
    double nsPerRecord;
    size_t records;
    double allocationsPerFrame;
};

template <class Step, class Count>
Measured run(int warm, int frames, Step step, Count count) {
    for (int i = 0; i < warm; ++i) step();
    const long a0 = g_allocations.load();
    double best = 1e300;
    for (int i = 0; i < frames; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        step();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    const long a1 = g_allocations.load();
    return {best / double(std::max<size_t>(count(), 1)), count(), double(a1 - a0) / frames};
}

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    Clock clock;
    const size_t sizes[] = {10000, 100000, 1000000};
    double first = 0;
    std::printf("%-10s %12s %12s %8s %14s\n", "records", "system ns", "plain ns", "ratio", "allocs/frame");
    for (size_t n : sizes) {
        if (smoke && n > 10000) break;
        const int warm = smoke ? 70 : 130, frames = smoke ? 5 : 30;

        Math::seedRandom(1);
        Ref<SG::SphereEmitter> e(new SG::SphereEmitter);
        e->props().rate = float(n);
        Ref<SG::RadialForce> r(new SG::RadialForce);
        r->radius = 2, r->strength = 0.5f;
        Ref<SG::Particles> s(new SG::Particles);
        s->addEmitter(e);
        s->addOperator(r);
        s->addOperator(Ref<SG::ParticleOperator>(new SG::ForceToVelocity));
        r->update(0);
        e->update(0);
        const Measured sys = run(
            warm, frames,
            [&] {
                e->updateSelf(0);
                s->updateSelf(0);
            },
            [&] { return s->getParticles().size(); });

        Math::seedRandom(1);
        PlainSystem plain{float(n)};
        const Measured ref = run(warm, frames, [&] { plain.frame(float(kDt)); }, [&] { return plain.records.size(); });

        std::printf("%-10zu %12.2f %12.2f %7.2fx %14.2f\n", sys.records, sys.nsPerRecord, ref.nsPerRecord,
                    sys.nsPerRecord / ref.nsPerRecord, sys.allocationsPerFrame);
        if (n == 10000) first = sys.nsPerRecord;
        else if (n == 1000000) std::printf("1M against 10k per record: %.2fx\n", sys.nsPerRecord / first);
    }
    return 0;
}
