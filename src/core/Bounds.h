#pragma once
// Bounding volumes and the six-plane view frustum.

#include "core/Math.h"

namespace Vis {

class Frustum {
public:
    // Plane indices as the renderer fills them.
    enum { Left = 0, Right = 1, Top = 2, Bottom = 3, Near = 4, Far = 5 };

    void setPlane(int index, const Math::Plane& p) {
        if (index >= 0 && index < 6) planes_[index] = p;
    }
    const Math::Plane& getPlane(int index) const { return planes_[index]; }
    void normalize();
    // Visible unless the sphere lies wholly outside two or more planes.
    bool testSphere(const Math::Vector3& center, float radius) const;

private:
    Math::Plane planes_[6];
};

class Bounds {
public:
    virtual ~Bounds() = default;
    virtual bool isVisible(const Frustum& f) const = 0;
};

class BoundingSphere : public Bounds {
public:
    BoundingSphere() = default;
    BoundingSphere(const Math::Vector3& center, float radius) : center_(center), radius_(radius) {}
    void set(const Math::Vector3& center, float radius) {
        center_ = center;
        radius_ = radius;
    }
    const Math::Vector3& getCenter() const { return center_; }
    float getRadius() const { return radius_; }
    bool isVisible(const Frustum& f) const override { return f.testSphere(center_, radius_); }

private:
    Math::Vector3 center_;
    float radius_ = 1.0f;
};

} // namespace Vis
