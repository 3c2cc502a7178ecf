// Mesh-deforming controllers, headless: the update of a model of 10k, 100k
// and 400k vertices (a wavy grid of triangles) through a chain of deformers
// and through each kind alone, against a plain loop doing the same formulas,
// rest-shape restore and face-plane/normal epilogue over plain arrays, timed
// in the same run (interleaved, best of several rounds). Prints ns per vertex
// per deformer, the ratio, and the cost per vertex at 400k against 10k; the
// two results must agree (else exit 1). --smoke runs 10k only, few frames.
// The plain positions are 12-byte arrays while the mesh keeps 32-byte
// vertices: kinds whose own work is a few ns per vertex (Extrude, Bevel) are
// bound by that memory traffic once the mesh outgrows the cache (400k).
// A second section times the IK solve (ik_solve.cpp). Further arguments pick
// cases by name, "IK" for that section.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ik_solve.h"

#include "core/CreatorRegistry.h"
#include "core/Envelope.h"
#include "core/Math.h"
#include "core/MathRegistration.h"
#include "core/Perlin.h"
#include "core/Registration.h"
#include "scene/Deformers.h"
#include "scene/MeshEditControllers.h"
#include "scene/Model.h"
#include "scene/Registration.h"

namespace {

using Core::Ref;
using Math::Vector3;

// ---- parameters: one list feeds both the controller and the plain loop ----

struct Param {
    // Records which constructor built the entry; the value itself always sits in x, with y and z
    // filled only for a vector. Overload resolution picks the kind from the literal, so in the
    // table {"Axis", 1} is an Int and {"Angle", 1.0} is a Float.
    enum Kind { Int, Float, Vec } kind;
    const char* name;
    float x = 0, y = 0, z = 0;
    // An integer is kept as a float in x; setParam and Params::i turn it back with a truncating
    // cast.
    Param(const char* n, int v) : kind(Int), name(n), x(float(v)) {}
    Param(const char* n, double v) : kind(Float), name(n), x(float(v)) {}
    Param(const char* n, Vector3 v) : kind(Vec), name(n), x(v.x), y(v.y), z(v.z) {}
};

// A non-owning view of one row's parameter list, built anew for each deformer call in
// Reference::frame; the list must outlive it, which the static row table ensures. Lookup is a
// linear strcmp scan, so the first entry with a given name wins.
struct Params {
    const std::vector<Param>& list;
    const Param* find(const char* n) const {
        for (const Param& p : list)
            if (std::strcmp(p.name, n) == 0) return &p;
        return nullptr;
    }
    // Returns x of the named entry whatever its kind, so asking a vector entry for a float yields
    // its x component; an absent name yields the caller's default.
    float f(const char* n, float def) const {
        const Param* p = find(n);
        return p ? p->x : def;
    }
    // int() truncates toward zero, so an entry built from 1.9 would read back as 1.
    int i(const char* n, int def) const {
        const Param* p = find(n);
        return p ? int(p->x) : def;
    }
    // A scalar entry read as a vector gives (value, 0, 0), since y and z keep their zero
    // initialisers.
    Vector3 v(const char* n, Vector3 def) const {
        const Param* p = find(n);
        return p ? Vector3(p->x, p->y, p->z) : def;
    }
};

// Looks the variable up on the controller by the parameter's name and sets it through whichever of
// the three variable classes it casts to; the choice follows the controller's variable, not
// Param::kind. A scalar sent to a Vector3Variable therefore sets (value, 0, 0).
void setParam(SG::Controller& c, const Param& p) {
    Ref<Core::Variable> var = c.find(p.name);
    if (auto* iv = dynamic_cast<Core::IntegerVariable*>(var.get())) iv->setValue(int32_t(p.x));
    if (auto* fv = dynamic_cast<Core::FloatVariable*>(var.get())) fv->setValue(p.x);
    if (auto* vv = dynamic_cast<Core::Vector3Variable*>(var.get())) vv->setValue(p.x, p.y, p.z);
}

// ---- the plain side ----

struct Plain {
    // rest holds the untouched grid positions, pos the working positions rebuilt every frame, nrm
    // one normal per vertex, tri three indices per face and planes one plane per face.
    std::vector<Vector3> rest, pos, nrm;
    std::vector<uint32_t> tri;
    std::vector<Math::Plane> planes;
    // State of the kinds that keep their own: face records, a rest copy.
    struct FaceRecord {
        // source are the shared vertices the face used before it was detached; own are the indices
        // of its private copies appended to pos and nrm.
        uint32_t source[3], own[3];
    };
    // One record per detached face; ownRest and ownDistances are the lagging kinds' first-frame
    // snapshot and each snapshot vertex's distance from the origin.
    std::vector<FaceRecord> records;
    std::vector<Vector3> ownRest;
    std::vector<float> ownDistances;

