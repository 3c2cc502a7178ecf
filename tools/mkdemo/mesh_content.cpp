/*
 * Builds the torus and crate meshes as resources, and the nodes that show them. The torus comes
 * from a little-endian byte graph assembled by u8, u32 and f32, and the crate from the MSH writer.
 * addMesh stores each mesh, sets "Flags" and loads it, so addMeshNodes can find it by name in the
 * mesh registry.
 */
#include "mesh_content.h"

#include <cstring>
#include <string>

#include "core/Envelope.h"
#include "core/Variable.h"
#include "msh_writer.h"
#include "render/Shader.h"
#include "scene/Controller.h"
#include "scene/MeshResource.h"
#include "scene/Model.h"
#include "scene_content.h"

namespace mkdemo {

using Core::Ref;

namespace {

void u8(std::string& s, uint8_t v) { s.push_back(static_cast<char>(v)); }
void u32(std::string& s, uint32_t v) {
    // Least significant byte first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) u8(s, uint8_t(v >> (8 * i)));
}
void f32(std::string& s, float f) {
    uint32_t v;
    // Copies the float's bit pattern, not its numeric value, into the integer.
    std::memcpy(&v, &f, 4);
    u32(s, v);
}

// Torus (24 segments, radii 1.5 and 0.5) -> planar uv along Z over 4 x 4 ->
// surface "sample.textured".
std::string torusGraph() {
    std::string g;
    u8(g, 0xED);
    u8(g, 0x10);
    u8(g, 6);  // torus
    u8(g, 24);
    f32(g, 1.5f);
    f32(g, 0.5f);
    u8(g, 26);  // planar uv of node 1
    u32(g, 1);
    u8(g, 3);
    for (float f : {4.0f, 4.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) f32(g, f);
    u8(g, 41);  // surface of node 2
    u32(g, 2);
    // The name field is 16 bytes wide; the 15 characters fit, and the zero-filled buffer supplies
    // a trailing zero byte.
    char name[16] = {};
    std::memcpy(name, "sample.textured", 15);
    g.append(name, 16);
    u8(g, 200);
    u8(g, 180);
    u8(g, 160);
    u8(g, 0xFF);
    return g;
}

void addMesh(Core::KXCFormat& kxc, const std::string& name, const std::string& bytes, int32_t flags) {
    Ref<SG::MeshResource> r(new SG::MeshResource);
    r->setName(name);
    r->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Set before load(), so the value is in place when the mesh is loaded.
    if (auto* p = dynamic_cast<Core::IntegerProperty*>(r->find("Flags").get())) p->setValue(flags);
    r->load();
    kxc.add(Ref<Core::Resource>(r));
}

template <class T>
Ref<T> named(const std::string& name) {
    Ref<T> n(new T);
    n->setName(name);
    return n;
}

} // namespace

void addMeshContent(Core::KXCFormat& kxc) {
    addMesh(kxc, "torus.kelm3d", torusGraph(), 11);
    addMesh(kxc, "crate.msh", mshfile::write(mshfile::box(1.4f, 1.4f, 1.4f, "sample.textured", "sample.additive")),
            11);
}

void addMeshNodes(SG::Node& root) {
    SG::MeshRegistry& meshes = SG::MeshRegistry::instance();

    Ref<SG::Model> torus = named<SG::Model>("torus");
    torus->setMesh(meshes.find("torus.kelm3d"));
    {
        Ref<SG::TransformController> turn(new SG::TransformController);
        const float t[] = {0, 20};
        // Over 20 s the torus goes from no rotation to pi about X and 2 pi about Y: a half turn
        // and a full turn.
        const Math::Vector3 rot[] = {{0, 0, 0}, {3.1415927f, 6.2831853f, 0}};
        // The envelope is attached only if the controller exposes Rotation as a vector variable;
        // otherwise the torus stays still.
        Ref<Core::Vector3Variable> v = Core::dynamicRef<Core::Vector3Variable>(turn->find("Rotation"));
        if (v) v->setEnvelope(linearEnvelope3(t, rot, 2));
        torus->addController(turn);
    }
    root.addChild(torus);

    Ref<SG::Model> crate = named<SG::Model>("crate");
    crate->setMesh(meshes.find("crate.msh"));
    crate->setPosition({3.5f, 0, 0});
    crate->setRotation({0.6f, 0.3f, 0});
    crate->setLit(false);
    root.addChild(crate);

    Ref<SG::Array> crates = named<SG::Array>("crates");
    crates->setMesh(meshes.find("crate.msh"));
    crates->setCounts(3, 3, 1);
    crates->setSpacing({2, 2, 2});
    crates->setPosition({0, -1, -6});
    root.addChild(crates);

    Ref<SG::Billboard> sign = named<SG::Billboard>("sign");
    sign->setMode(2);
    sign->setSize({1.5f, 1});
    sign->setShader(Rend::ShaderRegistry::instance().find("sample.textured"));
    sign->setPosition({-3.5f, 2.5f, 0});
    root.addChild(sign);
}

} // namespace mkdemo
