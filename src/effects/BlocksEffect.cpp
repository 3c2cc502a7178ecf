/*
 * Builds a rows-by-cols grid of textured blocks over the unit square at init. Each render moves
 * and turns every block according to "Closure" and draws it as a quad through the draw mode, with
 * an optional outline. init fixes each block's home centre, texture corners, travel distance and
 * turn. render reads the per-frame variables and sets up the square, picture and line state around
 * drawBlocks, which asks centreAt where each block is. Each block's texture corners equal its
 * corner positions in the unit square, so a closure of 0 shows the whole picture.
 */
#include "effects/BlocksEffect.h"

#include <GL/glew.h>

#include <algorithm>

#include "effects/PicturePass.h"
#include "render/Texture.h"

namespace EFX {

static_assert(sizeof(BlocksEffect::Block) == 12 * sizeof(float), "a block is twelve floats");

BlocksEffect::BlocksEffect() {
    Core::VariableMap::find("DrawMode")->setStatic(true);
    useDrawMode();
    declare<Core::IntegerVariable>("Rows", "mesh resolution", kStatic | kReinit, 16);
    declare<Core::IntegerVariable>("Cols", "mesh resolution", kStatic | kReinit, 16);
    declare<Core::Vector2Variable>("Position", "position", kReinit, 0.5f, 0.5f);
    declare<Core::FloatVariable>("Distance", "distance", kStatic | kReinit, 1.0f);
    declare<Core::FloatVariable>("Closure", "closure", 0, 0.1f);
    declare<Core::FloatVariable>("Randomness", "randomness", kStatic | kReinit, 0.1f);
    declare<Core::FloatVariable>("Angle", "angle", kStatic | kReinit, 360.0f);
    declare<Core::Vector4Variable>("Color", "RGBA Color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
    declare<Core::FloatVariable>("Outline", "polygon outline", 0, 2.0f);
}

BlocksEffect::~BlocksEffect() = default;

void BlocksEffect::init() {
    initDrawMode();
    // Rows and Cols are capped at kMaxSide, so the reserve below holds at most 1024 × 1024 blocks;
    // a zero or negative side leaves the grid empty after the clear.
    const int32_t rows = std::min(evalInt("Rows", 0.0f), kMaxSide);
    const int32_t cols = std::min(evalInt("Cols", 0.0f), kMaxSide);
    const float distance = evalFloat("Distance", 0.0f);
    const float angle = evalFloat("Angle", 0.0f);
    const float q = evalFloat("Randomness", 0.0f);
    findPicture(evalString("Texture", 0.0f), texture_);
    // Swapping with an empty vector frees the old blocks' storage, not just their count, before a
    // reinit rebuilds them.
    std::vector<Block>().swap(blocks_);
    if (rows <= 0 || cols <= 0) return;
    blocks_.reserve(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    // Each cell is 1/cols wide and 1/rows high. With 16 × 16 a cell is 0.0625 and its half-size
    // 0.03125, so block (0, 0) is centred at (0.03125, 0.03125).
    const float cw = 1.0f / static_cast<float>(cols);
    const float ch = 1.0f / static_cast<float>(rows);
    halfWidth_ = cw * 0.5f;
    halfHeight_ = ch * 0.5f;
    for (int32_t r = 0; r < rows; ++r) {
        const float y0 = static_cast<float>(r) / static_cast<float>(rows);
        for (int32_t c = 0; c < cols; ++c) {
            const float x0 = static_cast<float>(c) / static_cast<float>(cols);
            Block b{};
            b.centreX = x0 + halfWidth_;
            b.centreY = y0 + halfHeight_;
            // Corners go right-bottom, left-bottom, left-top, right-top, the same order as the
            // corner offsets in drawBlocks, so each vertex samples the texture at its own home
            // position.
            const float tex[8] = {x0 + cw, y0, x0, y0, x0, y0 + ch, x0 + cw, y0 + ch};
            std::copy(tex, tex + 8, b.tex);
            // Travel is Distance scaled by one plus Randomness times a random factor, while the
            // turn shrinks as Randomness grows; at Randomness 1 every rotation is 0.
            b.distance = (Math::unitRandom() * q + 1.0f) * distance;
            b.rotation = Math::unitRandom() * (1.0f - q) * angle;
            blocks_.push_back(b);
        }
    }
}

Math::Vector2 BlocksEffect::centreAt(const Block& block, float s, const Math::Vector2& position) {
    Math::Vector2 d(block.centreX - position.x, block.centreY - position.y);
    Math::normalize2(d);
    const float ex = block.centreX + d.x * block.distance;
    const float ey = block.centreY + d.y * block.distance;
    // This equals the centre plus the unit direction times distance times s. An s of 0 gives home,
    // 1 gives the full travel, and values beyond 1 keep going along the same line.
    return {block.centreX + (ex - block.centreX) * s, block.centreY + (ey - block.centreY) * s};
}

void BlocksEffect::drawBlocks(float s, float o, const Math::Vector2& position, const Math::Vector4& colour) {
    const float hw = halfWidth_, hh = halfHeight_;
    const float corners[8] = {hw, -hh, -hw, -hh, -hw, hh, hw, hh};
    for (const Block& b : blocks_) {
        const Math::Vector2 m = centreAt(b, s, position);
        glPushMatrix();
        glTranslatef(m.x, m.y, 0.0f);
        // The turn is proportional to closure, so a block reaches its full rotation when Closure
        // is 1.
        glRotatef(s * b.rotation, 0.0f, 0.0f, 1.0f);
        glBegin(GL_QUADS);
        glColor4fv(&colour.x);
        glNormal3f(0.0f, 0.0f, 1.0f);
        for (int c = 0; c < 4; ++c) {
            glTexCoord2fv(&b.tex[2 * c]);
            glVertex2f(corners[2 * c], corners[2 * c + 1]);
        }
        glEnd();
        // The outline needs o above 0.5, although render sets the line width for any positive o;
        // it is drawn white but keeps the colour's alpha.
        if (o > 0.5f) {
            glBegin(GL_LINE_LOOP);
            glColor4f(1.0f, 1.0f, 1.0f, colour.w);
            for (int c = 0; c < 4; ++c) {
                glTexCoord2fv(&b.tex[2 * c]);
                glVertex2f(corners[2 * c], corners[2 * c + 1]);
            }
            glEnd();
        }
        glPopMatrix();
    }
}

void BlocksEffect::render(Rend::Renderer* renderer, float t) {
    const float s = evalFloat("Closure", t);
    float o = evalFloat("Outline", t);
    // Negative and NaN outlines both become 0, since NaN fails the comparison.
    if (!(o > 0.0f)) o = 0.0f;
    const Math::Vector4 colour = evalVector4("Color", t);
    const Math::Vector2 position = evalVector2("Position", t);
    beginUnitSquare(-1.0, 1.0, false);
    bindPicture(renderer, texture_, GL_CLAMP);
    // A width of 0 is refused by GL: no call at all then.
    if (o > 0.0f) glLineWidth(o);
    glEnable(GL_LINE_SMOOTH);
    drawWithMode([&] { drawBlocks(s, o, position, colour); });
    // Width and smoothing are set back after the draw, so later drawing starts from a width of 1
    // without line smoothing.
    glLineWidth(1.0f);
    glDisable(GL_LINE_SMOOTH);
    unbindPicture(renderer, texture_);
    endUnitSquare();
}

} // namespace EFX