    // Copies only the first rest.size() positions; the vertices appended by plainDetachFaces are
    // not reset here, but Extrude and Bevel rewrite every one of them from its source each frame.
    void restore() {
        for (size_t i = 0; i < rest.size(); ++i) pos[i] = rest[i];
    }
    // Planes must be rebuilt before normals because the normals read them. Each vertex normal is
    // the sum of the (a, b, c) of every face using it, then normalised; the face count comes from
    // planes, so tri must hold three indices per plane.
    void epilogue() {
        const size_t faces = planes.size();
        for (size_t f = 0; f < faces; ++f)
            planes[f] = Math::planeFromPoints(pos[tri[3 * f]], pos[tri[3 * f + 1]], pos[tri[3 * f + 2]]);
        // nrm is not touched by restore, so a normal-driven kind reads the normals left by the
        // most recent epilogue.
        for (Vector3& n : nrm) n = Vector3();
        for (size_t f = 0; f < faces; ++f)
            for (int k = 0; k < 3; ++k) {
                Vector3& n = nrm[tri[3 * f + k]];
                n.x += planes[f].a;
                n.y += planes[f].b;
                n.z += planes[f].c;
            }
        for (Vector3& n : nrm) Math::normalize(n);
    }
};

using PlainFn = void (*)(Plain&, const Params&, float);

// Maps an axis index to a component: 0 gives x, 1 gives y, and any other value gives z.
float& at(Vector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// Rotates the offset from Center into a frame picked by Axis (a quarter turn about X for 0, about
// Y for 1, none for 2) and then by Direction about Z, bends it around a circle of radius k =
// Radius / Angle, and maps back with the transpose, the inverse of that rotation. With the table's
// Radius 2 and Angle 1, k = 2; a point with r.y = 0 gets th = pi, cos = -1, sin about 0, so it
// lands at (r.x, 0, r.z) and stays put.
void plainBend(Plain& m, const Params& p, float) {
    const int a = p.i("Axis", 1);
    const Vector3 c = p.v("Center", {});
    const float angle = p.f("Angle", 0), k = p.f("Radius", 1) / angle;
    const Math::Matrix4 base = a == 0   ? Math::matrixRotationX(-1.57079637f)
                               : a == 1 ? Math::matrixRotationY(-1.57079637f)
                                        : Math::matrixIdentity();
    const Math::Matrix4 mm = Math::matrixMultiply(base, Math::matrixRotationZ(p.f("Direction", 0)));
    const Math::Matrix4 mt = Math::matrixTranspose(mm);
    for (Vector3& q : m.pos) {
        const Vector3 r = Math::transformPoint(mm, q - c);
        const float th = 3.14159274f - r.y / k, co = std::cos(th), si = std::sin(th);
        q = c + Math::transformPoint(mt, Vector3(k * (1 + co) - r.x * co, (k - r.x) * si, r.z));
    }
}

// Pushes points within Radius of Center along Direction by Factor times a cosine falloff, 1 at the
// centre and 0 at the rim. With the table's Radius 1.5 and Factor 0.3, a point 0.75 away gets w =
// cos(pi/4) = 0.707 and moves 0.21 along y; weights below 1e-6 leave the point alone.
void plainPole1D(Plain& m, const Params& p, float) {
    const Vector3 c = p.v("Center", {}), d = p.v("Direction", {});
    const float r = p.f("Radius", 0), f = p.f("Factor", 0);
    for (Vector3& q : m.pos) {
        const float l = Math::length(q - c);
        if (l > r) continue;
        const float w = std::cos(l / r * 1.57079637f);
        if (w >= 9.99999997e-07f) q = q + d * (w * f);
    }
}

// Same falloff as Pole1D, but Direction is normalised first and the shift mixes FactorA along it
// with FactorB along the unit offset from Center, that is, outward.
void plainPole2D(Plain& m, const Params& p, float) {
    const Vector3 c = p.v("Center", {});
    Vector3 d = p.v("Direction", {});
    Math::normalize(d);
    const float r = p.f("Radius", 0), fa = p.f("FactorA", 0), fb = p.f("FactorB", 0);
    for (Vector3& q : m.pos) {
        const Vector3 o = q - c;
        const float l = Math::length(o);
        if (l > r) continue;
        const float w = std::cos(l / r * 1.57079637f);
        if (w < 9.99999997e-07f) continue;
        Vector3 n = o;
        Math::normalize(n);
        q = c + o + (d * fa + n * fb) * w;
    }
}

// s is the offset along Axis divided by Radius, clamped below at 0.01; the other two components
// scale by 1 + (Factor - 1) s. With Factor 2 and Radius 1, an axial offset of 0.5 scales by 1.5,
// while one of -0.3 clamps to s = 0.01 and scales by 1.01.
void plainTaper1D(Plain& m, const Params& p, float) {
    const int a = p.i("Axis", 1);
    const Vector3 c = p.v("Center", {});
    const float r = p.f("Radius", 0), f = p.f("Factor", 0);
    for (Vector3& q : m.pos) {
        Vector3 o = q - c;
        const float s = std::max(at(o, a) / r, 0.01f), k = 1 + (f - 1) * s;
        for (int i = 0; i < 3; ++i)
            if (i != a) at(o, i) *= k;
        q = c + o;
    }
}

// ua and ub are the two axes other than Axis in ascending order: y and z for 0, x and z for 1, x
// and y for 2. Each is scaled with its own factor by the same s as in Taper1D.
void plainTaper2D(Plain& m, const Params& p, float) {
    const int a = p.i("Axis", 1);
    const Vector3 c = p.v("Center", {});
    const float r = p.f("Radius", 0), fa = p.f("FactorA", 0), fb = p.f("FactorB", 0);
    const int ua = a == 0 ? 1 : 0, ub = a == 2 ? 1 : 2;
    for (Vector3& q : m.pos) {
        Vector3 o = q - c;
        const float s = std::max(at(o, a) / r, 0.01f);
        at(o, ua) *= 1 + (fa - 1) * s;
        at(o, ub) *= 1 + (fb - 1) * s;
        q = c + o;
    }
}

// Turns the offset in the plane of the other two axes by th = Angle times the axial offset over
// Radius, with u and w picked as in Taper2D. With the table's Angle 1, Radius 1 and Axis 0, a
// point at x = 0.5 turns by 0.5 rad.
void plainTwist(Plain& m, const Params& p, float) {
    const int a = p.i("Axis", 1);
    const Vector3 c = p.v("Center", {});
    const float r = p.f("Radius", 1), angle = p.f("Angle", 0);
    const int u = a == 0 ? 1 : 0, w = a == 2 ? 1 : 2;
    for (Vector3& q : m.pos) {
        Vector3 o = q - c;
        const float th = angle * at(o, a) / r, co = std::cos(th), si = std::sin(th);
        const float ou = at(o, u), ow = at(o, w);
        at(o, u) = ou * co - ow * si;
        at(o, w) = ou * si + ow * co;
        q = c + o;
    }
}

// Moves each point along Axis by Flex times amp times sin(2 pi (l / wl + Phase) + t) times exp(-l
// Decay). wl is 1 / Wave, with 1e-6 put in for a zero Wave. The frame time t enters directly as a
// phase in radians.
void plainSinWave(Plain& m, const Params& p, float t) {
    const int a = p.i("Axis", 1);
    const float a1 = p.f("Amplitude 1", 1), a2 = p.f("Amplitude 2", 1), wave = p.f("Wave", 1);
    const float w = wave != 0 ? 1 / wave : 0, wl = w == 0 ? 0.000001f : w;
    const float ph = p.f("Phase", 0), decay = p.f("Decay", 0), flex = p.f("Flex", 0);
    const Vector3 c = p.v("Center", {});
    for (Vector3& q : m.pos) {
        Vector3 o = q - c;
        const float l = Math::length(o);
        float amp = a1;
        if (a1 != a2) {
            // u is the angle from the axis over pi, folded into 0 to 0.5, so amp is Amplitude 1 on
            // the axis (either direction) and Amplitude 2 at right angles. With the table's 1 and
            // 0.5, a point at 45 degrees gets u = 0.25 and amp = 0.75.
            float u = l == 0 ? 0 : std::acos(at(o, a) / l) * 0.318309873f;
            if (u > 0.5f) u = 1 - u;
            amp = l == 0 ? 0 : (1 - 2 * u) * a1 + 2 * u * a2;
        }
        at(o, a) += flex * (amp * std::sin((std::fabs(l) / wl + ph) * 6.28318548f + t) * std::exp(-std::fabs(l) * decay));
        q = c + o;
    }
}

// Within Radius, turns the offset about Axis by Angle times g = 1 - l / r (1 at the centre, 0 at
// the rim) times cos(pi/2 times the axial offset over r); a point exactly at the rim gets th = 0.
// Each axis has its own sign convention in the three rotation branches.
void plainVortex(Plain& m, const Params& p, float) {
    const int a = p.i("Axis", 1);
    const float r = p.f("Radius", 0), angle = p.f("Angle", 0);
    const Vector3 c = p.v("Center", {});
    for (Vector3& q : m.pos) {
        Vector3 o = q - c;
        const float l = Math::length(o);
        if (l > r) continue;
        const float g = l >= r ? 0 : 1 - l / r;
        const float th = angle * g * std::cos(1.57079637f * at(o, a) / r), co = std::cos(th), si = std::sin(th);
        const float x = o.x, y = o.y, z = o.z;
        if (a == 0) {
            o.y = y * co + z * si;
            o.z = z * co - y * si;
        } else if (a == 1) {
            o.x = x * co - z * si;
            o.z = x * si + z * co;
        } else {
            o.x = x * co + y * si;
            o.y = y * co - x * si;
        }
        q = c + o;
    }
}

// u = Amplitude times sin(2 pi times the axial offset / Wavelength + Phase), applied along the
// unit offset from Center, so points move toward or away from it. A positive Range fades u
// linearly to zero at that distance; the default 0 means no fade, and negative values clamp to 0.
void plainWave(Plain& m, const Params& p, float) {
    // Radial displacement (the default code).
    const int a = p.i("Axis", 1);
    const float wl = p.f("Wavelength", 1), k = wl != 0 ? 1 / wl : 0, amp = p.f("Amplitude", 1);
    const float ph = p.f("Phase", 0), range = std::max(p.f("Range", 0), 0.0f);
    const Vector3 c = p.v("Center", {});
    for (Vector3& q : m.pos) {
        Vector3 o = q - c;
        const float l = Math::length(o);
        float u = std::sin(k * at(o, a) * 6.28318548f + ph) * amp;
        if (range > 0) u = l <= range ? u * (1 - l / range) : 0;
        Vector3 d = o;
        Math::normalize(d);
        q = c + (o + d * u);
    }
}

// Displaces along the normalised stored normal by a product of two sines of the distance scaled by
// 1 / Wavelength. Range is clamped to at least 0, so the != 0 test behaves as > 0. The normal
// comes from nrm, which restore does not reset, so it is the one from the latest epilogue.
void plainSinNormal(Plain& m, const Params& p, float) {
    // Along the normalised normal (code 6).
    const Vector3 c = p.v("Center", {});
    const float k = 1 / p.f("Wavelength", 0), amp = p.f("Amplitude", 0), ph = p.f("Phase", 0);
    const float range = std::max(p.f("Range", 0), 0.0f);
    for (size_t i = 0; i < m.pos.size(); ++i) {
        Vector3 d = m.nrm[i];
        Math::normalize(d);
        const Vector3 o = m.pos[i] - c;
        const float l = Math::length(o), x = l * k;
        float u = amp * std::sin(x * 1.57079637f + ph * 0.333333343f) * std::sin(x * 3.14159274f + ph);
        if (range != 0) u = l <= range ? u * (1 - l / range) : 0;
        m.pos[i] = c + (o + d * u);
    }
}

// One noise sample per vertex, taken at the position minus Offset, is added to each component
// scaled by the matching Scale component. main seeds the shared Perlin instance with 7 so both
// sides see the same noise.
void plainPerlin3D(Plain& m, const Params& p, float) {
    // Type 2, all three components displaced.
    const Vector3 off = p.v("Offset", {}), s = p.v("Scale", {1, 1, 1});
    const Math::Perlin& noise = Math::Perlin::instance();
    for (Vector3& q : m.pos) {
        Vector3 o = q - off;
        const float n = noise.noise3(o.x, o.y, o.z);
        o.x += s.x * n;
        o.y += s.y * n;
        o.z += s.z * n;
        q = off + o;
    }
}

// Pushes x and z outward from Center by |d * mx / l| times Bulge * YBR in the sign of d. Vertices
// with y at or above Center.y - Size.y + ZBR are raised by (max(hs - hd, 0) / Vis + hd) times
// Bulge and then clamped at Center.y + Size.y. Vis is kept at least 1e-6 for the division.
void plainMelt(Plain& m, const Params& p, float) {
    // Axis 1 (melt along y, bulge in x and z), not negated.
    const float vis = std::max(p.f("Vis Value", 0), 0.000001f), bulge = p.f("Bulge", 0);
    const float k = bulge * p.f("YBR", 0), zbr = p.f("ZBR", 0);
    const Vector3 q = p.v("Center", {}), s = p.v("Size", {1, 1, 1});
    const float mx = std::max({s.x, s.y, s.z}), loH = q.y - s.y, hiH = q.y + s.y;
    const float hs = float(std::hypot(double(s.x), double(s.z)));
    auto sign = [](float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; };
    for (Vector3& v : m.pos) {
        Vector3 d = v - q;
        // A vertex exactly at Center would have zero length and no sign, so it is treated as
        // offset (1, 1, 1).
        if (d.x == 0 && d.y == 0 && d.z == 0) d = {1, 1, 1};
        // Only y survives from this start value, since x and z are overwritten below; a vertex at
        // the origin starts from y = 1.
        Vector3 out = (v.x == 0 && v.y == 0 && v.z == 0) ? Vector3(1, 1, 1) : v;
        const float l = Math::length(d), r = std::fabs(l) > 0.000001f ? mx / l : 0;
        out.x = q.x + d.x + sign(d.x) * std::fabs(d.x * r) * k;
        out.z = q.z + d.z + sign(d.z) * std::fabs(d.z * r) * k;
        if (loH + zbr <= v.y) {
            const float hd = float(std::hypot(double(out.x - q.x), double(out.z - q.z)));
            out.y += (std::max(hs - hd, 0.0f) / vis + hd) * bulge;
            if (out.y >= hiH) out.y = hiH;
            if (out.y >= hiH + zbr) out.y = hiH + zbr;
        }
        v = out;
    }
}

// ---- the face-editing and lagging kinds ----

// Every eighth face carries a record: the extrude and bevel amounts, and the
// node's rotation for the lagging kinds (ten keys), shared by both sides.
constexpr uint32_t kRecordStep = 8;

// Built once on first call and shared by the model side (through the stored records) and the plain
// side, so both evaluate the same curve: linear keys 0 at 0 and 1 at 1 with repeat behaviour set
// at both ends.
const Ref<Math::Envelope>& moveEnvelope() {
    static const Ref<Math::Envelope> e = [] {
        Ref<Math::Envelope> r(new Math::Envelope);
        r->insertKey(Math::createLinearKey(0, 0));
        r->insertKey(Math::createLinearKey(1, 1));
        r->setBehaviours(Math::kBehaviourRepeat, Math::kBehaviourRepeat);
        return r;
    }();
    return e;
}

// Goes from 1 to 1.5 across the same span, with oscillate behaviour at both ends; Bevel uses it as
// its scale curve.
const Ref<Math::Envelope>& scaleEnvelope() {
    static const Ref<Math::Envelope> e = [] {
        Ref<Math::Envelope> r(new Math::Envelope);
        r->insertKey(Math::createLinearKey(1, 0));
        r->insertKey(Math::createLinearKey(1.5f, 1));
        r->setBehaviours(Math::kBehaviourOscillate, Math::kBehaviourOscillate);
        return r;
    }();
    return e;
}

// Ten TCB keys per component with t = 0.2 k, built from 0.7 k, 0.3 (k mod 3) and 0.1 k, and every
// remaining key argument zero; the turning controller and the plain lagging code both read it.
const Ref<Math::Vector3Envelope>& rotationEnvelope() {
    static const Ref<Math::Vector3Envelope> e = [] {
        Ref<Math::Vector3Envelope> r(new Math::Vector3Envelope);
        for (int k = 0; k < 10; ++k) {
            const float t = 0.2f * float(k);
            r->getComponent(0)->insertKey(Math::createKey(Math::kShapeTCB, 0.7f * float(k), t, 0, 0, 0, 0, 0, 0, 0));
            r->getComponent(1)->insertKey(Math::createKey(Math::kShapeTCB, 0.3f * float(k % 3), t, 0, 0, 0, 0, 0, 0, 0));
            r->getComponent(2)->insertKey(Math::createKey(Math::kShapeTCB, 0.1f * float(k), t, 0, 0, 0, 0, 0, 0, 0));
        }
        return r;
    }();
    return e;
}

// Extrude lifts detached faces along y by up to 0.3; Bevel uses its vector both as the move
// direction and as the per-axis scale.
const Vector3 kExtrudeVector(0, 0.3f, 0), kBevelVector(1, 1.2f, 1);

// Stores a record on every eighth face index (0, 8, 16, ...), the same stride plainDetachFaces
// uses, so both sides edit the same faces. The 100-side grid has 2 * 99 * 99 = 19602 faces and
// gets 2451 records.
void prepareExtrude(SG::Model& m, SG::Controller& c) {
    auto& ex = dynamic_cast<SG::ExtrudeController&>(c);
    for (uint32_t f = 0; f < m.getMesh()->getFaces().size(); f += kRecordStep)
        ex.storeExtrude(f, moveEnvelope(), kExtrudeVector);
}

void prepareBevel(SG::Model& m, SG::Controller& c) {
    auto& bevel = dynamic_cast<SG::BevelController&>(c);
    for (uint32_t f = 0; f < m.getMesh()->getFaces().size(); f += kRecordStep)
        bevel.storeBevel(f, moveEnvelope(), scaleEnvelope(), kBevelVector);
}

// The face gets three vertices of its own, copies of its old ones.
void plainDetachFaces(Plain& m) {
    // The face count is read before any vertex is appended. Each eighth face gets three new
    // vertices copying its current position and normal, and its indices are repointed to them, so
    // pos and nrm grow past rest. The Reference constructor calls this after tri is filled.
    const size_t faces = m.planes.size();
    for (size_t f = 0; f < faces; f += kRecordStep) {
        Plain::FaceRecord r;
        for (int k = 0; k < 3; ++k) {
            r.source[k] = m.tri[3 * f + size_t(k)];
            r.own[k] = uint32_t(m.pos.size());
            m.pos.push_back(m.pos[r.source[k]]);
            m.nrm.push_back(m.nrm[r.source[k]]);
            m.tri[3 * f + size_t(k)] = r.own[k];
        }
        m.records.push_back(r);
    }
}

// Each private vertex is its source vertex plus the extrude vector times the envelope value. At t
// = 1.25 the repeating curve gives 0.25, an offset of 0.075 in y. The row turns the epilogue off,
// so planes and normals are not rebuilt.
void plainExtrude(Plain& m, const Params&, float t) {
    const Math::Envelope& e = *moveEnvelope();
    for (const Plain::FaceRecord& r : m.records) {
        const Vector3 d = kExtrudeVector * e.evaluate(t);
        for (int k = 0; k < 3; ++k) m.pos[r.own[k]] = m.pos[r.source[k]] + d;
    }
}

// Each private vertex is its source moved by the bevel vector times the move value, then scaled
// per component by the bevel vector times the scale value. At t = 0.5, move is 0.5 and scale 1.25,
// so the scale is (1.25, 1.5, 1.25).
void plainBevel(Plain& m, const Params&, float t) {
    const Math::Envelope& move = *moveEnvelope();
    const Math::Envelope& scale = *scaleEnvelope();
    for (const Plain::FaceRecord& r : m.records) {
        const float mv = move.evaluate(t);
        const Vector3 f = kBevelVector * scale.evaluate(t);
        for (int k = 0; k < 3; ++k) {
            const Vector3 p = m.pos[r.source[k]] + kBevelVector * mv;
            m.pos[r.own[k]] = Vector3(p.x * f.x, p.y * f.y, p.z * f.z);
        }
    }
}

// A transform controller turning the node by the ten-key envelope, listed
// before the lagging controller.
void prepareTurning(SG::Model& m, SG::Controller&) {
    // Subject adds the deformer only after prepareModel returns, so this transform controller
    // comes first in the model's list. The plain side has no counterpart step: the lagging
    // functions evaluate the same envelope themselves.
    Ref<SG::TransformController> turn(new SG::TransformController);
    Core::dynamicRef<Core::Vector3Variable>(turn->find("Rotation"))->setEnvelope(rotationEnvelope());
    m.addController(turn);
}

// The rest copy, taken from the positions of the first frame.
template <class Lagged>
void plainLagging(Plain& m, const Params& p, float t, Lagged lagged) {
    // The snapshot is taken when its size no longer matches pos, which happens on the first frame.
    // It holds the positions after restore and after any earlier rows of that frame. From then on,
    // the output depends only on the snapshot and t.
    if (m.ownRest.size() != m.pos.size()) {
        m.ownRest = m.pos;
        m.ownDistances.clear();
        for (const Vector3& q : m.ownRest) m.ownDistances.push_back(Math::length(q));
    }
    const float lag = p.f("LagRate", 0.25f);
    const Math::Vector3Envelope& rot = *rotationEnvelope();
    for (size_t i = 0; i < m.pos.size(); ++i) {
        // Farther vertices read the rotation from earlier in time: with LagRate 0.25, a vertex at
        // distance 1.2 at t = 1.25 reads the envelope at 0.95.
        const Vector3 r = rot.evaluate(t - lag * m.ownDistances[i]);
        const Math::Matrix3 R = Math::matrix3RotationYXZ(r.x, r.y, r.z);
        m.pos[i] = lagged(R, m.ownRest[i]);
    }
}

// Multiplies q by R treated as row-major, with elements 0 to 2 forming the first row.
Vector3 turned(const Math::Matrix3& R, const Vector3& q) {
    return {R[0] * q.x + R[1] * q.y + R[2] * q.z, R[3] * q.x + R[4] * q.y + R[5] * q.z,
            R[6] * q.x + R[7] * q.y + R[8] * q.z};
}

void plainVectorSlime(Plain& m, const Params& p, float t) { plainLagging(m, p, t, turned); }

// Pivot and position stand still: the turn about the pivot, moved back.
void plainLazyPoints(Plain& m, const Params& p, float t) {
    // Matches the PivotPoint that prepareTurningAbout sets on the model side.
    const Vector3 pivot(0.2f, 0, 0.1f);
    plainLagging(m, p, t, [&](const Math::Matrix3& R, const Vector3& q) { return turned(R, q - pivot) + pivot; });
}

void prepareTurningAbout(SG::Model& m, SG::Controller& c) {
    prepareTurning(m, c);
    // Sets the pivot on the controller that getTransformController returns, after the turning
    // controller has been added.
    Core::dynamicRef<Core::Vector3Variable>(m.getTransformController()->find("PivotPoint"))->setValue(0.2f, 0, 0.1f);
}

// ---- the kinds and the chain: one table ----

struct Row {
    // Cases are picked and printed by this name; kind is the class-name prefix given to the
    // creator registry.
    const char* name;   // what the figures are printed under
    const char* kind;   // the class, without "Controller"
    std::vector<Param> params;
    PlainFn plain;
    // Kinds with neighbours or records of their own: set up on both sides
    // once, before the first frame (the model side before the controller
    // joins the model).
    void (*prepareModel)(SG::Model&, SG::Controller&) = nullptr;
    void (*preparePlain)(Plain&) = nullptr;
    // False for Extrude and Bevel, which then leave planes and normals as they were.
    bool epilogue = true;
};

// Built once on first call; cases in main keep pointers into it, so it has to stay static. The
// rows are printed in this order after the chain.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"Bend", "Bend", {{"Axis", 1}, {"Angle", 1.0}, {"Radius", 2.0}}, plainBend},
        {"Pole1D", "Pole1D", {{"Radius", 1.5}, {"Factor", 0.3}, {"Direction", Vector3(0, 1, 0)}}, plainPole1D},
        {"Pole2D", "Pole2D",
         {{"Radius", 1.5}, {"FactorA", 0.3}, {"FactorB", 0.2}, {"Direction", Vector3(0, 1, 0)}},
         plainPole2D},
        {"Taper1D", "Taper1D", {{"Axis", 0}, {"Radius", 1.0}, {"Factor", 2.0}}, plainTaper1D},
        {"Taper2D", "Taper2D", {{"Axis", 0}, {"Radius", 1.0}, {"FactorA", 2.0}, {"FactorB", 0.5}}, plainTaper2D},
        {"Twist", "Twist", {{"Axis", 0}, {"Angle", 1.0}, {"Radius", 1.0}}, plainTwist},
        {"SinWave", "SinWave",
         {{"Axis", 1}, {"Flex", 0.2}, {"Amplitude 2", 0.5}, {"Decay", 0.5}, {"Wave", 2.0}}, plainSinWave},
        {"Vortex", "Vortex", {{"Axis", 1}, {"Radius", 2.0}, {"Angle", 1.0}}, plainVortex},
        {"Wave", "Wave", {{"Axis", 0}, {"Amplitude", 0.1}}, plainWave},
        {"SinNormal", "SinNormal", {{"Axis", 6}, {"Amplitude", 0.1}, {"Wavelength", 0.5}}, plainSinNormal},
        {"Perlin type 2", "Perlin", {{"Type", 2}, {"Displace", 7}, {"Scale", Vector3(0.1f, 0.1f, 0.1f)}},
         plainPerlin3D},
        {"Melt", "Melt", {{"Axis", 1}, {"Bulge", 0.3}, {"YBR", 1.0}, {"Vis Value", 1.0}}, plainMelt},
        {"Extrude", "Extrude", {}, plainExtrude, prepareExtrude, plainDetachFaces, false},
        {"Bevel", "Bevel", {}, plainBevel, prepareBevel, plainDetachFaces, false},
        {"VectorSlime", "VectorSlime", {{"LagRate", 0.25}}, plainVectorSlime, prepareTurning, nullptr, true},
        {"LazyPoints", "LazyPoints", {{"LagRate", 0.25}}, plainLazyPoints, prepareTurningAbout, nullptr, true},
    };
    return table;
}

