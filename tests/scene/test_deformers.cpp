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

// kPi is a float approximation of pi, so rows built from it, such as kPi / 2 angles or the kPi / 2
// phase, are checked only to expectNear's 1e-4 tolerance.
constexpr float kPi = 3.14159265f;
// Used by rows whose expected vertex is the input unchanged, so a non-finite Wavelength or
// Frequency must not turn positions into NaN.
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One parameter setting: an integer, a float or a vector.
struct Param {
    // kind picks which of i, f or v setParam reads and which variable type it demands; the other
    // members keep their zero defaults.
    enum Kind { Int, Float, Vec } kind;
    const char* name;
    int32_t i = 0;
    float f = 0;
    Vector3 v;
    Param(const char* n, int value) : kind(Int), name(n), i(value) {}
    Param(const char* n, float value) : kind(Float), name(n), f(value) {}
    // Literals such as 1.0 are double, and a double converts equally well to int and to float, so
    // without this overload the call would be ambiguous; the value is narrowed to float and
    // treated as a Float setting.
    Param(const char* n, double value) : kind(Float), name(n), f(float(value)) {}
    Param(const char* n, Vector3 value) : kind(Vec), name(n), v(value) {}
};

// Looks the variable up by name on the controller and writes the value through the matching
// variable type. ASSERT_TRUE returns only from this function, so a missing name or a type mismatch
// records a failure and makeController goes on with the next parameter.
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

// Creates the controller from the registry that the fixture's SceneFactory filled, using the class
// name kind plus "Controller". EXPECT_TRUE is used because ASSERT cannot sit in a function that
// returns a value; an unknown kind yields a null Ref and no parameters are set.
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
    // Each position becomes one vertex with the shared normal, and the face list stays empty. That
    // empty list is what turns a recomputed normal into (0, 0, 0) in kMarker's rows.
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
    // Controllers are attached in the order of the vector. The mesh passed in is the one the model
    // deforms.
    Ref<SG::Model> model(new SG::Model);
    model->setMesh(mesh);
    for (const Ref<SG::Controller>& c : controllers) model->addController(c);
    return model;
}

