#include "effects/KnifeExplosionEffect.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "effects/PicturePass.h"
#include "render/Texture.h"

namespace EFX {

static_assert(sizeof(KnifeExplosionEffect::Vertex) == 5 * sizeof(float), "a vertex is five floats");

KnifeExplosionEffect::KnifeExplosionEffect() {
    useDrawMode();
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
    declare<Core::Vector2Variable>("Position", "position", 0, 0.5f, 0.5f);
    declare<Core::Vector4Variable>("Color", "RGBA color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::FloatVariable>("Explode", "explode state", 0, 0.0f);
    declare<Core::FloatVariable>("Angle", "rotation angle", 0, 0.0f);
    declare<Core::FloatVariable>("Gravity", "gravity factor", kStatic, 1.0f);
    declare<Core::IntegerVariable>("Knives", "number of slices", kStatic | kReinit, 8);
    declare<Core::FloatVariable>("Randomness", "randomness", kStatic | kReinit, 0.1f);
    declare<Core::FloatVariable>("Outline", "polygon outline", 0, 2.0f);
}

KnifeExplosionEffect::~KnifeExplosionEffect() = default;

void KnifeExplosionEffect::cleanup() { pieces_.clear(); }

namespace {

Math::Vector3 position(const KnifeExplosionEffect::Vertex& v) { return {v.x, v.y, v.z}; }

// Three random values drawn in the order a, b, c give (2c - 1, 2b - 1, 2a - 1).
Math::Vector3 reversedRandomTriple() {
    const float a = Math::unitRandom();
    const float b = Math::unitRandom();
    const float c = Math::unitRandom();
    return {2.0f * c - 1.0f, 2.0f * b - 1.0f, 2.0f * a - 1.0f};
}

using Pieces = std::list<KnifeExplosionEffect::Piece>;

// Whether the plane leaves the shard whole: more than two vertices, none on
// one side of it and fewer than three on it. cutPiece would then give one
// part, the shard's own vertices in their order.
bool leftWhole(const KnifeExplosionEffect::Piece& piece, const Math::Plane& plane) {
    const std::vector<KnifeExplosionEffect::Vertex>& vs = piece.vertices;
    if (vs.size() <= 2) return false;
    int on = 0, back = 0, front = 0;
    for (const KnifeExplosionEffect::Vertex& v : vs) {
        const float d = plane.a * v.x + plane.b * v.y + plane.c * v.z + plane.d;
        if (std::fabs(d) < 0.000001f)
            ++on;
        else if (d < 0.0f)
            ++back;
        else
            ++front;
    }
    return on < 3 && (back == 0 || front == 0);
}

// A cutting plane for the box test; not usable when too large for the
// test's float sums.
struct Blade {
    explicit Blade(const Math::Plane& p)
        : n{p.a, p.b, p.c}, a{std::fabs(p.a), std::fabs(p.b), std::fabs(p.c)}, d(p.d),
          k(0.000001f + 0.00001f * std::fabs(p.d)) {
        usable = std::max({a[0], a[1], a[2], std::fabs(d)}) < 1e18f;
    }
    float n[3], a[3], d, k;
    bool usable;
};

} // namespace

// The cuts of cutAll over the list, keeping for every shard the box around
// it: a cut whose plane clears a shard's box moves the shard on without
// reading its vertices. The list's order is kept as indices into the boxes
// and applied to the list by place(); until then the list only gains parts
// and loses the shards cut.
//
// A box is kept as its centre c and, per axis, g = half extent + 10^-5 of
// the largest coordinate's magnitude. A plane clears it when
//     |n.c + d| > |n|.g + 10^-6 + 10^-5 |d|:
// every vertex inside is then more than 10^-6 from the plane, on the
// centre's side, even as cutPiece's float sums measure it (they, and these,
// stray from the exact distance by a few units in the last place of
// |n|.|v| + |d|, far below the 10^-5 of it allowed). Shards of fewer than
// three vertices, or with a coordinate not finite or beyond 10^18, get a
// NaN box, which nothing clears.
class KnifeExplosionEffect::Cutter {
public:
    explicit Cutter(KnifeExplosionEffect& effect) : effect_(effect), pieces_(effect.pieces_) {
        // Room for a few cuts' shards up front; more grows as cut.
        constexpr size_t kFirst = 128;
        shards_.reserve(kFirst);
        lanes_.reserve(kFirst / kLanes);
        for (auto* v : {&order_, &moved_}) v->reserve(kFirst);
        for (auto it = pieces_.begin(); it != pieces_.end(); ++it) order_.push_back(add(it));
    }

    // One cutAll by the plane. `reset` zeroes the numbers of the shards left
    // whole, as their copies would have; without it they keep theirs (init
    // cuts shards that have none yet).
    void cut(const Math::Plane& plane, bool reset) {
        markCleared(Blade(plane));
        moved_.clear();
        kept_.clear();
        size_t shards = pieces_.size();
        size_t i = 0;
        for (; i < order_.size() && shards < kMaxShards; ++i) {
            const uint32_t at = order_[i];
            if (cleared_[at] || leftWhole(*shards_[at], plane)) {
                if (reset) {
                    Piece& p = *shards_[at];
                    std::fill(p.centre, p.centre + 3, 0.0f);
                    std::fill(p.velocity, p.velocity + 3, 0.0f);
                    std::fill(p.spin, p.spin + 3, 0.0f);
                    std::fill(p.plane, p.plane + 4, 0.0f);
                }
                moved_.push_back(at);
                continue;
            }
            if (!effect_.cutPiece(*shards_[at], plane)) {
                kept_.push_back(at);  // stays where it is, behind what moved
                continue;
            }
            // The parts are at the front, the last made first: in making
            // order here, as everything in moved_ is.
            const size_t parts = pieces_.size() - shards;
            for (size_t k = parts; k-- > 0;) moved_.push_back(add(std::next(pieces_.begin(), long(k))));
            pieces_.erase(shards_[at]);
            shards = pieces_.size();
        }
        // Whatever moved went to the front in turn, so the last is first;
        // then the shards that stayed, then those not reached.
        std::reverse(moved_.begin(), moved_.end());
        moved_.insert(moved_.end(), kept_.begin(), kept_.end());
        moved_.insert(moved_.end(), order_.begin() + long(i), order_.end());
        order_.swap(moved_);
    }

    // Puts the list in the order of the cuts made.
    void place() {
        for (const uint32_t at : order_) pieces_.splice(pieces_.end(), pieces_, shards_[at]);
    }

private:
    static constexpr size_t kLanes = 8;

    // The boxes of kLanes shards, axis by axis; NaN until set.
    struct Lanes {
        Lanes() {
            for (auto* a : {&c, &g})
                for (auto& axis : *a) std::fill(axis, axis + kLanes, std::numeric_limits<float>::quiet_NaN());
        }
        float c[3][kLanes], g[3][kLanes];
    };

    // Registers a shard of the list; its index.
    uint32_t add(Pieces::iterator it) {
        const auto at = static_cast<uint32_t>(shards_.size());
        shards_.push_back(it);
        if (at % kLanes == 0) lanes_.emplace_back();
        Lanes& lane = lanes_.back();
        const size_t l = at % kLanes;
        const std::vector<Vertex>& vs = it->vertices;
        if (vs.size() <= 2) return at;
        float lo[3] = {vs[0].x, vs[0].y, vs[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
        for (const Vertex& v : vs) {
            const float p[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                if (!(std::fabs(p[k]) < 1e18f)) return at;
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
        for (int k = 0; k < 3; ++k) {
            lane.c[k][l] = 0.5f * (lo[k] + hi[k]);
            lane.g[k][l] = 0.5f * (hi[k] - lo[k]) + 0.00001f * std::max(std::fabs(lo[k]), std::fabs(hi[k]));
        }
        return at;
    }

    // Which boxes the blade clears, all at once (erased shards' included).
    void markCleared(const Blade& b) {
        cleared_.resize(lanes_.size() * kLanes);
        if (!b.usable) {
            std::fill(cleared_.begin(), cleared_.end(), uint8_t(0));
            return;
        }
        const float n0 = b.n[0], n1 = b.n[1], n2 = b.n[2], d = b.d;
        const float a0 = b.a[0], a1 = b.a[1], a2 = b.a[2], k = b.k;
        uint8_t* out = cleared_.data();
        for (const Lanes& lane : lanes_) {
            for (size_t l = 0; l < kLanes; ++l) {
                const float centre = n0 * lane.c[0][l] + n1 * lane.c[1][l] + n2 * lane.c[2][l] + d;
                const float reach = a0 * lane.g[0][l] + a1 * lane.g[1][l] + a2 * lane.g[2][l] + k;
                out[l] = std::fabs(centre) > reach;
            }
            out += kLanes;
        }
    }

    KnifeExplosionEffect& effect_;
    std::list<Piece>& pieces_;
    // Every shard seen, erased ones included, and its box.
    std::vector<Pieces::iterator> shards_;
    std::vector<Lanes> lanes_;
    std::vector<uint8_t> cleared_;
    std::vector<uint32_t> order_, moved_, kept_;
};

void KnifeExplosionEffect::init() {
    findPicture(evalString("Texture", 0.0f), texture_);
    initDrawMode();
    cleanup();
    if (!texture_) return;
    const float q = evalFloat("Randomness", 0.0f);
    const int32_t knives = std::min(evalInt("Knives", 0.0f), kMaxKnives);

    Piece square;
    square.vertices = {{0.5f, 0.5f, -5.0f, 1.0f, 1.0f},
                       {-0.5f, 0.5f, -5.0f, 0.0f, 1.0f},
                       {-0.5f, -0.5f, -5.0f, 0.0f, 0.0f},
                       {0.5f, -0.5f, -5.0f, 1.0f, 0.0f}};
    pieces_.push_back(square);

    // cutAll for every knife, the shards' boxes kept from cut to cut.
    Cutter cutter(*this);
    for (int32_t k = 0; k < knives; ++k) {
        const float r1 = Math::unitRandom();
        const float r2 = Math::unitRandom();
        Math::Vector3 p0, p1;
        if (k % 2 == 1) {  // across, left to right
            p0 = {-0.6f, r1 - 0.5f, -5.0f};
            p1 = {0.6f, r2 - 0.5f, -5.0f};
        } else {  // down, top to bottom
            p0 = {r1 - 0.5f, -0.6f, -5.0f};
            p1 = {r2 - 0.5f, 0.6f, -5.0f};
        }
        Math::Vector3 p2 = (p0 + p1) * 0.5f;
        p2.z -= 5.0f;
        cutter.cut(Math::planeFromPoints(p0, p1, p2), false);
    }
    cutter.place();

    for (Piece& piece : pieces_) {
        Math::Vector3 c;
        for (const Vertex& v : piece.vertices) c = c + position(v);
        c = c * (1.0f / static_cast<float>(piece.vertices.size()));
        c.x += (2.0f * Math::unitRandom() - 1.0f) * q;
        c.y += (2.0f * Math::unitRandom() - 1.0f) * q;
        Math::Vector3 v = reversedRandomTriple();
        Math::normalize(v);
        const Math::Vector3 w = reversedRandomTriple() * 360.0f;
        const Math::Plane plane = Math::planeFromPoints(position(piece.vertices.front()), position(piece.vertices[1]),
                                                        position(piece.vertices.back()));
        const float fields[13] = {c.x, c.y, c.z, v.x, v.y, v.z, w.x, w.y, w.z, plane.a, plane.b, plane.c, plane.d};
        std::copy(fields, fields + 3, piece.centre);
        std::copy(fields + 3, fields + 6, piece.velocity);
        std::copy(fields + 6, fields + 9, piece.spin);
        std::copy(fields + 9, fields + 13, piece.plane);
    }
}

bool KnifeExplosionEffect::cutPiece(const Piece& piece, const Math::Plane& plane) {
    const std::vector<Vertex>& vs = piece.vertices;
    if (vs.empty()) return false;
    auto distance = [&](const Vertex& v) { return plane.a * v.x + plane.b * v.y + plane.c * v.z + plane.d; };
    auto state = [](float d) { return std::fabs(d) < 0.000001f ? 0 : (d < 0.0f ? 1 : 2); };
    std::vector<Vertex> back, front;
    const Vertex* prev = &vs.back();
    int prevState = state(distance(*prev));
    for (const Vertex& cur : vs) {
        const int curState = state(distance(cur));
        if (curState != prevState && curState != 0 && prevState != 0) {
            const float dx = cur.x - prev->x, dy = cur.y - prev->y, dz = cur.z - prev->z;
            const float lambda = -distance(*prev) / (plane.a * dx + plane.b * dy + plane.c * dz);
            const Vertex cross{prev->x + dx * lambda, prev->y + dy * lambda, prev->z + dz * lambda,
                               prev->s + (cur.s - prev->s) * lambda, prev->t + (cur.t - prev->t) * lambda};
            back.push_back(cross);
            front.push_back(cross);
        }
        if (curState != 2) back.push_back(cur);
        if (curState != 1) front.push_back(cur);
        prev = &cur;
        prevState = curState;
    }
    const bool split = back.size() > 2 || front.size() > 2;
    for (std::vector<Vertex>* part : {&back, &front})
        if (part->size() > 2) {
            Piece p;
            p.vertices = std::move(*part);
            pieces_.push_front(std::move(p));
        }
    return split;
}

void KnifeExplosionEffect::cutAll(const Math::Plane& plane) {
    Cutter cutter(*this);
    cutter.cut(plane, true);
    cutter.place();
}

void KnifeExplosionEffect::drawPieces(const Math::Vector4& colour, float e, float g, float o) {
    for (const Piece& p : pieces_) {
        const float* c = p.centre;
        const float* v = p.velocity;
        const float* w = p.spin;
        glPushMatrix();
        glTranslatef(c[0] + e * v[0], c[1] + e * v[1] + e * g, c[2] + e * v[2]);
        glRotatef(e * w[0], 1.0f, 0.0f, 0.0f);
        glRotatef(e * w[1], 0.0f, 1.0f, 0.0f);
        glRotatef(e * w[2], 0.0f, 0.0f, 1.0f);
        glTranslatef(-c[0], -c[1], -c[2]);
        glBegin(GL_POLYGON);
        glColor4fv(&colour.x);
        glNormal3fv(p.plane);
        for (const Vertex& vx : p.vertices) {
            glTexCoord2fv(&vx.s);
            glVertex3fv(&vx.x);
        }
        glEnd();
        if (o > 0.5f) {
            glBegin(GL_LINE_LOOP);
            glColor4f(1.0f, 1.0f, 1.0f, colour.w);
            for (const Vertex& vx : p.vertices) {
                glTexCoord2fv(&vx.s);
                glVertex3fv(&vx.x);
            }
            glEnd();
        }
        glPopMatrix();
    }
}

void KnifeExplosionEffect::render(Rend::Renderer* renderer, float t) {
    if (pieces_.empty()) return;
    const Math::Vector4 colour = evalVector4("Color", t);
    const Math::Vector2 at = evalVector2("Position", t);
    const float e = evalFloat("Explode", t);
    const float angle = evalFloat("Angle", t);
    const float g = evalFloat("Gravity", t);
    float o = evalFloat("Outline", t);
    if (!(o > 0.0f)) o = 0.0f;
    beginUnitSquare(1.0, 10.0, true);
    glTranslatef(at.x, at.y, 0.0f);
    glTranslatef(0.0f, 0.0f, -5.0f);
    glRotatef(angle, 0.0f, 1.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, 5.0f);
    if (texture_) bindPicture(renderer, texture_, GL_CLAMP);
    // A width of 0 is refused by GL: no call at all then.
    if (o > 0.0f) glLineWidth(o);
    glEnable(GL_LINE_SMOOTH);
    drawWithMode([&] { drawPieces(colour, e, g, o); });
    glLineWidth(1.0f);
    glDisable(GL_LINE_SMOOTH);
    if (texture_) unbindPicture(renderer, texture_);
    endUnitSquare();
}

} // namespace EFX
