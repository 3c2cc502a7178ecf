#pragma once
// A picture sliced by "Knives" straight random cuts into convex shards that
// fly apart, spin and fall as "Explode" grows. At Explode 0 the shards lie in
// place and show the whole picture.

#include <list>
#include <vector>

#include "core/CreatorRegistry.h"
#include "effects/Effect.h"

namespace Rend {
class Texture;
}

namespace EFX {

class KnifeExplosionEffect : public Effect {
public:
    // Knives above this are taken as this; no cut is made once this many
    // shards exist.
    static constexpr int32_t kMaxKnives = 256;
    static constexpr size_t kMaxShards = 65536;

    struct Vertex {
        float x, y, z;
        float s, t;
    };
    struct Piece {
        float centre[3] = {0, 0, 0};    // pivot: mean of the vertex positions, jittered
        float velocity[3] = {0, 0, 0};  // flight direction, unit length
        float spin[3] = {0, 0, 0};      // degrees about x, y, z per unit of Explode
        float plane[4] = {0, 0, 0, 0};  // normal, then distance
        std::vector<Vertex> vertices;   // the convex polygon, in order
    };

    KnifeExplosionEffect();
    ~KnifeExplosionEffect() override;

    void init() override;
    void cleanup() override;
    void render(Rend::Renderer* renderer, float t) override;

    // Splits a shard by a plane, putting the parts of more than two vertices
    // at the front of the list; true when there is such a part.
    bool cutPiece(const Piece& piece, const Math::Plane& plane);
    // Cuts every shard of the list, replacing each by its parts.
    void cutAll(const Math::Plane& plane);
    void drawPieces(const Math::Vector4& colour, float explode, float gravity, float outline);

    const std::list<Piece>& getPieces() const { return pieces_; }
    std::list<Piece>& pieces() { return pieces_; }
    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }

private:
    class Cutter;

    Core::Ref<Rend::Texture> texture_;
    std::list<Piece> pieces_;
};

using KnifeExplosionEffectCreator = Core::CreatorOf<KnifeExplosionEffect>;

} // namespace EFX
