/*
 * Normalizes the frustum's six planes and tests a sphere by counting the planes it is not wholly
 * outside of.
 */
#include "core/Bounds.h"

namespace Vis {

void Frustum::normalize() {
    for (Math::Plane& p : planes_) Math::normalizePlane(p);
}

bool Frustum::testSphere(const Math::Vector3& center, float radius) const {
    int inside = 0;
    for (const Math::Plane& p : planes_) {
        float s = p.a * center.x + p.b * center.y + p.c * center.z + p.d;
        if (s >= -radius) ++inside;  // false for NaN
    }
    // Five of the six planes must pass. A sphere outside exactly one plane still counts as
    // visible; one outside two planes is culled.
    return inside >= 5;
}

} // namespace Vis
