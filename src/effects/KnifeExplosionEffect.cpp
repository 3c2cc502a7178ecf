#include "effects/KnifeExplosionEffect.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <iterator>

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

} // namespace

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
        cutAll(Math::planeFromPoints(p0, p1, p2));
    }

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

namespace {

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

} // namespace

void KnifeExplosionEffect::cutAll(const Math::Plane& plane) {
    auto it = pieces_.begin();
    while (it != pieces_.end()) {
        if (pieces_.size() >= kMaxShards) return;
        const auto next = std::next(it);
        if (leftWhole(*it, plane)) {
            // What cutting it gives, without copying it: the shard, as a new
            // one, at the front.
            Piece& p = *it;
            std::fill(p.centre, p.centre + 3, 0.0f);
            std::fill(p.velocity, p.velocity + 3, 0.0f);
            std::fill(p.spin, p.spin + 3, 0.0f);
            std::fill(p.plane, p.plane + 4, 0.0f);
            pieces_.splice(pieces_.begin(), pieces_, it);
        } else if (cutPiece(*it, plane)) {
            pieces_.erase(it);
        }
        it = next;
    }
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
