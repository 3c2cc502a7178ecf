// The mesh-deforming controllers on the CPU: each kind's formula on single
// vertices, its disabling parameters, the buffer drop and the normal
// recomputation around it, chains of deformers, declared parameters and the
// stream form.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/Perlin.h"
#include "scene/Deformers.h"
#include "scene/Model.h"
#include "scene_support.h"

namespace {

using Core::Ref;
using Math::Vector3;

constexpr float kPi = 3.14159265f;
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One parameter setting: an integer, a float or a vector.
struct Param {
    enum Kind { Int, Float, Vec } kind;
    const char* name;
    int32_t i = 0;
    float f = 0;
    Vector3 v;
    Param(const char* n, int value) : kind(Int), name(n), i(value) {}
    Param(const char* n, float value) : kind(Float), name(n), f(value) {}
    Param(const char* n, double value) : kind(Float), name(n), f(float(value)) {}
    Param(const char* n, Vector3 value) : kind(Vec), name(n), v(value) {}
};

void setParam(SG::Controller& c, const Param& p) {
    Ref<Core::Variable> var = c.find(p.name);
    ASSERT_TRUE(var) << p.name;
    switch (p.kind) {
    case Param::Int: {
        auto* iv = dynamic_cast<Core::IntegerVariable*>(var.get());
        ASSERT_TRUE(iv) << p.name;
        iv->setValue(p.i);
        break;
    }
    case Param::Float: {
        auto* fv = dynamic_cast<Core::FloatVariable*>(var.get());
        ASSERT_TRUE(fv) << p.name;
        fv->setValue(p.f);
        break;
    }
    case Param::Vec: {
        auto* vv = dynamic_cast<Core::Vector3Variable*>(var.get());
        ASSERT_TRUE(vv) << p.name;
        vv->setValue(p.v.x, p.v.y, p.v.z);
        break;
    }
    }
}

Ref<SG::Controller> makeController(const std::string& kind, const std::vector<Param>& params) {
    Ref<SG::Controller> c = Core::dynamicRef<SG::Controller>(
        Core::CreatorRegistry::instance().create(kind + "Controller"));
    EXPECT_TRUE(c) << kind;
    if (c)
        for (const Param& p : params) setParam(*c, p);
    return c;
}

// A mesh of loose vertices (no faces), normals seeded with `normal`, the
// default flags (buffers wanted).
Ref<SG::Mesh> looseMesh(const std::vector<Vector3>& positions, const Vector3& normal) {
    Ref<SG::Mesh> mesh(new SG::Mesh);
    for (const Vector3& p : positions) {
        SG::Vertex v;
        v.position = p;
        v.normal = normal;
        mesh->addVertex(v);
    }
    return mesh;
}

// A model over `mesh` deformed by `controllers`.
Ref<SG::Model> deformedModel(const Ref<SG::Mesh>& mesh, const std::vector<Ref<SG::Controller>>& controllers) {
    Ref<SG::Model> model(new SG::Model);
    model->setMesh(mesh);
    for (const Ref<SG::Controller>& c : controllers) model->addController(c);
    return model;
}

void expectNear(const Vector3& got, const Vector3& want, float tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

class Deformers : public ::testing::Test {
protected:
    void SetUp() override { Math::Perlin::instance().init(1234); }
    void TearDown() override { Math::Perlin::destroy(); }
    kxtest::SceneFactory factory;
};

// The marker normal: loose vertices have no faces, so a recomputation turns
// every normal into (0, 0, 0).
const Vector3 kMarker(7, 7, 7);

struct Case {
    const char* what;
    const char* kind;
    std::vector<Param> params;
    float t;
    Vector3 in;
    Vector3 out;
    bool epilogue;
    Vector3 normal = kMarker;
};

TEST_F(Deformers, EachKindMovesAVertexAsItsFormulaSays) {
    const float k = 2.0f / kPi;  // bend radius of a quarter turn of radius 1
    const Case cases[] = {
        // Bend
        {"bend below the angle threshold", "Bend", {{"Angle", 0.00005}}, 0, {0, 1, 0}, {0, 1, 0}, false},
        {"bend below the negative threshold", "Bend", {{"Angle", -0.00005}}, 0, {0, 1, 0}, {0, 1, 0}, false},
        {"bend default angle 0", "Bend", {}, 0, {0, 1, 0}, {0, 1, 0}, false},
        {"bend zero radius", "Bend", {{"Angle", 1.0}, {"Radius", 0.0}}, 0, {0, 1, 0}, {0, 1, 0}, false},
        {"bend quarter turn, arc end", "Bend", {{"Axis", 2}, {"Angle", kPi / 2}, {"Radius", 1.0}}, 0, {0, 1, 0},
         {k, k, 0}, true},
        {"bend quarter turn, base", "Bend", {{"Axis", 2}, {"Angle", kPi / 2}, {"Radius", 1.0}}, 0, {0.3f, 0, 0},
         {0.3f, 0, 0}, true},
        {"bend axis -3 is axis 0", "Bend", {{"Axis", -3}, {"Angle", kPi / 2}}, 0, {0, 0, -1}, {k, 0, -k}, true},
        {"bend axis 9 is axis 2", "Bend", {{"Axis", 9}, {"Angle", kPi / 2}}, 0, {0, 1, 0}, {k, k, 0}, true},
        {"bend about a centre", "Bend", {{"Axis", 2}, {"Angle", kPi / 2}, {"Center", Vector3(1, 1, 1)}}, 0,
         {1, 2, 1}, {1 + k, 1 + k, 1}, true},
        // Pole1D
        {"pole1d at the centre", "Pole1D", {{"Radius", 2.0}, {"Factor", 1.0}, {"Direction", Vector3(0, 1, 0)}},
         0, {0, 0, 0}, {0, 1, 0}, true},
        {"pole1d at distance 1", "Pole1D", {{"Radius", 2.0}, {"Factor", 1.0}, {"Direction", Vector3(0, 1, 0)}},
         0, {1, 0, 0}, {1, 0.70711f, 0}, true},
        {"pole1d at distance 2", "Pole1D", {{"Radius", 2.0}, {"Factor", 1.0}, {"Direction", Vector3(0, 1, 0)}},
         0, {2, 0, 0}, {2, 0, 0}, true},
        {"pole1d beyond the radius", "Pole1D",
         {{"Radius", 2.0}, {"Factor", 1.0}, {"Direction", Vector3(0, 1, 0)}}, 0, {0, 0, 3}, {0, 0, 3}, true},
        {"pole1d radius 0.5", "Pole1D", {{"Radius", 0.5}, {"Factor", 1.0}, {"Direction", Vector3(0, 1, 0)}}, 0,
         {0.4f, 0, 0}, {0.4f, 0.30902f, 0}, true},
        {"pole1d direction not normalised", "Pole1D",
         {{"Radius", 2.0}, {"Factor", 2.0}, {"Direction", Vector3(0, 0, 3)}, {"Center", Vector3(1, 0, 0)}}, 0,
         {1, 0, 0}, {1, 0, 6}, true},
        {"pole1d radius 0", "Pole1D", {{"Factor", 1.0}, {"Direction", Vector3(0, 1, 0)}}, 0, {0, 0, 0},
         {0, 0, 0}, false},
        {"pole1d factor 0", "Pole1D", {{"Radius", 1.0}, {"Direction", Vector3(0, 1, 0)}}, 0, {0, 0, 0},
         {0, 0, 0}, false},
        // Pole2D
        {"pole2d factor a 0", "Pole2D", {{"Radius", 2.0}, {"FactorB", 1.0}, {"Direction", Vector3(0, 1, 0)}}, 0,
         {1, 0, 0}, {1, 0, 0}, false},
        {"pole2d factor b 0", "Pole2D", {{"Radius", 2.0}, {"FactorA", 1.0}, {"Direction", Vector3(0, 1, 0)}}, 0,
         {1, 0, 0}, {1, 0, 0}, false},
        {"pole2d both pulls", "Pole2D",
         {{"Radius", 2.0}, {"FactorA", 1.0}, {"FactorB", 1.0}, {"Direction", Vector3(0, 2, 0)}}, 0, {1, 0, 0},
         {1.70711f, 0.70711f, 0}, true},
        {"pole2d beyond the radius", "Pole2D",
         {{"Radius", 2.0}, {"FactorA", 1.0}, {"FactorB", 1.0}, {"Direction", Vector3(0, 2, 0)}}, 0, {3, 0, 0},
         {3, 0, 0}, true},
        // Taper1D
        {"taper1d factor 1", "Taper1D", {{"Radius", 1.0}, {"Factor", 1.0}}, 0, {1, 0.5f, 2}, {1, 0.5f, 2}, true},
        {"taper1d factor 0", "Taper1D", {{"Radius", 1.0}}, 0, {1, 0.5f, 0}, {1, 0.5f, 0}, false},
        {"taper1d radius 0", "Taper1D", {{"Factor", 3.0}}, 0, {1, 0.5f, 0}, {1, 0.5f, 0}, false},
        {"taper1d half height", "Taper1D", {{"Axis", 1}, {"Radius", 1.0}, {"Factor", 3.0}}, 0, {1, 0.5f, 1},
         {2, 0.5f, 2}, true},
        {"taper1d below the floor", "Taper1D", {{"Axis", 1}, {"Radius", 1.0}, {"Factor", 3.0}}, 0, {1, -4, 0},
         {1.02f, -4, 0}, true},
        {"taper1d axis 5 is z", "Taper1D", {{"Axis", 5}, {"Radius", 1.0}, {"Factor", 3.0}}, 0, {1, 1, 0.5f},
         {2, 2, 0.5f}, true},
        {"taper1d axis 0", "Taper1D", {{"Axis", 0}, {"Radius", 2.0}, {"Factor", 3.0}}, 0, {1, 1, 1},
         {1, 2, 2}, true},
        // Taper2D
        {"taper2d axis 3 writes back", "Taper2D", {{"Axis", 3}, {"Radius", 1.0}, {"FactorA", 3.0}}, 0,
         {1, 0.5f, 1}, {1, 0.5f, 1}, true},
        {"taper2d both factors 0", "Taper2D", {{"Radius", 1.0}}, 0, {1, 0.5f, 1}, {1, 0.5f, 1}, false},
        {"taper2d radius 0", "Taper2D", {{"FactorA", 3.0}}, 0, {1, 0.5f, 1}, {1, 0.5f, 1}, false},
        {"taper2d axis 1", "Taper2D", {{"Axis", 1}, {"Radius", 1.0}, {"FactorA", 3.0}, {"FactorB", 2.0}}, 0,
         {1, 0.5f, 1}, {2, 0.5f, 1.5f}, true},
        {"taper2d axis 0", "Taper2D", {{"Axis", 0}, {"Radius", 1.0}, {"FactorA", 3.0}, {"FactorB", 2.0}}, 0,
         {0.5f, 1, 1}, {0.5f, 2, 1.5f}, true},
        {"taper2d axis 2", "Taper2D", {{"Axis", 2}, {"Radius", 1.0}, {"FactorA", 3.0}, {"FactorB", 0.0}}, 0,
         {1, 1, 0.5f}, {2, 0.5f, 0.5f}, true},
        // Twist
        {"twist axis 7 is z", "Twist", {{"Axis", 7}, {"Angle", kPi}, {"Radius", 1.0}}, 0, {1, 0, 1},
         {-1, 0, 1}, true},
        {"twist about y", "Twist", {{"Axis", 1}, {"Angle", kPi / 2}, {"Radius", 1.0}}, 0, {1, 1, 0},
         {0, 1, 1}, true},
        {"twist about x", "Twist", {{"Axis", 0}, {"Angle", kPi / 2}, {"Radius", 2.0}}, 0, {2, 1, 0},
         {2, 0, 1}, true},
        {"twist angle 0", "Twist", {{"Radius", 1.0}}, 0, {1, 1, 0}, {1, 1, 0}, false},
        {"twist radius 0", "Twist", {{"Angle", 1.0}, {"Radius", 0.0}}, 0, {1, 1, 0}, {1, 1, 0}, false},
        // SinWave
        {"sinwave quarter wave", "SinWave", {{"Flex", 1.0}}, 0, {0.25f, 0, 0}, {0.25f, 1, 0}, true},
        {"sinwave half wave", "SinWave", {{"Flex", 1.0}}, 0, {0.5f, 0, 0}, {0.5f, 0, 0}, true},
        {"sinwave time is phase", "SinWave", {{"Flex", 1.0}}, kPi / 2, {0, 0, 0}, {0, 1, 0}, true},
        {"sinwave flex 0", "SinWave", {}, 0, {0.25f, 0, 0}, {0.25f, 0, 0}, true},
        {"sinwave wave 0 still runs", "SinWave", {{"Flex", 1.0}, {"Wave", 0.0}}, 0, {0, 0, 0}, {0, 0, 0}, true},
        {"sinwave second amplitude across the axis", "SinWave",
         {{"Flex", 1.0}, {"Amplitude 1", 0.0}, {"Amplitude 2", 2.0}}, 0, {0.25f, 0, 0}, {0.25f, 2, 0}, true},
        {"sinwave first amplitude along the axis", "SinWave",
         {{"Flex", 1.0}, {"Amplitude 1", 0.0}, {"Amplitude 2", 2.0}, {"Axis", 0}}, 0, {0.25f, 0, 0},
         {0.25f, 0, 0}, true},
        {"sinwave decay", "SinWave", {{"Flex", 1.0}, {"Decay", 4.0}, {"Axis", 5}}, 0, {0, 0.25f, 0},
         {0, 0.25f, 0.36788f}, true},
        // Vortex
        {"vortex turns about y", "Vortex", {{"Axis", 1}, {"Radius", 2.0}, {"Angle", 1.0}}, 0, {1, 0, 0},
         {0.87758f, 0, 0.47943f}, true},
        {"vortex at the radius", "Vortex", {{"Axis", 1}, {"Radius", 2.0}, {"Angle", 1.0}}, 0, {2, 0, 0},
         {2, 0, 0}, true},
        {"vortex beyond the radius", "Vortex", {{"Axis", 1}, {"Radius", 2.0}, {"Angle", 1.0}}, 0, {0, 0, 3},
         {0, 0, 3}, true},
        {"vortex about x", "Vortex", {{"Axis", 0}, {"Radius", 2.0}, {"Angle", 1.0}}, 0, {0, 1, 0},
         {0, 0.87758f, -0.47943f}, true},
        {"vortex about z", "Vortex", {{"Axis", 2}, {"Radius", 2.0}, {"Angle", 1.0}}, 0, {1, 0, 0},
         {0.87758f, -0.47943f, 0}, true},
        {"vortex radius 0", "Vortex", {{"Angle", 1.0}}, 0, {0, 0, 0}, {0, 0, 0}, true},
        {"vortex radius negative", "Vortex", {{"Angle", 1.0}, {"Radius", -1.0}}, 0, {0.5f, 0, 0},
         {0.5f, 0, 0}, true},
        // Wave
        {"wave displace -1 is x", "Wave", {{"Displace", -1}, {"Wavelength", 4.0}}, 0, {0, 1, 0}, {1, 1, 0}, true},
        {"wave range 2 halves at distance 1", "Wave",
         {{"Axis", 0}, {"Displace", 1}, {"Wavelength", 4.0}, {"Range", 2.0}}, 0, {1, 0, 0}, {1, 0.5f, 0}, true},
        {"wave range beyond", "Wave", {{"Axis", 0}, {"Displace", 1}, {"Wavelength", 4.0}, {"Range", 0.5}}, 0,
         {1, 0, 0}, {1, 0, 0}, true},
        {"wave range negative ripples everywhere", "Wave",
         {{"Axis", 0}, {"Displace", 1}, {"Wavelength", 4.0}, {"Range", -1.0}}, 0, {1, 0, 0}, {1, 1, 0}, true},
        {"wave default displace is radial", "Wave", {{"Axis", 0}, {"Wavelength", 4.0}}, 0, {1, 0, 0}, {2, 0, 0},
         true},
        {"wave diagonal code", "Wave", {{"Axis", 0}, {"Displace", 4}, {"Wavelength", 4.0}, {"Amplitude", 2.0}},
         0, {1, 0, 0}, {3, 0, 2}, true},
        {"wave wavelength 0", "Wave", {{"Wavelength", 0.0}, {"Phase", kPi / 2}, {"Displace", 2}}, 0, {0, 5, 0},
         {0, 5, 1}, true},
        // SinNormal
        {"sinnormal axis 0", "SinNormal", {{"Axis", 0}, {"Wavelength", 1.0}, {"Amplitude", 1.0}}, 0,
         {0.5f, 0, 0}, {0.5f, 0, 0}, false, {0, 2, 0}},
        {"sinnormal wavelength 0", "SinNormal", {{"Amplitude", 1.0}}, 0, {0.5f, 0, 0}, {0.5f, 0, 0}, false,
         {0, 2, 0}},
        {"sinnormal wavelength infinite", "SinNormal", {{"Wavelength", kInf}, {"Amplitude", 1.0}}, 0,
         {0.5f, 0, 0}, {0.5f, 0, 0}, false, {0, 2, 0}},
        {"sinnormal amplitude 0", "SinNormal", {{"Wavelength", 1.0}}, 0, {0.5f, 0, 0}, {0.5f, 0, 0}, false,
         {0, 2, 0}},
        {"sinnormal axis 7", "SinNormal", {{"Axis", 7}, {"Wavelength", 1.0}, {"Amplitude", 1.0}}, 0,
         {0.5f, 0, 0}, {0.5f, 0, 0}, true, {0, 2, 0}},
        {"sinnormal axis 12", "SinNormal", {{"Axis", 12}, {"Wavelength", 1.0}, {"Amplitude", 1.0}}, 0,
         {0.5f, 0, 0}, {0.5f, 0, 0}, true, {0, 2, 0}},
        {"sinnormal along the normal's y", "SinNormal", {{"Wavelength", 1.0}, {"Amplitude", 1.0}}, 0,
         {0.5f, 0, 0}, {0.5f, 1.41421f, 0}, true, {3, 2, 0}},
        {"sinnormal normalised normal", "SinNormal", {{"Axis", 6}, {"Wavelength", 1.0}, {"Amplitude", 1.0}}, 0,
         {0.5f, 0, 0}, {0.5f, 0.70711f, 0}, true, {0, 2, 0}},
        {"sinnormal range halves", "SinNormal",
         {{"Axis", 5}, {"Wavelength", 1.0}, {"Amplitude", 1.0}, {"Range", 1.0}}, 0, {0.5f, 0, 0},
         {0.5f, 0.70711f, 0.70711f}, true, {9, 2, 2}},
        // Perlin (noise-free rows; the noise rows are below)
        {"perlin displace 0", "Perlin", {{"Displace", 0}, {"Type", 2}}, 0, {0.3f, 0.6f, 0.9f},
         {0.3f, 0.6f, 0.9f}, true},
        {"perlin turbulence frequency infinite", "Perlin",
         {{"Displace", 7}, {"Type", 3}, {"Frequency", kInf}}, 0, {0.3f, 0.6f, 0.9f}, {0.3f, 0.6f, 0.9f}, true},
        {"perlin turbulence frequency NaN", "Perlin", {{"Displace", 7}, {"Type", 3}, {"Frequency", kNaN}}, 0,
         {0.3f, 0.6f, 0.9f}, {0.3f, 0.6f, 0.9f}, true},
        // Melt
        {"melt origin starts from (1, 1, 1)", "Melt", {{"Axis", 0}, {"Center", Vector3(0, 0, 5)}}, 0, {0, 0, 0},
         {0, 0, 1}, true},
        {"melt no bulge inside the box", "Melt", {}, 0, {0.5f, 0.2f, 0.3f}, {0.5f, 0.2f, 0.3f}, true},
        {"melt no bulge above the box", "Melt", {}, 0, {0.25f, 2, 0.5f}, {0.25f, 1, 0.5f}, true},
        {"melt neg axis stops at the floor", "Melt",
         {{"Neg Axis", 1}, {"Bulge", 1.0}, {"Vis Value", 1.0}}, 0, {0, -0.5f, 0}, {0, -1, 0}, true},
        {"melt bulge below the box", "Melt", {{"Bulge", 1.0}, {"YBR", 1.0}}, 0, {0.5f, -2, 0},
         {0.742536f, -2, 0}, true},
        {"melt size zero", "Melt", {{"Bulge", 1.0}, {"YBR", 1.0}, {"Size", Vector3(0, 0, 0)}}, 0,
         {0.5f, 0.5f, 0.5f}, {0.5f, 0, 0.5f}, true},
        // At the centre the offset is taken as (1, 1, 1), which also places the bulge axes.
        {"melt vertex at the centre", "Melt", {{"Center", Vector3(0, 0.5f, 0)}}, 0, {0, 0.5f, 0}, {1, 0.5f, 1},
         true},
        {"melt negative ZBR lowers the ceiling", "Melt", {{"Center", Vector3(0, 0.5f, 0)}, {"ZBR", -3.0}}, 0,
         {0, 0.5f, 0}, {1, -1.5f, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<SG::Controller> ctrl = makeController(c.kind, c.params);
        ASSERT_TRUE(ctrl);
        Ref<SG::Model> model = deformedModel(looseMesh({c.in}, c.normal), {ctrl});
        model->update(c.t);
        const SG::Mesh& mesh = *model->getMesh();
        expectNear(mesh.getVertices()[0].position, c.out);
        const Vector3 n = mesh.getVertices()[0].normal;
        if (c.epilogue)
            expectNear(n, Vector3(0, 0, 0), 0);
        else
            expectNear(n, c.normal, 0);
        // The buffers go on the first frame, whether or not anything moved.
        EXPECT_EQ(mesh.getFlags() & 0x18, 0x10);
    }
}

} // namespace
