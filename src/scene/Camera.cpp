/*
 * Reads and writes camera fields after the Node part of the stream and clamps the perspective
 * field of view. It builds the perspective frustum from eight corner points laid out along the
 * node's world axes. computeFrustum depends on computeCorners' index layout: bit 0 picks -X, bit 1
 * picks +Y, bit 2 picks the far plane.
 */
#include "scene/Camera.h"

#include <cmath>

#include "core/Stream.h"
#include "render/Renderer.h"
#include "scene/StreamFields.h"

namespace SG {

float viewportAspect(const int viewport[4]) {
    // A side below 1 gives 1: {0, 0, 800, 600} gives 800/600 ≈ 1.333, while {0, 0, 800, 0} gives
    // 1.
    if (viewport[2] < 1 || viewport[3] < 1) return 1.0f;
    return static_cast<float>(viewport[2]) / static_cast<float>(viewport[3]);
}

void OrthographicCamera::read(std::istream& is) {
    Node::read(is);
    readFloats(is, width_, height_, depth_);
}

void OrthographicCamera::write(std::ostream& os) {
    Node::write(os);
    writeFloats(os, width_, height_, depth_);
}

PerspectiveCamera::PerspectiveCamera() : projection_(Math::matrixIdentity()) {}

void PerspectiveCamera::setFieldOfView(float degrees) {
    // NaN fails every comparison, so without this return it would slip past both clamps and be
    // stored. E.g. 200 becomes 179 and 0.5 becomes 1.
    if (std::isnan(degrees)) return;
    if (degrees < kMinFieldOfView)
        degrees = kMinFieldOfView;
    else if (degrees > kMaxFieldOfView)
        degrees = kMaxFieldOfView;
    fieldOfView_ = degrees;
}

void PerspectiveCamera::computeCorners(Math::Vector3 corners[8]) const {
    const Math::Vector3 p = getWorldPosition();
    const Math::Vector3 x = getWorldAxisX(), y = getWorldAxisY(), z = getWorldAxisZ();
    float aspect = 1.0f;
    if (Rend::Renderer* r = Rend::Renderer::current()) {
        int v[4];
        r->getViewport(v);
        aspect = viewportAspect(v);
    }
    // Half-extents per unit distance. With 45 degrees, th = tan(22.5°) ≈ 0.414, and with aspect
    // 4/3, tw ≈ 0.552. So at near 1 the near plane spans ±0.552 by ±0.414.
    const float th = std::tan(fieldOfView_ * 0.5f * static_cast<float>(M_PI) / 180.0f);
    const float tw = aspect * th;
    for (int i = 0; i < 8; ++i) {
        const float d = (i & 4) ? far_ : near_;
        const float sy = (i & 2) ? d * th : -d * th;
        const float sx = (i & 1) ? -d * tw : d * tw;
        corners[i] = p + z * d + y * sy + x * sx;
    }
}

void PerspectiveCamera::computeFrustum(Vis::Frustum& frustum) {
    Math::Vector3 c[8];
    computeCorners(c);
    frustum.setPlane(Vis::Frustum::Left, Math::planeFromPoints(c[5], c[3], c[1]));
    frustum.setPlane(Vis::Frustum::Right, Math::planeFromPoints(c[2], c[4], c[0]));
    frustum.setPlane(Vis::Frustum::Top, Math::planeFromPoints(c[3], c[6], c[2]));
    frustum.setPlane(Vis::Frustum::Bottom, Math::planeFromPoints(c[4], c[1], c[0]));
    frustum.setPlane(Vis::Frustum::Near, Math::planeFromPoints(c[1], c[2], c[0]));
    frustum.setPlane(Vis::Frustum::Far, Math::planeFromPoints(c[6], c[5], c[4]));
}

void PerspectiveCamera::read(std::istream& is) {
    Node::read(is);
    readFloats(is, near_, far_);
    float fov = fieldOfView_;
    // When readFloat reports failure, the field of view keeps its current value.
    if (Core::readFloat(is, fov)) setFieldOfView(fov);
}

void PerspectiveCamera::write(std::ostream& os) {
    Node::write(os);
    writeFloats(os, near_, far_, fieldOfView_);
}

} // namespace SG
