/*
 * Keeps a chain of joints as a linked list in which each joint owns the next and points back to
 * the previous one. init reads the static settings, rebuilds the chain and lays it out straight.
 * update then turns joints toward Effector and carries each rotation down the rest of the chain.
 * render draws every joint as a filled quad plus an outline. minAngle_ and maxAngle_, set by init,
 * place each joint's angle window in both layout and update.
 */
#include "effects/TentacleEffect.h"

#include <GL/glew.h>

#include <cmath>

#include "core/Math.h"
#include "core/Registry.h"
#include "effects/TextureSampling.h"
#include "render/Renderer.h"

namespace EFX {

namespace {

// Rebuilds the unit direction and its perpendicular from angle, with y negated to agree with the
// negated glRotatef in drawJoints; angle 0 gives direction (1, 0) and perpendicular (0, 1).
void aim(TentacleEffect::Joint& j) {
    j.dirX = std::cos(j.angle);
    j.dirY = -std::sin(j.angle);
    j.perpX = -j.dirY;
    j.perpY = j.dirX;
}

} // namespace

TentacleEffect::TentacleEffect() {
    useDrawMode();
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
    declare<Core::FloatVariable>("Length", "total tentacle length", kStatic | kReinit, 320.0f);
    declare<Core::FloatVariable>("Spacing", "space between each joints", kStatic | kReinit, 1.0f);
    declare<Core::FloatVariable>("Start Size", "start quad size", kStatic | kReinit, 16.0f);
    declare<Core::FloatVariable>("End Size", "end quad size", kStatic | kReinit, 4.0f);
    declare<Core::FloatVariable>("Width", "quad width", kStatic | kReinit, 1.0f);
    declare<Core::FloatVariable>("Height", "quad height", kStatic | kReinit, 1.0f);
    declare<Core::IntegerVariable>("Num. Joints", "number of joints", kStatic | kReinit, 8);
    declare<Core::IntegerVariable>("Num. Iterations", "number of IK iterations", kStatic, 10);
    declare<Core::FloatVariable>("Direction", "initial direction", kStatic | kReinit, 0.0f);
    declare<Core::FloatVariable>("Max. Change", "max change per iteration", kStatic, 0.002f);
    declare<Core::FloatVariable>("Min. Angle", "min. joint angle", kStatic | kReinit, -0.39269909f);
    declare<Core::FloatVariable>("Max. Angle", "max. joint angle", kStatic | kReinit, 0.39269909f);
    declare<Core::Vector2Variable>("Position", "position", kStatic | kReinit, 0.0f, 240.0f);
    declare<Core::Vector2Variable>("Effector", "position", 0, 320.0f, 240.0f);
    declare<Core::Vector4Variable>("Color", "RGBA color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
}

TentacleEffect::~TentacleEffect() { deleteChain(); }

void TentacleEffect::deleteChain() {
    // Unlinked one joint at a time, so a long chain is not freed recursively.
    while (root_) root_ = std::move(root_->next);
}

void TentacleEffect::cleanup() { deleteChain(); }

int TentacleEffect::jointCount() const {
    int n = 0;
    for (const Joint* j = root_.get(); j; j = j->next.get()) ++n;
    return n;
}

void TentacleEffect::init() {
    initDrawMode();
    Core::Ref<Rend::Texture> found = Rend::TextureRegistry::instance().find(evalString("Texture", 0.0f));
    if (found) texture_ = found;
    int n = evalInt("Num. Joints", 0.0f);
    // Capped at kMaxJoints; a count of zero or less builds no chain, so update and render return
    // at once.
    if (n > kMaxJoints) n = kMaxJoints;
    const float L = evalFloat("Length", 0.0f);
    (void)evalFloat("Spacing", 0.0f);
    const float s0 = evalFloat("Start Size", 0.0f);
    const float s1 = evalFloat("End Size", 0.0f);
    minAngle_ = evalFloat("Min. Angle", 0.0f);
    maxAngle_ = evalFloat("Max. Angle", 0.0f);
    const float wq = evalFloat("Width", 0.0f);
    const float hq = evalFloat("Height", 0.0f);
    const Math::Vector2 p = evalVector2("Position", 0.0f);
    const float a0 = evalFloat("Direction", 0.0f);
    // The old chain goes first, so re-initialising replaces it rather than extending it.
    deleteChain();
    Joint* last = nullptr;
    for (int k = 0; k < n; ++k) {
        auto j = std::make_unique<Joint>();
        // Sizes run linearly from Start Size toward End Size without reaching it: with 8 joints,
        // 16 and 4, joint 0 gets 16 and joint 7 gets 5.5.
        const float size = (s1 - s0) * (static_cast<float>(k) / static_cast<float>(n)) + s0;
        j->width = wq * size;
        j->height = hq * size;
        j->length = L / static_cast<float>(n);
        j->previous = last;
        Joint* raw = j.get();
        if (last)
            last->next = std::move(j);
        else
            root_ = std::move(j);
        last = raw;
    }
    if (root_) layoutChain(root_.get(), p.x, p.y, a0);
}

void TentacleEffect::layoutChain(Joint* joint, float x, float y, float a) {
    for (Joint* j = joint; j; j = j->next.get()) {
        j->x = x;
        j->y = y;
        j->angle = a;
        // Limits are a window around the laid-out angle, not absolute angles.
        j->lowLimit = a + minAngle_;
        j->highLimit = a + maxAngle_;
        Math::Vector2 dir(std::cos(a), -std::sin(a));
        Math::normalize2(dir);
        j->dirX = dir.x;
        j->dirY = dir.y;
        Math::Vector2 perp(-j->dirY, j->dirX);
        Math::normalize2(perp);
        j->perpX = perp.x;
        j->perpY = perp.y;
        // The next joint starts at this one's end: from (0, 240) at angle 0 with length 40, the
        // second sits at (40, 240).
        x += j->length * j->dirX;
        y += j->length * j->dirY;
    }
}

void TentacleEffect::update(float t) {
    if (!root_) return;
    const Math::Vector2 e = evalVector2("Effector", t);
    const Math::Vector2 p = evalVector2("Position", t);
    const float a0 = evalFloat("Direction", 0.0f);
    // At or outside the interval ends the chain is straightened again from the current Position
    // and Direction; inside the interval the root stays put even if Position changes.
    if (t <= getInterval().getStart() || t >= getInterval().getEnd()) layoutChain(root_.get(), p.x, p.y, a0);
    int m = evalInt("Num. Iterations", 0.0f);
    if (m > kMaxIterations) m = kMaxIterations;
    const float mu = evalFloat("Max. Change", 0.0f);
    // A change bound that is negative or not finite turns nothing.
    const bool turns = std::isfinite(mu) && mu >= 0.0f;

    // The walk starts at the joint before the tip, so the tip never turns by itself and a single
    // joint never bends.
    Joint* tip = root_.get();
    while (tip->next) tip = tip->next.get();
    for (int it = 0; it < m; ++it) {
        for (Joint* J = tip->previous; J; J = J->previous) {
            float delta = 0.0f;
            if (turns) {
                // The step is mu times the joint's signed offset from the effector across its
                // direction, clamped to plus or minus mu: with mu 0.002 and an offset of 100, the
                // raw 0.2 becomes 0.002.
                delta = mu * ((J->x - e.x) * J->perpX + (J->y - e.y) * J->perpY);
                if (!std::isfinite(delta)) delta = 0.0f;
                if (delta < -mu) delta = -mu;
                if (delta > mu) delta = mu;
            }
            // The window can cut the turn below delta, so change below is the turn actually made.
            float a = J->angle + delta;
            if (a < J->lowLimit)
                a = J->lowLimit;
            else if (a > J->highLimit)
                a = J->highLimit;
            const float change = a - J->angle;
            J->angle = a;
            aim(*J);
            // Turns the rest of the chain rigidly about J: each later joint moves to its
            // predecessor's end, turns by the same change and has its window re-centred on its new
            // angle.
            if (std::fabs(change) > 0.000001f) {
                for (Joint* K = J; K->next; K = K->next.get()) {
                    Joint& N = *K->next;
                    N.x = K->x + K->length * K->dirX;
                    N.y = K->y + K->length * K->dirY;
                    N.angle += change;
                    N.lowLimit = N.angle + minAngle_;
                    N.highLimit = N.angle + maxAngle_;
                    aim(N);
                }
            }
        }
    }
}

void TentacleEffect::drawJoints() {
    for (const Joint* j = root_.get(); j; j = j->next.get()) {
        glPushMatrix();
        glTranslatef(j->x, j->y, 0.0f);
        // Converts radians to degrees, negated to match aim; each quad extends width along the
        // joint, with height centred across it.
        glRotatef(j->angle * -57.29578f, 0.0f, 0.0f, 1.0f);
        const float w = j->width, h = 0.5f * j->height;
        for (GLenum prim : {GLenum(GL_QUADS), GLenum(GL_LINE_LOOP)}) {
            glBegin(prim);
            glTexCoord2f(1, 1);
            glVertex2f(w, h);
            glTexCoord2f(0, 1);
            glVertex2f(0, h);
            glTexCoord2f(0, 0);
            glVertex2f(0, -h);
            glTexCoord2f(1, 0);
            glVertex2f(w, -h);
            glEnd();
        }
        glPopMatrix();
    }
}

void TentacleEffect::render(Rend::Renderer* renderer, float t) {
    if (!root_) return;
    const Math::Vector4 c = evalVector4("Color", t);
    const float colour[4] = {c.x, c.y, c.z, c.w};

    beginOverlay();

    if (texture_) {
        renderer->bindTexture(0, texture_);
        setTextureSampling(GL_CLAMP);
    }
    const int mode = getDrawMode();
    beginDrawMode(mode);
    glLineWidth(2.0f);
    glEnable(GL_LINE_SMOOTH);
    // Draw mode 6 draws the joints an extra time in a screen-subtract pass before switching to the
    // add pass for the common draw below.
    if (mode == 6) {
        setScreenSubtractPass();
        glColor4fv(colour);
        drawJoints();
        setScreenAddPass();
    }
    glColor4fv(colour);
    drawJoints();
    glLineWidth(1.0f);
    glDisable(GL_LINE_SMOOTH);
    endDrawMode(mode);
    if (texture_) renderer->unbindTexture(0, texture_);

    endOverlay();
}

} // namespace EFX
