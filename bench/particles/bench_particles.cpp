// Particle simulation cost per record and frame, headless at a fixed 1/60 s
// and seed: one system (recycling SphereEmitter, RadialForce,
// ForceToVelocity) held steady at 10k, 100k and 1M records, against a plain
// loop over a plain array doing the same force, integration, advance and
// re-emission in the same run. Also counts allocations per steady frame
// (a counting operator new) and compares the cost per record at 1M with 10k.
// Frames of the two alternate and are compared by their medians.
// --smoke runs 10k only, with few frames.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double nsOf(const std::function<void()>& step) {
    auto t0 = std::chrono::steady_clock::now();
    step();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count();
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
        const int warm = smoke ? 70 : 130, frames = smoke ? 6 : 41;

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
        PlainSystem plain{float(n)};
        const std::function<void()> sysStep = [&] {
            e->updateSelf(0);
            s->updateSelf(0);
        };
        const std::function<void()> plainStep = [&] { plain.frame(float(kDt)); };

        // Both reach their steady size, then frames alternate (each round the
        // other one first); both draw from the one process-wide generator.
        for (int i = 0; i < warm; ++i) {
            sysStep();
            plainStep();
        }
        std::vector<double> a, b;
        a.reserve(frames);  // the timings' own storage is not the system's
        b.reserve(frames);
        long allocations = 0;
        for (int i = 0; i < frames; ++i) {
            const long a0 = g_allocations.load();
            if (i % 2 == 0) {
                a.push_back(nsOf(sysStep));
                allocations += g_allocations.load() - a0;
                b.push_back(nsOf(plainStep));
            } else {
                b.push_back(nsOf(plainStep));
                const long a1 = g_allocations.load();
                a.push_back(nsOf(sysStep));
                allocations += g_allocations.load() - a1;
            }
        }
        const size_t records = s->getParticles().size();
        const Measured sys{median(a) / double(std::max<size_t>(records, 1)), records, double(allocations) / frames};
        const Measured ref{median(b) / double(std::max<size_t>(plain.records.size(), 1)), plain.records.size(), 0};

        std::printf("%-10zu %12.2f %12.2f %7.2fx %14.2f\n", sys.records, sys.nsPerRecord, ref.nsPerRecord,
                    sys.nsPerRecord / ref.nsPerRecord, sys.allocationsPerFrame);
        if (n == 10000) first = sys.nsPerRecord;
        else if (n == 1000000) std::printf("1M against 10k per record: %.2fx\n", sys.nsPerRecord / first);
    }
    return 0;
}
