/*
 * Builds the sample demo's deformed tori: deformerChains creates one list of mesh controllers per
 * model, sets their parameters by name and animates some over 0 to 20 s with linear envelopes.
 * addDeformedNodes then gives each list, in order, to a model sharing the one torus mesh, under a
 * group "deformed". Parameters are looked up by name and cast to the expected variable type, so a
 * name the controller lacks, or one of another type, is skipped without error. The twelve chains
 * give two rows of six models.
 */
#include "deform_content.h"

#include <string>
#include <vector>

#include "core/Envelope.h"
#include "core/Variable.h"
#include "scene/Deformers.h"
#include "scene/Model.h"
#include "scene_content.h"

namespace mkdemo {

using Core::Ref;
using Math::Vector3;

namespace {

// Does nothing when the controller has no such parameter or it is not a float; setInteger and
// setVector below behave the same way.
void setFloat(SG::Controller& c, const char* name, float v) {
    if (auto* f = dynamic_cast<Core::FloatVariable*>(c.find(name).get())) f->setValue(v);
}

void setInteger(SG::Controller& c, const char* name, int32_t v) {
    if (auto* i = dynamic_cast<Core::IntegerVariable*>(c.find(name).get())) i->setValue(v);
}

void setVector(SG::Controller& c, const char* name, const Vector3& v) {
    if (auto* p = dynamic_cast<Core::Vector3Variable*>(c.find(name).get())) p->setValue(v.x, v.y, v.z);
}

// A float parameter going linearly from `from` at 0 s to `to` at 10 s and
// back at 20 s.
void sweep(SG::Controller& c, const char* name, float from, float to) {
    Ref<Core::FloatVariable> f = Core::dynamicRef<Core::FloatVariable>(c.find(name));
    // A missing or non-float parameter gets no envelope.
    if (!f) return;
    Ref<Math::Envelope> env(new Math::Envelope);
    // Keys at 0, 10 and 20 s with values from, to, from: the bend's Angle, 0.2 to 2.5, passes 1.35
    // at 5 s and is back at 0.2 at 20 s.
    env->insertKey(Math::createLinearKey(from, 0));
    env->insertKey(Math::createLinearKey(to, 10));
    env->insertKey(Math::createLinearKey(from, 20));
    f->setEnvelope(env);
}

template <class T>
Ref<T> make() {
    return Ref<T>(new T);
}

// The controllers of each model, in list order.
std::vector<std::vector<Ref<SG::Controller>>> deformerChains() {
    std::vector<std::vector<Ref<SG::Controller>>> chains;

    // Chains are pushed in the order the models are placed, so a chain's index here is its model's
    // number and grid slot.
    auto bend = make<SG::BendController>();
    setInteger(*bend, "Axis", 0);
    setFloat(*bend, "Radius", 2);
    sweep(*bend, "Angle", 0.2f, 2.5f);
    chains.push_back({bend});

    auto pole1 = make<SG::Pole1DController>();
    setVector(*pole1, "Center", {1.5f, 0, 0});
    setVector(*pole1, "Direction", {0, 0, 1});
    setFloat(*pole1, "Radius", 1.5f);
    sweep(*pole1, "Factor", 0.2f, 1.5f);
    chains.push_back({pole1});

    auto pole2 = make<SG::Pole2DController>();
    setVector(*pole2, "Direction", {0, 1, 0});
    setFloat(*pole2, "Radius", 2.2f);
    setFloat(*pole2, "FactorA", 0.5f);
    sweep(*pole2, "FactorB", 0.1f, 0.8f);
    chains.push_back({pole2});

    auto taper1 = make<SG::Taper1DController>();
    setInteger(*taper1, "Axis", 0);
    setVector(*taper1, "Center", {-2, 0, 0});
    setFloat(*taper1, "Radius", 4);
    sweep(*taper1, "Factor", 0.7f, 0.2f);
    chains.push_back({taper1});

    auto taper2 = make<SG::Taper2DController>();
    setInteger(*taper2, "Axis", 1);
    setVector(*taper2, "Center", {0, -2, 0});
    setFloat(*taper2, "Radius", 4);
    setFloat(*taper2, "FactorA", 1.8f);
    sweep(*taper2, "FactorB", 0.3f, 1.5f);
    chains.push_back({taper2});

    auto twist = make<SG::TwistController>();
    setInteger(*twist, "Axis", 0);
    setFloat(*twist, "Radius", 2);
    sweep(*twist, "Angle", 0.3f, 3);
    chains.push_back({twist});

    // The sine wave gets no envelope: its parameters stay constant.
    auto sinWave = make<SG::SinWaveController>();
    setInteger(*sinWave, "Axis", 2);
    setFloat(*sinWave, "Flex", 0.4f);
    setFloat(*sinWave, "Amplitude 2", 0.3f);
    setFloat(*sinWave, "Decay", 0.3f);
    chains.push_back({sinWave});

    auto vortex = make<SG::VortexController>();
    setInteger(*vortex, "Axis", 2);
    setFloat(*vortex, "Radius", 2.2f);
    sweep(*vortex, "Angle", 0.3f, 3);
    chains.push_back({vortex});

    auto wave = make<SG::WaveController>();
    setInteger(*wave, "Axis", 0);
    setFloat(*wave, "Amplitude", 0.3f);
    setFloat(*wave, "Wavelength", 1.5f);
    sweep(*wave, "Phase", 0, 12);
    chains.push_back({wave});

    // The ripple follows the normals the twist before it leaves.
    auto bentTwist = make<SG::TwistController>();
    setInteger(*bentTwist, "Axis", 1);
    setFloat(*bentTwist, "Radius", 2);
    setFloat(*bentTwist, "Angle", 1.2f);
    auto sinNormal = make<SG::SinNormalController>();
    setInteger(*sinNormal, "Axis", 6);
    setFloat(*sinNormal, "Amplitude", 0.35f);
    setFloat(*sinNormal, "Wavelength", 0.7f);
    sweep(*sinNormal, "Phase", 0, 12);
    chains.push_back({bentTwist, sinNormal});

    auto perlin = make<SG::PerlinController>();
    setInteger(*perlin, "Type", 2);
    setInteger(*perlin, "Displace", 7);
    setVector(*perlin, "Scale", {0.4f, 0.4f, 0.4f});
    {
        const float t[] = {0, 20};
        const Vector3 offset[] = {{0, 0, 0}, {3, 2, 1}};
        // Offset gets an envelope built from two keys, (0,0,0) at 0 s and (3,2,1) at 20 s; nothing
        // is set if Offset is not a 3-vector.
        if (auto* v = dynamic_cast<Core::Vector3Variable*>(perlin->find("Offset").get()))
            v->setEnvelope(linearEnvelope3(t, offset, 2));
    }
    auto turbulence = make<SG::PerlinController>();
    setInteger(*turbulence, "Type", 3);
    setInteger(*turbulence, "Displace", 8 + 16 + 32);
    setFloat(*turbulence, "Frequency", 4);
    setVector(*turbulence, "Scale", {0.3f, 0.3f, 0.3f});
    // Both noise controllers act on the same model, perlin first, then turbulence.
    chains.push_back({perlin, turbulence});

    auto melt = make<SG::MeltController>();
    setInteger(*melt, "Axis", 1);
    setFloat(*melt, "YBR", 1);
    setFloat(*melt, "Vis Value", 2);
    setVector(*melt, "Size", {2, 0.6f, 2});
    sweep(*melt, "Bulge", 0, 0.5f);
    chains.push_back({melt});

    return chains;
}

} // namespace

void addDeformedNodes(SG::Node& root) {
    Ref<SG::Group> group(new SG::Group);
    group->setName("deformed");
    group->setPosition({2.8f, 1.4f, 1});
    // Looked up once; every model shares this one mesh.
    const Ref<SG::Mesh> torus = SG::MeshRegistry::instance().find("torus.kelm3d");
    int i = 0;
    for (const std::vector<Ref<SG::Controller>>& chain : deformerChains()) {
        Ref<SG::Model> model(new SG::Model);
        model->setName("deformed " + std::to_string(i));
        model->setMesh(torus);
        // The column is i % 6 at x = -3.25 + 1.3 × column, from -3.25 to 3.25; models 0 to 5 sit
        // at y 1.3 and 6 to 11 at y 0, so the twelfth model, i = 11, lands at (3.25, 0, 0).
        model->setPosition({-3.25f + 1.3f * float(i % 6), i < 6 ? 1.3f : 0.0f, 0});
        model->setScale({0.3f, 0.3f, 0.3f});
        model->setRotation({0.3f, 0.9f, 0});
        // Controllers are added in chain order, so the earlier one in a chain is added first, as
        // the twist and ripple pair needs.
        for (const Ref<SG::Controller>& c : chain) model->addController(c);
        group->addChild(model);
        ++i;
    }
    root.addChild(group);
}

} // namespace mkdemo