// Compares component by component with an absolute tolerance. A tolerance of 0 demands exact
// equality, which the normal checks and the frame-to-frame comparisons use.
void expectNear(const Vector3& got, const Vector3& want, float tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// The Perlin singleton is seeded before each test, so the noise values the noise test computes are
// the ones the Perlin controller sees. It is destroyed afterwards, so no seed carries over to the
// next test. The factory member is built before SetUp runs, so the controller classes are
// registered for every test.
class Deformers : public ::testing::Test {
protected:
    void SetUp() override { Math::Perlin::instance().init(1234); }
    void TearDown() override { Math::Perlin::destroy(); }
    kxtest::SceneFactory factory;
};

// The marker normal: loose vertices have no faces, so a recomputation turns
// every normal into (0, 0, 0).
const Vector3 kMarker(7, 7, 7);

// One row of the formula table: the controller kind and its parameter settings, the time passed to
// update, and the vertex position before and after. It also records whether the normal was
// recomputed (epilogue) and the normal the vertex starts with.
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
    // An arc of length 1 turned through pi/2 has radius 1 / (pi/2) = 2/pi ≈ 0.63662. Its end lies
    // one radius across and one radius up, so (0, 1, 0) lands on (k, k, 0).
    const float k = 2.0f / kPi;  // bend radius of a quarter turn of radius 1
    // Pole1D rows fit an offset of Factor × Direction × cos(pi·d / (2·Radius)) inside the radius:
    // d = 1 with Radius 2 gives cos(pi/4) = 0.70711, and d = 0.4 with Radius 0.5 gives cos(0.4·pi)
    // = 0.30902. Vortex rows turn by Angle × (1 − d/Radius): d = 1 with Radius 2 gives 0.5 rad,
    // and cos 0.5 = 0.87758, sin 0.5 = 0.47943. Taper1D rows scale by 1 + (Factor − 1)·h/Radius: h
    // = 0.5, Factor 3 and Radius 1 give 2.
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
        // Both coordinates of the turning plane set: theta = pi/4 at h = 0.5 (R 1,
        // A pi/2), first' = (first - second) x 0.70711, second' = (first + second) x 0.70711.
        {"twist about z, off the plane's first axis", "Twist", {{"Axis", 2}, {"Angle", kPi / 2}, {"Radius", 1.0}},
         0, {1, 2, 0.5f}, {-0.70711f, 2.12132f, 0.5f}, true},
        {"twist about y, off the plane's first axis", "Twist", {{"Axis", 1}, {"Angle", kPi / 2}, {"Radius", 1.0}},
         0, {1, 0.5f, 2}, {-0.70711f, 0.5f, 2.12132f}, true},
        {"twist about x, off the plane's first axis", "Twist", {{"Axis", 0}, {"Angle", kPi / 2}, {"Radius", 1.0}},
         0, {0.5f, 1, 2}, {0.5f, -0.70711f, 2.12132f}, true},
        {"twist about a centre", "Twist",
         {{"Axis", 2}, {"Angle", kPi / 2}, {"Radius", 1.0}, {"Center", Vector3(1, 1, 1)}}, 0, {2, 3, 1.5f},
         {0.29289f, 3.12132f, 1.5f}, true},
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
        // ZBR 0.5 with the unit box about the origin: the floor test moves up
        // to -0.5, while the ceiling stays at hi.h = 1 (hi.h + ZBR = 1.5 is
        // never reached after it). At (0, 0.8, 0) the push is
        // (hypot(1, 1) - 0) / 1 + 0 = 1.41421.
        {"melt positive ZBR keeps the ceiling at the box", "Melt",
         {{"ZBR", 0.5}, {"Bulge", 1.0}, {"Vis Value", 1.0}}, 0, {0, 0.8f, 0}, {0, 1, 0}, true},
        {"melt positive ZBR, between the ceiling and ceiling + ZBR", "Melt", {{"ZBR", 0.5}}, 0, {0.25f, 1.2f, 0.5f},
         {0.25f, 1, 0.5f}, true},
        {"melt positive ZBR, below the raised floor only bulges", "Melt",
         {{"ZBR", 0.5}, {"Bulge", 1.0}, {"Vis Value", 1.0}}, 0, {0, -0.7f, 0}, {0, -0.7f, 0}, true},
    };
    // Each row gets a fresh controller and a one-vertex mesh, so nothing carries over from row to
    // row. A null controller ends the whole test through ASSERT_TRUE.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<SG::Controller> ctrl = makeController(c.kind, c.params);
        ASSERT_TRUE(ctrl);
        Ref<SG::Model> model = deformedModel(looseMesh({c.in}, c.normal), {ctrl});
        // The row's time reaches the controller here. Only the "sinwave time is phase" row uses a
        // non-zero t, where t = pi/2 moves the vertex at x = 0 by a full amplitude.
        model->update(c.t);
        const SG::Mesh& mesh = *model->getMesh();
        expectNear(mesh.getVertices()[0].position, c.out);
        const Vector3 n = mesh.getVertices()[0].normal;
        // Rows marked epilogue expect the recomputed normal, which is (0, 0, 0) on a face-less
        // mesh. The others expect the seeded normal untouched, which shows the controller returned
        // before recomputing. Some rows with no visible motion, such as sinwave flex 0 and vortex
        // radius 0, still recompute.
        if (c.epilogue)
            expectNear(n, Vector3(0, 0, 0), 0);
        else
            expectNear(n, c.normal, 0);
        // The buffers go on the first frame, whether or not anything moved.
        EXPECT_EQ(mesh.getFlags() & 0x18, 0x10);
    }
}

