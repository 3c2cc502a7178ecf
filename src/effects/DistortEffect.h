#pragma once
// A texture drawn over the viewport through a fixed grid of quads whose
// texture coordinates are thrown, at "Frequency" throws a second, to random
// places within "Distort" / 2 of their regular ones; between throws the
// picture holds still. The texture repeats outside [0, 1].

#include <vector>

#include "core/CreatorRegistry.h"
#include "effects/Effect.h"

namespace Rend {
class Texture;
}

namespace EFX {

class DistortEffect : public Effect {
public:
    // Rows and columns above this are taken as this.
    static constexpr int32_t kMaxSide = 1024;

    DistortEffect();
    ~DistortEffect() override;

    void init() override;
    void cleanup() override {}
    void update(float t) override;
    void render(Rend::Renderer* renderer, float t) override;

    // Issues the grid as quads.
    void drawGrid();

    int32_t getRows() const { return rows_; }
    int32_t getCols() const { return cols_; }
    float getLastThrowTime() const { return lastThrow_; }
    // Grid points, row after row: point (i, j) at i * (cols + 1) + j.
    const std::vector<Math::Vector2>& getPositions() const { return positions_; }
    const std::vector<Math::Vector2>& getTexCoords() const { return texCoords_; }
    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }

private:
    int32_t rows_ = 0;
    int32_t cols_ = 0;
    float lastThrow_ = 0.0f;
    Core::Ref<Rend::Texture> texture_;
    std::vector<Math::Vector2> positions_;
    std::vector<Math::Vector2> texCoords_;
};

using DistortEffectCreator = Core::CreatorOf<DistortEffect>;

} // namespace EFX
