#pragma once
// Flies the camera through a textured tube of rings along +z whose
// cross-sections wobble, twist and turn over time while the texture scrolls.

#include <cstdint>
#include <vector>

#include "core/CreatorRegistry.h"
#include "effects/Effect.h"
#include "render/Texture.h"

namespace EFX {

class TunnelEffect : public Effect {
public:
    struct Vertex {
        float x, y, z;
        float nx, ny, nz;
        float u, v;
        float r, g, b, a;
    };
    static_assert(sizeof(Vertex) == 48, "interleaved vertex of 12 floats");

    static constexpr int kMaxSide = 512;

    TunnelEffect();
    ~TunnelEffect() override;

    void init() override;
    void cleanup() override;
    void update(float t) override;
    void render(Rend::Renderer* renderer, float t) override;

    const std::vector<Vertex>& getVertices() const { return vertices_; }
    const std::vector<uint32_t>& getIndices() const { return indices_; }
    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }

private:
    Core::Ref<Rend::Texture> texture_;
    std::vector<Vertex> vertices_;
    std::vector<uint32_t> indices_;
    float p_[6] = {};
    // The rings and columns the vertex list was built with.
    int builtRows_ = 0;
    int builtCols_ = 0;
    // Per column, what update needs of it each frame: s = c / N, its angle A,
    // sin A, and sin and cos of its wave phase.
    struct Column {
        float s, A, sigma, sinV, cosV;
    };
    std::vector<Column> columns_;
};

using TunnelEffectCreator = Core::CreatorOf<TunnelEffect>;

} // namespace EFX