// Every row predicts the displacement from the same seeded Perlin instance the controller reads,
// so the expected position is in + move × n, with n the noise at the sampled coordinates. Displace
// reads as bits: 1 moves x, 2 moves y and 4 moves z. 8, 16 and 32 without the low three move along
// the seeded normal (0, 0.5, 2), and with Displace 9 bit 0 alone takes effect. Scale multiplies
// the move per axis, and Offset is subtracted from the sample point.
TEST_F(Deformers, NoiseDisplacementFollowsTheBitsOfDisplace) {
    const Math::Perlin& noise = Math::Perlin::instance();
    const Vector3 in(0.3f, 0.6f, 0.9f);
    const Vector3 normal(0, 0.5f, 2);
    struct NoiseCase {
        const char* what;
        std::vector<Param> params;
        float n;   // the noise value the controller must use
        Vector3 move;  // per unit of noise
    } cases[] = {
        {"defaults: x by the noise of y", {}, noise.noise1(in.y), {1, 0, 0}},
        {"type 0 axis 2", {{"Axis", 2}, {"Displace", 2}}, noise.noise1(in.z), {0, 1, 0}},
        {"type 1 axis 0", {{"Type", 1}, {"Axis", 0}, {"Displace", 4}}, noise.noise2(in.x, in.y), {0, 0, 1}},
        {"type 1 axis 1", {{"Type", 1}, {"Axis", 1}, {"Displace", 7}}, noise.noise2(in.y, in.z), {1, 1, 1}},
        {"type 1 axis 2", {{"Type", 1}, {"Axis", 2}, {"Displace", 1}}, noise.noise2(in.z, in.y), {1, 0, 0}},
        {"type 2, scaled", {{"Type", 2}, {"Displace", 7}, {"Scale", Vector3(2, 3, 4)}},
         noise.noise3(in.x, in.y, in.z), {2, 3, 4}},
        {"bit 0 wins over bit 3", {{"Type", 2}, {"Displace", 9}}, noise.noise3(in.x, in.y, in.z), {1, 0, 0}},
        {"normal bits", {{"Type", 2}, {"Displace", 8 + 16 + 32}}, noise.noise3(in.x, in.y, in.z), {0, 0.5f, 2}},
        {"turbulence", {{"Type", 3}, {"Displace", 7}, {"Frequency", 4.0}}, noise.turbulence(in.x, in.y, in.z, 4),
         {1, 1, 1}},
        {"turbulence, frequency 1e30 ends", {{"Type", 9}, {"Displace", 7}, {"Frequency", 1e30}},
         noise.turbulence(in.x, in.y, in.z, 1e30f), {1, 1, 1}},
        {"offset moves the noise field", {{"Type", 2}, {"Displace", 7}, {"Offset", Vector3(1, 2, 3)}},
         noise.noise3(in.x - 1, in.y - 2, in.z - 3), {1, 1, 1}},
    };
    for (const NoiseCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A zero or non-finite noise value would make the expected position equal to `in` or
        // meaningless, so a row could pass without any displacement. These guards make each row
        // show a real move.
        ASSERT_TRUE(std::isfinite(c.n));
        ASSERT_NE(c.n, 0.0f);
        Ref<SG::Model> model = deformedModel(looseMesh({in}, normal), {makeController("Perlin", c.params)});
        model->update(0);
        expectNear(model->getMesh()->getVertices()[0].position, in + c.move * c.n);
    }
}

