// The camera set-up and node transforms of the scene-graph draw pass.

#include <GL/glew.h>
#include <GL/glu.h>

#include "render/Renderer.h"
#include "scene/Camera.h"

namespace Rend {

// Matrix4 is row-major and OpenGL column-major, hence the transpose; the caller pops what this
// pushes.
void Renderer::pushTransform(const Math::Matrix4& matrix) {
    glPushMatrix();
    const Math::Matrix4 t = Math::matrixTranspose(matrix);
    glMultMatrixf(t.m);
}

void Renderer::setCamera(SG::Camera* camera) {
    records_.camera = camera;
    // With no camera, both matrices become identity and the frustum follows them.
    if (!camera) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        updateFrustum();
        return;
    }
    if (auto* ortho = dynamic_cast<SG::OrthographicCamera*>(camera)) {
        const float w = ortho->getWidth(), h = ortho->getHeight(), d = ortho->getDepth();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // A box centred on the eye: width 4 spans x from -2 to 2, and z runs from -d to d.
        glOrtho(-w / 2, w / 2, -h / 2, h / 2, -d, d);
    } else if (auto* persp = dynamic_cast<SG::PerspectiveCamera*>(camera)) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(persp->getFieldOfView(), SG::viewportAspect(records_.viewport), persp->getNear(), persp->getFar());
    } else {
        // Another camera class is recorded, but the matrices and the frustum stay as they were.
        return;
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const Math::Vector3& p = camera->getWorldPosition();
    const Math::Vector3& r = camera->getWorldRotation();
    const Math::Matrix4 t = Math::matrixTranslation(Math::Vector3(-p.x, -p.y, -p.z));
    const Math::Matrix4 rot = Math::matrixRotationYXZ(-r.x, -r.y, -r.z);
    // The view inverts the camera: a move by minus its position, then rotation by the negated
    // angles, transposed for OpenGL.
    const Math::Matrix4 v = Math::matrixTranspose(Math::matrixMultiply(rot, t));
    glLoadMatrixf(v.m);
    updateFrustum();
}

} // namespace Rend
