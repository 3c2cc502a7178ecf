#pragma once
// A texture cut into a grid of blocks covering the viewport; as "Closure"
// goes from 0 to 1 each block flies away from "Position" by its own random
// distance while it turns through its own random angle.

#include <vector>

#include "core/CreatorRegistry.h"
#include "effects/Effect.h"

namespace Rend {
class Texture;
}

namespace EFX {

class BlocksEffect : public Effect {
public:
    // Rows and columns above this are taken as this.
    static constexpr int32_t kMaxSide = 1024;

    struct Block {
        float centreX, centreY;  // home: the centre of its grid cell
        float tex[8];            // (s, t) of corners 0..3
        float rotation;          // full turn in degrees, at Closure 1
        float distance;          // full travel, at Closure 1
    };

    BlocksEffect();
    ~BlocksEffect() override;

    void init() override;
    void cleanup() override {}
    void render(Rend::Renderer* renderer, float t) override;

    // Draws every block at closure s, with an outline when o > 0.5.
    void drawBlocks(float s, float o, const Math::Vector2& position, const Math::Vector4& colour);
    // Where a block's centre is at closure s: moved away from `position`
    // (not at all when it sits on it) by s times its distance.
    static Math::Vector2 centreAt(const Block& block, float s, const Math::Vector2& position);

    float getHalfWidth() const { return halfWidth_; }
    float getHalfHeight() const { return halfHeight_; }
    const std::vector<Block>& getBlocks() const { return blocks_; }
    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }

private:
    float halfWidth_ = 0.0f;
    float halfHeight_ = 0.0f;
    Core::Ref<Rend::Texture> texture_;
    std::vector<Block> blocks_;
};

using BlocksEffectCreator = Core::CreatorOf<BlocksEffect>;

} // namespace EFX