// Axis codes 3, 4 and 9 must all give one result: a rotation about all three axes at once. Each
// axis is turned by Angle × g × cos(half × the vertex's coordinate on that axis).
TEST_F(Deformers, VortexAxisAboveFourTurnsAboutAllThreeAxes) {
    const Vector3 in(0.5f, 0.3f, -0.2f);
    auto run = [&](int axis) {
        Ref<SG::Model> model = deformedModel(
            looseMesh({in}, kMarker),
            {makeController("Vortex", {{"Axis", axis}, {"Radius", 2.0}, {"Angle", 1.5}})});
        model->update(0);
        return model->getMesh()->getVertices()[0].position;
    };
    const Vector3 three = run(3), four = run(4), nine = run(9);
    // l = |(0.5, 0.3, −0.2)| = sqrt(0.38) ≈ 0.6164, so the falloff g = 1 − l/Radius with Radius 2
    // is ≈ 0.6918.
    const float l = Math::length(in), g = 1 - l / 2;
    // 1.57079637 is pi/2 as a float, so half is pi/4.
    const float half = 1.57079637f / 2;
    const Vector3 want = Math::transformPoint(
        Math::matrixRotationXYZ(1.5f * g * std::cos(half * in.x), 1.5f * g * std::cos(half * in.y),
                                1.5f * g * std::cos(half * in.z)),
        in);
    expectNear(three, want);
    expectNear(four, want);
    expectNear(nine, want);
    // Requires the expected move to exceed 0.1, so the three equalities above cannot hold merely
    // because nothing moved.
    EXPECT_GT(Math::length(want - in), 0.1f);
}

// The twelve kinds that the loop tests cover; each is created as its name plus "Controller".
const char* const kKinds[] = {"Bend",      "Pole1D", "Pole2D", "Taper1D",   "Taper2D", "Twist",
                              "SinWave",   "Vortex", "Wave",   "SinNormal", "Perlin",  "Melt"};

// Parameters that make every kind move the test vertices.
std::vector<Param> activeParams(const std::string& kind) {
    if (kind == "Bend") return {{"Angle", 1.0}};
    if (kind == "Pole1D") return {{"Radius", 3.0}, {"Factor", 1.0}, {"Direction", Vector3(0, 1, 0)}};
    if (kind == "Pole2D") return {{"Radius", 3.0}, {"FactorA", 1.0}, {"FactorB", 1.0}, {"Direction", Vector3(0, 1, 0)}};
    if (kind == "Taper1D") return {{"Radius", 1.0}, {"Factor", 2.0}};
    if (kind == "Taper2D") return {{"Radius", 1.0}, {"FactorA", 2.0}, {"FactorB", 3.0}};
    if (kind == "Twist") return {{"Angle", 1.0}};
    if (kind == "SinWave") return {{"Flex", 0.5}};
    if (kind == "Vortex") return {{"Radius", 3.0}, {"Angle", 1.0}};
    if (kind == "Wave") return {{"Amplitude", 0.3}};
    if (kind == "SinNormal") return {{"Axis", 6}, {"Amplitude", 0.3}, {"Wavelength", 1.3}};
    if (kind == "Perlin") return {{"Type", 2}, {"Displace", 7}};
    return {{"Bulge", 0.5}, {"YBR", 1.0}, {"Vis Value", 1.0}};
}

// A square of two triangles at y = 0, plus a raised vertex: normals come out
// of the epilogue, not out of thin air.
Ref<SG::Mesh> squareMesh(const Vector3& normal) {
    // Vertices 0 to 3 lie on the x and z axes, at distance 0.5 from the origin, in the plane y =
    // 0. Vertex 4 is raised and belongs to no face.
    Ref<SG::Mesh> mesh = looseMesh({{0.5f, 0, 0}, {0, 0, -0.5f}, {-0.5f, 0, 0}, {0, 0, 0.5f}, {0.2f, 0.7f, 0.1f}},
                                   normal);
    auto& faces = mesh->getFaces();
    // The two triangles (0, 1, 2) and (0, 2, 3) share the diagonal from vertex 0 to vertex 2 and
    // together cover the square; neither references vertex 4.
    faces.resize(2);
    const uint32_t tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 3; ++k) faces[f].v[k] = tris[f][k];
    return mesh;
}

