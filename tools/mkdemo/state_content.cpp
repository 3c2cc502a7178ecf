/*
 * Builds the render-state part of the sample: three shaders, a box mesh resource, the nodes that
 * use them, and a preset resource holding the sample's facts. The four public functions depend on
 * each other through registries. addStateShaders must run first, because the mesh's material names
 * and the nodes refer to the shaders by name. addStateNodes then looks up "wire.msh" in the mesh
 * registry and the shaders in the shader registry at build time, so it must come after both. The
 * anonymous helpers only construct states, nodes and controllers; none of them registers anything.
 */
#include "state_content.h"

#include <sstream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/Property.h"
#include "core/TimeFunctions.h"
#include "core/Variable.h"
#include "msh_writer.h"
#include "render/Shader.h"
#include "render/State.h"
#include "render/Texture.h"
#include "scene/Controller.h"
#include "scene/MeshResource.h"
#include "scene/Model.h"

namespace mkdemo {

using Core::Ref;

namespace {

constexpr float kTwoPi = 6.2831853f;

// The texture is looked up when the shader is built, so the texture registry must already hold
// `name` by then.
Ref<Rend::TextureState> texturing(const std::string& name) {
    Ref<Rend::TextureState> s(new Rend::TextureState());
    s->setEnabled(true);
    s->texture = Rend::TextureRegistry::instance().find(name);
    return s;
}

// Linear fog from 6 to 22 units away, a pale blue.
Ref<Rend::FogState> fog() {
    // Each call makes a new state, so "sample.wire" and "sample.masked" get separate fog instances
    // with equal settings.
    Ref<Rend::FogState> f(new Rend::FogState());
    f->setEnabled(true);
    f->start = 6;
    f->end = 22;
    const float colour[4] = {0.55f, 0.65f, 0.85f, 1};
    for (int i = 0; i < 4; ++i) f->colour[i] = colour[i];
    return f;
}

Ref<Rend::Shader> wire() {
    Ref<Rend::Shader> s(new Rend::Shader("sample.wire"));
    Ref<Rend::PolygonState> lines(new Rend::PolygonState());
    lines->setEnabled(true);
    lines->mode = 1;  // LINE
    lines->face = 2;  // FRONT_AND_BACK
    lines->shade = 0; // FLAT
    s->addState(lines);
    Ref<Rend::LogicOpState> invert(new Rend::LogicOpState());
    invert->setEnabled(true);
    invert->operation = 10; // XOR
    s->addState(invert);
    s->addState(fog());
    // The cull state is added disabled, which lets both faces of the wire crate be drawn, matching
    // the FRONT_AND_BACK polygon mode.
    Ref<Rend::CullState> both(new Rend::CullState());
    both->setEnabled(false);
    s->addState(both);
    return s;
}

Ref<Rend::Shader> cutout() {
    Ref<Rend::Shader> s(new Rend::Shader("sample.cutout"));
    s->addState(texturing("brush.png"));
    Ref<Rend::AlphaState> sharp(new Rend::AlphaState());
    sharp->setEnabled(true);
    sharp->function = 4; // GREATER
    sharp->reference = 0.5f;
    s->addState(sharp);
    // With the stencil test set to ALWAYS and depthPass set to REPLACE, each fragment that passes
    // the alpha test above writes 1. "sample.masked" then skips exactly those pixels.
    Ref<Rend::StencilState> mark(new Rend::StencilState());
    mark->setEnabled(true);
    mark->function = 7; // ALWAYS
    mark->reference = 1;
    mark->mask = 0xFF;
    mark->depthPass = 2; // REPLACE
    s->addState(mark);
    Ref<Rend::DitherState> plain(new Rend::DitherState());
    plain->setEnabled(false);
    s->addState(plain);
    return s;
}

Ref<Rend::Shader> masked() {
    Ref<Rend::Shader> s(new Rend::Shader("sample.masked"));
    s->addState(texturing("sample.jpg"));
    // Because the stencil test is NOTEQUAL against 1, this shader only hides what "sample.cutout"
    // has already written. The panel is cut only where the disc was drawn before it.
    Ref<Rend::StencilState> outside(new Rend::StencilState());
    outside->setEnabled(true);
    outside->function = 6; // NOTEQUAL
    outside->reference = 1;
    outside->mask = 0xFF;
    s->addState(outside);
    s->addState(fog());
    return s;
}

// Like placedNode in the scene content, but the position is left as constructed.
template <class T>
Ref<T> named(const std::string& name) {
    Ref<T> n(new T);
    n->setName(name);
    return n;
}

// Works for any function type with public min, max and frequency fields; the wave classes used
// below all fit.
template <class F>
Ref<F> wave(float min, float max, float frequency) {
    Ref<F> f(new F);
    f->min = min;
    f->max = max;
    f->frequency = frequency;
    return f;
}

// A transform controller holding `position` and `rotation`, its components
// driven by the given functions (none where empty).
Ref<SG::TransformController> driven(const Math::Vector3& position, const Ref<Core::Function> (&moves)[3],
                                    const Ref<Core::Function> (&turns)[3]) {
    Ref<SG::TransformController> c(new SG::TransformController);
    // The variables are found by name and cast to Vector3Variable. The position value is set here,
    // while the rotation keeps the value the controller was constructed with.
    auto pos = Core::dynamicRef<Core::Vector3Variable>(c->find("Position"));
    auto rot = Core::dynamicRef<Core::Vector3Variable>(c->find("Rotation"));
    pos->setValue(position.x, position.y, position.z);
    for (int i = 0; i < 3; ++i) {
        // An empty slot leaves that component static, as the value set above or the rotation's
        // initial one.
        if (moves[i]) pos->setFunction(i, moves[i]);
        if (turns[i]) rot->setFunction(i, turns[i]);
    }
    return c;
}

} // namespace

void addStateShaders() {
    Rend::ShaderRegistry& shaders = Rend::ShaderRegistry::instance();
    shaders.add(wire());
    shaders.add(cutout());
    shaders.add(masked());
}

void addStateMeshes(Core::KXCFormat& kxc) {
    // Both box materials are "sample.wire", so groupByMaterial yields a single group and every
    // side is drawn in lines.
    const std::string bytes = mshfile::write(mshfile::box(1.2f, 1.2f, 1.2f, "sample.wire", "sample.wire"));
    Ref<SG::MeshResource> r(new SG::MeshResource);
    r->setName("wire.msh");
    r->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The flag is set only when the resource has an integer property named "Flags"; otherwise the
    // resource keeps its defaults.
    if (auto* p = dynamic_cast<Core::IntegerProperty*>(r->find("Flags").get())) p->setValue(11);
    r->load();
    // The Ref is converted to the base Resource type, the type the container's add accepts here.
    kxc.add(Ref<Core::Resource>(r));
}

void addStateNodes(SG::Node& root) {
    // The wire crate hops between two heights once a second and tumbles.
    Ref<SG::Model> crate = named<SG::Model>("wire crate");
    crate->setMesh(SG::MeshRegistry::instance().find("wire.msh"));
    crate->setLit(false);
    {
        // Only Y moves, so the crate hops up and down without drifting.
        const Ref<Core::Function> moves[3] = {{}, wave<Math::QuadFunction>(0, 0.6f, 1), {}};
        // X rocks between ±0.6 while Y turns from 0 to kTwoPi, a full revolution per wave period.
        const Ref<Core::Function> turns[3] = {wave<Math::TriangleFunction>(-0.6f, 0.6f, 0.25f),
                                              wave<Math::InvSawToothFunction>(0, kTwoPi, 0.2f), {}};
        crate->addController(driven({4.5f, 3, 2}, moves, turns));
    }
    root.addChild(crate);

    // The disc wanders sideways and bounces with the music's low band; the
    // panel in front of it is drawn only where the disc is not.
    Ref<SG::Billboard> disc = named<SG::Billboard>("cut-out disc");
    disc->setMode(2);
    disc->setLit(false);
    disc->setSize({1.2f, 1.2f});
    disc->setShader(Rend::ShaderRegistry::instance().find("sample.cutout"));
    {
        // The random signal drives X between -1.2 and 1.2. The FFT bin of the music drives Y, so
        // the disc's height follows the track.
        Ref<Math::RandomFunction> wander(new Math::RandomFunction);
        wander->min = -1.2f;
        wander->max = 1.2f;
        wander->scale = 2;
        Ref<Math::FFTFunction> bass(new Math::FFTFunction);
        bass->setBin(3);
        bass->setHistoryLength(6);
        bass->scale = 1.5f;
        const Ref<Core::Function> moves[3] = {wander, bass, {}};
        const Ref<Core::Function> none[3] = {};
        // The disc has no turning functions, so it never rotates through this controller.
        disc->addController(driven({1.5f, 4.8f, -3.5f}, moves, none));
    }
    root.addChild(disc);

    // Placed 1 unit nearer +Z than the disc (-2.5 against -3.5) at about the same height.
    Ref<SG::Billboard> panel = named<SG::Billboard>("masked panel");
    panel->setMode(2);
    panel->setSize({2.4f, 1.5f});
    panel->setShader(Rend::ShaderRegistry::instance().find("sample.masked"));
    panel->setPosition({1.5f, 5, -2.5f});
    panel->setLit(false);
    root.addChild(panel);
}

void addPresetResource(Core::KXCFormat& kxc, float length) {
    Ref<Core::VariableMap> facts(new Core::VariableMap);
    Ref<Core::StringVariable> title(new Core::StringVariable);
    title->setValue("KX PLAYER");
    facts->addVariable("Title", title, "what the sample shows first");
    Ref<Core::FloatVariable> seconds(new Core::FloatVariable);
    seconds->setValue(length);
    facts->addVariable("Length", seconds, "seconds of the track");
    Ref<Core::IntegerVariable> width(new Core::IntegerVariable);
    width->setValue(800);
    facts->addVariable("Width", width, "window width it is made for");
    std::ostringstream os;
    // The map is serialised with its class name into a byte string, which becomes the resource's
    // data.
    Core::writeObject(os, facts);
    const std::string bytes = os.str();

    Ref<Core::Resource> r(new Core::Resource);
    r->setName("sample.vars");
    r->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The length is written a second time as a property, readable without parsing the serialised
    // map.
    r->add(Ref<Core::Property>(new Core::FloatProperty("Length", length)));
    kxc.add(r);
}

} // namespace mkdemo
