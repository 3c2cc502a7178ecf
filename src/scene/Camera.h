#pragma once
// Cameras: scene-graph nodes whose place in the tree gives the view and whose
// own fields give the projection. Cameras are never drawn.

#include "core/Bounds.h"
#include "scene/Node.h"

namespace SG {

class Camera : public Node {
public:
    // Writes the camera's six clipping planes.
    virtual void computeFrustum(Vis::Frustum& frustum) = 0;
};

// Projects the box [-w/2, w/2] x [-h/2, h/2] x [-depth, depth].
class OrthographicCamera : public Camera {
public:
    float getWidth() const { return width_; }
    float getHeight() const { return height_; }
    float getDepth() const { return depth_; }
    void setSize(float width, float height, float depth) {
        width_ = width;
        height_ = height;
        depth_ = depth;
    }

    void computeFrustum(Vis::Frustum&) override {}

    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    float width_ = 256;
    float height_ = 256;
    float depth_ = 256;
};

// A vertical field of view in degrees, the viewport's aspect, near and far.
class PerspectiveCamera : public Camera {
public:
    PerspectiveCamera();

    float getNear() const { return near_; }
    float getFar() const { return far_; }
    void setRange(float nearDistance, float farDistance) {
        near_ = nearDistance;
        far_ = farDistance;
    }
    float getFieldOfView() const { return fieldOfView_; }
    // Clamped to [1, 179] degrees; NaN is ignored.
    void setFieldOfView(float degrees);
    const Math::Matrix4& getProjectionMatrix() const { return projection_; }

    // The near-plane corners 0 to 3 and far-plane corners 4 to 7, each in the
    // order (+X, -Y), (-X, -Y), (+X, +Y), (-X, +Y), from the world axes and
    // the current renderer's viewport aspect (1 without one).
    void computeCorners(Math::Vector3 corners[8]) const;
    void computeFrustum(Vis::Frustum& frustum) override;

    // The near, far and field-of-view floats; the field of view goes through
    // setFieldOfView.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    static constexpr float kMinFieldOfView = 1.0f;
    static constexpr float kMaxFieldOfView = 179.0f;

private:
    float near_ = 1;
    float far_ = 256;
    float fieldOfView_ = 45;
    Math::Matrix4 projection_;
};

// Aspect ratio of a viewport rectangle: width / height, or 1 when either is below 1.
float viewportAspect(const int viewport[4]);

} // namespace SG
