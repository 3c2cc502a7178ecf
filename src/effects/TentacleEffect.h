#pragma once
// A chain of textured, outlined quads laid out straight by init that bends
// toward the "Effector" point a little every frame by a simple inverse-
// kinematics step within per-joint angle limits, in the 640 x 480 overlay space.

#include <memory>

#include "core/CreatorRegistry.h"
#include "effects/Effect.h"
#include "render/Texture.h"

namespace EFX {

class TentacleEffect : public Effect {
public:
    struct Joint {
        float x = 0, y = 0;
        float dirX = 0, dirY = 0;
        float perpX = 0, perpY = 0;
        float angle = 0;
        float lowLimit = 0;
        float highLimit = 0;
        float width = 0;
        float height = 0;
        float length = 0;
        Joint* previous = nullptr;
        std::unique_ptr<Joint> next;
    };

    static constexpr int kMaxJoints = 256;
    static constexpr int kMaxIterations = 100;

    TentacleEffect();
    ~TentacleEffect() override;

    void init() override;
    void cleanup() override;
    void update(float t) override;
    void render(Rend::Renderer* renderer, float t) override;

    // Lays the chain out straight from `joint` on, starting at (x, y), angle a.
    void layoutChain(Joint* joint, float x, float y, float a);
    void drawJoints();

    const Joint* getRoot() const { return root_.get(); }
    int jointCount() const;
    float getMinAngle() const { return minAngle_; }
    float getMaxAngle() const { return maxAngle_; }
    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }

private:
    void deleteChain();

    Core::Ref<Rend::Texture> texture_;
    std::unique_ptr<Joint> root_;
    float minAngle_ = -1.0f;
    float maxAngle_ = 1.0f;
};

using TentacleEffectCreator = Core::CreatorOf<TentacleEffect>;

} // namespace EFX
