#pragma once
// A headless renderer whose frame time the test sets (the particle
// simulation runs on it), and helpers that build small particle trees.

#include <string>

#include "scene/ParticleEmitters.h"
#include "scene/ParticleOperators.h"
#include "scene/Particles.h"
#include "scene_support.h"

namespace kxtest {

class FrameClock : public HeadlessRenderer {
public:
    explicit FrameClock(double dt = 0.02) : dt(dt) {}
    double getFrameTime() override { return dt; }
    double dt;
};

template <class T>
Core::Ref<T> namedNode(const std::string& name) {
    Core::Ref<T> n(new T);
    n->setName(name);
    return n;
}

// A root group holding the emitter and the system (in that order unless
// `emitterLast`), the system naming the emitter and linked.
struct ParticleTree {
    Core::Ref<SG::Group> root = namedNode<SG::Group>("root");
    Core::Ref<SG::Particles> system = namedNode<SG::Particles>("system");
    Core::Ref<SG::ParticleEmitter> emitter;

    ParticleTree(Core::Ref<SG::ParticleEmitter> e, bool emitterLast = false) : emitter(e) {
        emitter->setName("emitter");
        if (!emitterLast) root->addChild(emitter);
        root->addChild(system);
        if (emitterLast) root->addChild(emitter);
        system->setEmitterNames({"emitter"});
        root->linkTree(root);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) root->update(0);
    }
};

} // namespace kxtest