// The chain, by row name, in list order.
const std::vector<std::string> kChain = {"Twist", "SinWave", "Perlin type 2", "VectorSlime"};

// Returns null for an unknown name, so every kChain entry must match a row name exactly.
const Row* rowNamed(const std::string& name) {
    for (const Row& r : rows())
        if (name == r.name) return &r;
    return nullptr;
}

// ---- the two sides over the same grid ----

// A wavy square grid of side n in x and z, two triangles per cell.
Ref<SG::Mesh> gridMesh(int n) {
    // Builds n * n vertices and 2 (n - 1)^2 faces, with x and z running from -1 to 1 in steps of 2
    // / (n - 1); n = 100 gives 10000 vertices and 19602 faces.
    Ref<SG::Mesh> mesh(new SG::Mesh(size_t(n) * n, size_t(2) * (n - 1) * (n - 1)));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            SG::Vertex v;
            const float x = -1 + 2.0f * i / (n - 1), z = -1 + 2.0f * j / (n - 1);
            v.position = {x, 0.1f * std::sin(3 * x) * std::cos(3 * z), z};
            v.normal = {0, 1, 0};
            mesh->addVertex(v);
        }
    auto& faces = mesh->getFaces();
    // The faces are rebuilt from scratch below.
    faces.clear();
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            // a is the cell's corner, b the next one in x, c the next one in z and d the diagonal;
            // the cell splits into (a, c, b) and (b, c, d).
            const uint32_t a = uint32_t(j * n + i), b = a + 1, c = a + uint32_t(n), d = c + 1;
            SG::Face f;
            f.v[0] = a, f.v[1] = c, f.v[2] = b;
            faces.push_back(f);
            f.v[0] = b, f.v[1] = c, f.v[2] = d;
            faces.push_back(f);
        }
    // Planes before normals, the same order as the plain epilogue.
    mesh->computeFacePlanes();
    mesh->computeVertexNormals();
    return mesh;
}