// A controller on a group, or on a model without a mesh, must leave everything as it was. The
// child's mesh keeps its default flags, its marker normals and its raised vertex, and a mesh-less
// model stays without a mesh. The last call only has to return when the controller has no owner at
// all.
TEST_F(Deformers, AGroupOrAModelWithoutMeshIsLeftAlone) {
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        // On a group above a model: the child's mesh is not the controller's.
        Ref<SG::Mesh> mesh = squareMesh(kMarker);
        Ref<SG::Model> child = deformedModel(mesh, {});
        Ref<SG::Group> group(new SG::Group);
        group->addChild(child);
        group->addController(makeController(kind, activeParams(kind)));
        // Two updates at different times, so a second frame with a changed time must also leave
        // the child alone.
        group->update(1);
        group->update(2);
        EXPECT_EQ(child->getMesh(), mesh);
        EXPECT_EQ(mesh->getFlags(), SG::Mesh::kDefaultFlags);
        for (const SG::Vertex& v : mesh->getVertices()) expectNear(v.normal, kMarker, 0);
        expectNear(mesh->getVertices()[4].position, Vector3(0.2f, 0.7f, 0.1f), 0);

        Ref<SG::Model> empty = deformedModel(Ref<SG::Mesh>(), {makeController(kind, activeParams(kind))});
        empty->update(1);
        EXPECT_FALSE(empty->getMesh());
        // Without any owner.
        makeController(kind, activeParams(kind))->apply(1);
    }
}

// Three successive frames of one model must exactly equal the first frame of a model never updated
// before. A frame that built on the previous frame's deformed positions would drift from that.
TEST_F(Deformers, FramesStartFromTheRestShapeAndChainInListOrder) {
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        // The kind after a twist, three frames running, each equal to a fresh
        // model's first frame at that time.
        auto chain = [&] {
            return std::vector<Ref<SG::Controller>>{
                makeController("Twist", {{"Angle", 0.8}, {"Axis", 0}}),
                makeController(kind, activeParams(kind)),
                makeController("SinWave", {{"Flex", 0.2}, {"Axis", 2}})};
        };
        Ref<SG::Model> running = deformedModel(squareMesh(kMarker), chain());
        for (int frame = 1; frame <= 3; ++frame) {
            SCOPED_TRACE(frame);
            running->update(float(frame));
            Ref<SG::Model> fresh = deformedModel(squareMesh(kMarker), chain());
            fresh->update(float(frame));
            const auto& got = running->getMesh()->getVertices();
            const auto& want = fresh->getMesh()->getVertices();
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                expectNear(got[i].position, want[i].position, 0);
                expectNear(got[i].normal, want[i].normal, 0);
            }
            // Vertex 4 must have moved more than 1e-3 from its rest position, so the exact
            // equalities compare a real deformation and not two untouched meshes.
            EXPECT_GT(Math::length(got[4].position - Vector3(0.2f, 0.7f, 0.1f)), 1e-3f);
        }
    }
}

