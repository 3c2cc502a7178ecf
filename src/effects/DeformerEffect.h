#pragma once
// Draws a texture through a grid of quads whose texture coordinates are
// warped by local deformations planned once, at init, along the effect's
// span. Every frame the grid is reset and the offsets of the active
// deformations are added; the grid points themselves never move.

#include <cstdint>
#include <vector>

#include "core/CreatorRegistry.h"
#include "effects/Effect.h"
#include "render/Texture.h"

namespace EFX {

class DeformerEffect : public Effect {
public:
    struct Deformation {
        float start = 0.0f;
        float duration = 0.0f;
        int32_t x0 = 0;
        int32_t y0 = 0;
        int32_t h = 0;
        int32_t w = 0;
        std::vector<float> offsets;  // (h + 1)(w + 1) pairs (du, dv), row by row
    };

    // Grid sides are capped; the plan is bounded in count and in stored offsets.
    static constexpr int kMaxSide = 512;
    static constexpr int kMaxDeformations = 65536;
    static constexpr size_t kMaxOffsetPairs = 8388608;

    DeformerEffect();
    ~DeformerEffect() override;

    void init() override;
    void cleanup() override;
    void update(float t) override;
    void render(Rend::Renderer* renderer, float t) override;

    void drawGrid();

    // Grid rows and columns as init took them (0 to kMaxSide).
    int getRows() const { return rows_; }
    int getCols() const { return cols_; }
    // (rows + 1)(cols + 1) pairs (u, v); empty without a grid.
    const std::vector<float>& getGrid() const { return grid_; }
    const std::vector<Deformation>& getDeformations() const { return deformations_; }
    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }
    size_t planPairs() const;

private:
    int32_t rows_ = 0;
    int32_t cols_ = 0;
    Core::Ref<Rend::Texture> texture_;
    std::vector<float> grid_;
    std::vector<Deformation> deformations_;
};

using DeformerEffectCreator = Core::CreatorOf<DeformerEffect>;

} // namespace EFX
