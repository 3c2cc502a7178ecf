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
// c + aA - bB (1, 1), inside a GL_QUADS primitive the caller has begun.
inline void quadCorners(const Math::Vector3& c, const Math::Vector3& A, const Math::Vector3& B, float a, float b) {
    const Math::Vector3 pa = A * a, pb = B * b;
    const Math::Vector3 p0 = c + pa + pb, p1 = c - pa + pb, p2 = c - pa - pb, p3 = c + pa - pb;
    glTexCoord2f(1, 0);
    glVertex3f(p0.x, p0.y, p0.z);
    glTexCoord2f(0, 0);
    glVertex3f(p1.x, p1.y, p1.z);
    glTexCoord2f(0, 1);
    glVertex3f(p2.x, p2.y, p2.z);
    glTexCoord2f(1, 1);
    glVertex3f(p3.x, p3.y, p3.z);
}

} // namespace Rend