struct Subject {
    Ref<SG::Model> model;
    // Creates each controller by its kind name plus "Controller", sets its parameters, and runs
    // the model-side preparation before adding it. The chain order therefore becomes the model's
    // controller order.
    Subject(const Ref<SG::Mesh>& mesh, const std::vector<const Row*>& chain) : model(new SG::Model) {
        model->setMesh(mesh);
        for (const Row* r : chain) {
            Ref<SG::Controller> c =
                Core::dynamicRef<SG::Controller>(Core::CreatorRegistry::instance().create(std::string(r->kind) + "Controller"));
            for (const Param& p : r->params) setParam(*c, p);
            if (r->prepareModel) r->prepareModel(*model, *c);
            model->addController(c);
        }
    }
    void frame(float t) { model->update(t); }
    const std::vector<SG::Vertex>& vertices() const { return model->getMesh()->getVertices(); }
};

struct Reference {
    Plain m;
    std::vector<const Row*> chain;
    // Copies positions and normals straight from the mesh, which no update has touched yet, so
    // both sides start from the same data. Plane storage is sized to the face count before
    // detaching adds any records.
    Reference(const SG::Mesh& mesh, std::vector<const Row*> c) : chain(std::move(c)) {
        for (const SG::Vertex& v : mesh.getVertices()) {
            m.rest.push_back(v.position);
            m.nrm.push_back(v.normal);
        }
        m.pos = m.rest;
        for (const SG::Face& f : mesh.getFaces())
            for (uint32_t i : f.v) m.tri.push_back(i);
        m.planes.resize(mesh.getFaces().size());
        for (const Row* r : chain)
            if (r->preparePlain) r->preparePlain(m);
    }
    void frame(float t) {
        // Every frame starts from rest, as the model's update does.
        m.restore();
        for (const Row* r : chain) {
            r->plain(m, Params{r->params}, t);
            // The epilogue runs after each deformer rather than once per frame.
            if (r->epilogue) m.epilogue();
        }
    }
};

