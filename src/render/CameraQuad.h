#pragma once
// Camera-facing quads of billboards, point-light sprites and particles.

#include <GL/glew.h>

#include "core/Math.h"

namespace Rend {

// The camera's axes in the current node's space, from the modelview matrix
// (column-major): X right, Y up, Z towards the viewer.
struct CameraAxes {
    Math::Vector3 x, y, z;

    static CameraAxes fromModelview() {
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        return {{m[0], m[4], m[8]}, {m[1], m[5], m[9]}, {m[2], m[6], m[10]}};
    }
};

// The four corners c + aA + bB (1, 0), c - aA + bB (0, 0), c - aA - bB (0, 1),
// c + aA - bB (1, 1) of a camera-facing quad, in drawing order, with their
// texture coordinates.
constexpr float kQuadCornerTexCoords[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
inline void quadCornerPoints(const Math::Vector3& c, const Math::Vector3& A, const Math::Vector3& B, float a, float b,
                             Math::Vector3 corners[4]) {
    const Math::Vector3 pa = A * a, pb = B * b;
    corners[0] = c + pa + pb;
    corners[1] = c - pa + pb;
    corners[2] = c - pa - pb;
    corners[3] = c + pa - pb;
}

// Those corners inside a GL_QUADS primitive the caller has begun.
inline void quadCorners(const Math::Vector3& c, const Math::Vector3& A, const Math::Vector3& B, float a, float b) {
    Math::Vector3 p[4];
    quadCornerPoints(c, A, B, a, b, p);
    for (int k = 0; k < 4; ++k) {
        glTexCoord2fv(kQuadCornerTexCoords[k]);
        glVertex3f(p[k].x, p[k].y, p[k].z);
    }
}

} // namespace Rend