TEST_F(Deformers, ALaterControllerSeesTheNormalsOfAnEarlierOne) {
    // The square lies in y = 0, so a twist about y moves nothing there but
    // recomputes its normals to (0, +-1, 0); the loaded normals are zero.
    const std::vector<Param> ripple = {{"Axis", 1}, {"Wavelength", 1.0}, {"Amplitude", 1.0}};
    // With all normals zero the ripple has no direction to push along, so the four square vertices
    // keep y exactly 0. This is the baseline against which the chained result is read.
    Ref<SG::Model> alone = deformedModel(squareMesh({0, 0, 0}), {makeController("SinNormal", ripple)});
    alone->update(0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(alone->getMesh()->getVertices()[i].position.y, 0.0f) << i;

    // The twist comes first in the list, so its recomputed normals are the ones SinNormal reads.
    Ref<SG::Controller> twist = makeController("Twist", {{"Axis", 1}, {"Angle", 0.3}});
    Ref<SG::Model> chained = deformedModel(squareMesh({0, 0, 0}), {twist, makeController("SinNormal", ripple)});
    chained->update(0);
    // Distance 0.5 from the centre: sin(pi / 4) x sin(pi / 2) along the normal's y.
    for (int i = 0; i < 4; ++i) {
        const float y = chained->getMesh()->getVertices()[i].position.y;
        // fabs accepts either sign of the recomputed normal, since that sign depends on the face
        // winding.
        EXPECT_NEAR(std::fabs(y), 0.70711f, 1e-4f) << i;
    }
}

// One declared variable as the kind should expose it. Scalar defaults sit in value.x and vector
// defaults use all of value; isStatic is compared with getStatic.
struct Declared {
    const char* name;
    const char* description;
    char kind;  // i, f or v
    Vector3 value;
    bool isStatic;
};

// For each kind, the label must equal the kind name and the variable count must match the list, so
// no extra variable is declared. Each variable must have the expected description, static flag,
// type and default, and getReinitOnChange is false throughout.
TEST_F(Deformers, EachKindDeclaresItsParametersAndLabel) {
    const Vector3 zero(0, 0, 0), one(1, 1, 1);
    const Declared axis = {"Axis", "axis", 'i', {1, 0, 0}, true};
    const Declared center = {"Center", "position", 'v', zero, false};
    struct Kind {
        const char* label;
        std::vector<Declared> vars;
    } kinds[] = {
        {"Bend", {axis, center, {"Radius", "radius", 'f', one, false}, {"Angle", "angle", 'f', zero, false},
                  {"Direction", "direction", 'f', zero, false}}},
        {"Pole1D", {center, {"Direction", "position", 'v', zero, false}, {"Radius", "radius", 'f', zero, false},
                    {"Factor", "factor", 'f', zero, false}}},
        {"Pole2D", {center, {"Direction", "position", 'v', zero, false}, {"Radius", "radius", 'f', zero, false},
                    {"FactorA", "factor a", 'f', zero, false}, {"FactorB", "factor b", 'f', zero, false}}},
        {"Taper1D", {axis, center, {"Radius", "radius", 'f', zero, false}, {"Factor", "factor", 'f', zero, false}}},
        {"Taper2D", {axis, center, {"Radius", "radius", 'f', zero, false}, {"FactorA", "factor a", 'f', zero, false},
                     {"FactorB", "factor b", 'f', zero, false}}},
        {"Twist", {axis, center, {"Radius", "radius", 'f', one, false}, {"Angle", "angle", 'f', zero, false}}},
        {"SinWave", {axis, {"Amplitude 1", "amplitude", 'f', one, false}, {"Amplitude 2", "amplitude", 'f', one, false},
                     {"Wave", "wavelength", 'f', one, false}, {"Phase", "phase", 'f', zero, false},
                     {"Decay", "decay", 'f', zero, false}, {"Flex", "flex", 'f', zero, false}, center}},
        {"Vortex", {axis, {"Radius", "radius", 'f', zero, false}, {"Angle", "angle", 'f', zero, false}, center}},
        {"Wave", {axis, {"Displace", "axis", 'i', {7, 0, 0}, true}, {"Amplitude", "amplitude", 'f', one, false},
                  {"Wavelength", "wavelength", 'f', one, false}, {"Phase", "phase", 'f', zero, false},
                  {"Range", "range", 'f', zero, false}, center}},
        {"SinNormal", {center, axis, {"Amplitude", "amplitude", 'f', zero, false},
                       {"Wavelength", "wavelength", 'f', zero, false}, {"Phase", "phase", 'f', zero, false},
                       {"Range", "range", 'f', zero, false}}},
        {"Perlin", {axis, {"Displace", "displace", 'i', {1, 0, 0}, true}, {"Type", "type", 'i', zero, true},
                    {"Frequency", "frequency", 'f', one, false}, {"Offset", "position", 'v', zero, false},
                    {"Scale", "scale", 'v', one, false}}},
        {"Melt", {axis, {"Neg Axis", "neg axis", 'i', zero, true}, {"Vis Value", "vis value", 'f', zero, false},
                  {"Bulge", "bulge", 'f', zero, false}, {"YBR", "ybr", 'f', zero, false},
                  {"ZBR", "zbr", 'f', zero, false}, center, {"Size", "scale", 'v', one, false}}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.label);
        Ref<SG::Controller> c = makeController(k.label, {});
        ASSERT_TRUE(c);
        EXPECT_EQ(c->getLabel(), k.label);
        EXPECT_EQ(c->getVariables().size(), k.vars.size());
        for (const Declared& d : k.vars) {
            SCOPED_TRACE(d.name);
            Ref<Core::Variable> v = c->find(d.name);
            ASSERT_TRUE(v);
            EXPECT_EQ(v->getDescription(), d.description);
            EXPECT_EQ(v->getStatic(), d.isStatic);
            EXPECT_FALSE(v->getReinitOnChange());
            if (d.kind == 'i') {
                auto* iv = dynamic_cast<Core::IntegerVariable*>(v.get());
                ASSERT_TRUE(iv);
                EXPECT_EQ(iv->getValue(), int32_t(d.value.x));
            } else if (d.kind == 'f') {
                auto* fv = dynamic_cast<Core::FloatVariable*>(v.get());
                ASSERT_TRUE(fv);
                EXPECT_EQ(fv->getValue(), d.value.x);
            } else {
                auto* vv = dynamic_cast<Core::Vector3Variable*>(v.get());
                ASSERT_TRUE(vv);
                expectNear(vv->getValue(), d.value, 0);
            }
        }
    }
}

// Each kind, with active settings, a stored label and one enveloped float, must read back as the
// same class with the same label. It must write out byte for byte as the original did and deform
// the square identically at time 1.5.
TEST_F(Deformers, StreamFormRoundTripsByteExact) {
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        Ref<SG::Controller> c = makeController(kind, activeParams(kind));
        c->setLabel(std::string("stored ") + kind);
        // An animated parameter survives too.
        Ref<Math::Envelope> env(new Math::Envelope);
        env->insertKey(Math::createLinearKey(0.1f, 0));
        env->insertKey(Math::createLinearKey(0.4f, 2));
        auto* anim = dynamic_cast<Core::FloatVariable*>(c->find("Phase").get());
        // The envelope goes on the first of Phase, Radius, Bulge and Frequency that the kind
        // declares. Per the declared-parameters table, every kind in kKinds has at least one of
        // them.
        if (!anim) anim = dynamic_cast<Core::FloatVariable*>(c->find("Radius").get());
        if (!anim) anim = dynamic_cast<Core::FloatVariable*>(c->find("Bulge").get());
        if (!anim) anim = dynamic_cast<Core::FloatVariable*>(c->find("Frequency").get());
        ASSERT_TRUE(anim);
        anim->setEnvelope(env);
        const std::string first = kxtest::objectBytes(Ref<Core::Streamable>(c));
        Ref<SG::Controller> back = Core::dynamicRef<SG::Controller>(kxtest::readBytes(first));
        ASSERT_TRUE(back);
        EXPECT_EQ(Core::CreatorRegistry::instance().className(*back), std::string(kind) + "Controller");
        EXPECT_EQ(back->getLabel(), c->getLabel());
        // Writing the copy again must give the same bytes, so nothing read is lost, changed or
        // reordered.
        EXPECT_EQ(kxtest::objectBytes(Ref<Core::Streamable>(back)), first);
        // The same deformation from the copy.
        Ref<SG::Model> a = deformedModel(squareMesh(kMarker), {c});
        Ref<SG::Model> b = deformedModel(squareMesh(kMarker), {back});
        a->update(1.5f);
        b->update(1.5f);
        // Covers all five vertices of squareMesh, including the raised one outside the faces.
        for (size_t i = 0; i < 5; ++i)
            expectNear(a->getMesh()->getVertices()[i].position, b->getMesh()->getVertices()[i].position, 0);
    }
}

} // namespace
