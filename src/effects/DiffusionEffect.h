#pragma once
// One texture drawn over the whole viewport through a square grid of quads
// whose texture coordinates are bent, every frame, by one of ten deformation
// formulas (the diffusion type) scaled by "Scale".

#include <vector>

#include "core/CreatorRegistry.h"
#include "effects/Effect.h"

namespace Rend {
class Texture;
}

namespace EFX {

class DiffusionEffect : public Effect {
public:
    // Sides above this are taken as this.
    static constexpr int32_t kMaxResolution = 1024;

    DiffusionEffect();
    ~DiffusionEffect() override;

    void init() override;
    void cleanup() override;
    void render(Rend::Renderer* renderer, float t) override;

    // Recomputes every texture coordinate of the grid for time t.
    void updateGrid(float t);
    // Issues the grid as quads.
    void drawGrid();

    int32_t getResolution() const { return resolution_; }
    // Quads along a side of the grid that exists (0 without one).
    int32_t gridSide() const { return gridSide_; }
    bool hasGrid() const { return !grid_.empty(); }
    // Texture coordinate (u, v) of cell (i, j): i along x, j along y.
    float cellU(int i, int j) const { return grid_[cellIndex(i, j)]; }
    float cellV(int i, int j) const { return grid_[cellIndex(i, j) + 1]; }
    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }

private:
    size_t cellIndex(int i, int j) const {
        return (static_cast<size_t>(i) * static_cast<size_t>(gridSide_ + 1) + static_cast<size_t>(j)) * 2;
    }

    int32_t resolution_ = 0;
    // (gridSide_ + 1)^2 cells of (u, v), row i after row i; the grid owns its size.
    int32_t gridSide_ = 0;
    std::vector<float> grid_;
    Core::Ref<Rend::Texture> texture_;
};

using DiffusionEffectCreator = Core::CreatorOf<DiffusionEffect>;

} // namespace EFX