// Advances t by 0.01 before each frame through the reference, so later rounds continue the
// timeline instead of replaying it. Returns the total nanoseconds for all frames.
template <class F>
double timeFrames(F& side, int frames, float& t) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) side.frame(t += 0.01f);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

struct Figures {
    double subject, plain;  // ns per vertex per deformer
    float maxDiff;
};

// Both sides get one untimed frame; then rounds alternate between them and keep the best time of
// each. frames targets about 2e6 vertex updates per round: 200 frames at 10000 vertices, 19 at
// 100489 and 4 at 400689. Both are then set to t = 1.25 and compared by their largest absolute
// component difference.
Figures measure(int side, const std::vector<const Row*>& chain, bool smoke) {
    Ref<SG::Mesh> mesh = gridMesh(side);
    const double verts = double(mesh->getVertices().size());
    Subject subject(mesh, chain);
    Reference reference(*mesh, chain);
    float ts = 0, tr = 0;
    // The model's first update takes its own copy of the mesh.
    subject.frame(ts += 0.01f);
    reference.frame(tr += 0.01f);
    const int frames = smoke ? 2 : std::max(2, int(2.0e6 / verts));
    const int rounds = smoke ? 1 : 5;
    double bestS = 1e300, bestP = 1e300;
    for (int r = 0; r < rounds; ++r) {
        bestS = std::min(bestS, timeFrames(subject, frames, ts));
        bestP = std::min(bestP, timeFrames(reference, frames, tr));
    }
    // Same time on both sides for the comparison.
    subject.frame(1.25f);
    reference.frame(1.25f);
    float diff = 0;
    const auto& vs = subject.vertices();
    for (size_t i = 0; i < vs.size(); ++i) {
        const Vector3 d = vs[i].position - reference.m.pos[i];
        diff = std::max({diff, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    }
    subject.model->releaseTree();
    // Dividing by frames, vertices and chain length turns the best round into ns per vertex per
    // deformer.
    const double per = double(frames) * verts * double(chain.size());
    return {bestS / per, bestP / per, diff};
}

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    // The creators must be registered before any Subject asks the registry for a controller by
    // name.
    Core::registerCreators();
    Math::registerCreators();
    SG::registerCreators();
    Math::Perlin::instance().init(7);

    // The chain comes first, then each row on its own.
    std::vector<std::pair<std::string, std::vector<const Row*>>> cases;
    {
        std::vector<const Row*> chain;
        std::string name;
        for (const std::string& n : kChain) {
            chain.push_back(rowNamed(n));
            name += (name.empty() ? "" : " -> ") + n;
        }
        cases.push_back({name, chain});
    }
    for (const Row& r : rows()) cases.push_back({r.name, {&r}});

    // 100^2 = 10000, 317^2 = 100489 and 633^2 = 400689 vertices.
    const int sides[] = {100, 317, 633};  // about 10k, 100k and 400k vertices
    bool ok = true;
    std::printf("ns per vertex per deformer, controller against plain arrays (best of rounds, same run)\n");
    std::printf("%-36s %8s %10s %10s %8s %10s\n", "deformers", "vertices", "model ns", "plain ns", "ratio",
                "vs 10k");
    for (const auto& c : cases) {
        // Further arguments pick cases by name.
        bool picked = argc <= (smoke ? 2 : 1);
        for (int a = smoke ? 2 : 1; a < argc; ++a) picked = picked || c.first == argv[a];
        if (!picked) continue;
        double first = 0;
        for (int side : sides) {
            if (smoke && side > 100) break;
            const Figures f = measure(side, c.second, smoke);
            // The 10k figure is the base for the last column.
            if (side == sides[0]) first = f.subject;
            std::printf("%-36s %8d %10.2f %10.2f %7.2fx %9.2fx\n", c.first.c_str(), side * side, f.subject, f.plain,
                        f.subject / f.plain, f.subject / first);
            // Written as a negated test, so a NaN difference counts as a failure too.
            if (!(f.maxDiff <= 1e-3f)) {
                std::printf("  results differ by %g\n", double(f.maxDiff));
                ok = false;
            }
        }
    }
    bool ikPicked = argc <= (smoke ? 2 : 1);
    for (int a = smoke ? 2 : 1; a < argc; ++a) ikPicked = ikPicked || std::strcmp(argv[a], "IK") == 0;
    // A failed IK section or any earlier mismatch gives exit status 1.
    if (ikPicked) ok = runIKSection(smoke) && ok;
    Math::Perlin::destroy();
    Core::CreatorRegistry::destroy();
    return ok ? 0 : 1;
}
