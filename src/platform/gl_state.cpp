/*
 * Saves and restores an OpenGL context's state around foreign drawing, and resets state for plain
 * pixel transfers and drawing. HeldGLState::hold pushes both attribute stacks, then records each
 * matrix stack's depth and top matrix, the GLSL program and the buffer bindings. restore pops any
 * levels the code in between left behind, rebuilds every matrix stack to its recorded depth and
 * top, rebinds, and finally pops the levels hold pushed. The plain* helpers change state freely,
 * so callers hold it first. HeldTextureBinding rebinds one texture target when it goes out of
 * scope.
 */
#include "platform/gl_state.h"

#include <GL/glew.h>

#include <algorithm>

#include "platform/gl_context.h"

namespace Platform {

namespace {

// The texture units whose matrices can be set.
int textureCoordUnits() {
    // Without multitexture only unit 0 exists.
    GLint units = 1;
    // glActiveTexture is a GLEW function pointer, which is null when the entry point is absent.
    // The result is clamped: 8 stays 8, 0 becomes 1, and 64 becomes 32.
    if (glActiveTexture) glGetIntegerv(GL_MAX_TEXTURE_COORDS, &units);
    return std::clamp(static_cast<int>(units), 1, 32);
}

// The unit is selected only for texture stacks; modelview and projection ignore it.
void selectStack(unsigned mode, int unit) {
    if (mode == GL_TEXTURE && glActiveTexture) glActiveTexture(GL_TEXTURE0 + unit);
    glMatrixMode(mode);
}

// Any mode other than modelview or projection is treated as a texture stack.
GLenum depthQuery(unsigned mode) {
    return mode == GL_MODELVIEW ? GL_MODELVIEW_STACK_DEPTH
           : mode == GL_PROJECTION ? GL_PROJECTION_STACK_DEPTH
                                   : GL_TEXTURE_STACK_DEPTH;
}

GLenum matrixQuery(unsigned mode) {
    return mode == GL_MODELVIEW ? GL_MODELVIEW_MATRIX : mode == GL_PROJECTION ? GL_PROJECTION_MATRIX : GL_TEXTURE_MATRIX;
}

// Yields 0 when the query writes nothing.
int integer(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

} // namespace

bool HeldGLState::hold() {
    // Cleared first, so that a failed hold leaves restore doing nothing.
    held_ = false;
    if (!hasCurrentContext()) return false;
    attribDepth_ = integer(GL_ATTRIB_STACK_DEPTH);
    clientDepth_ = integer(GL_CLIENT_ATTRIB_STACK_DEPTH);
    // Refuses when a push would overflow. For example, a depth of 16 with a maximum of 16 returns
    // false, and nothing is pushed.
    if (attribDepth_ >= integer(GL_MAX_ATTRIB_STACK_DEPTH) ||
        clientDepth_ >= integer(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH))
        return false;
    // The depths are recorded before these pushes, so they name the levels below hold's own.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);

    // The matrix mode and the active unit come back with the attributes;
    // reading the stacks changes both, so they are set back here as well.
    const int mode = integer(GL_MATRIX_MODE);
    // Without multitexture, unit 0 is assumed.
    const int active = glActiveTexture ? integer(GL_ACTIVE_TEXTURE) : GL_TEXTURE0;
    stacks_.clear();
    stacks_.push_back({GL_MODELVIEW, 0});
    stacks_.push_back({GL_PROJECTION, 0});
    // The order is modelview, then projection, then one texture stack per unit.
    for (int u = 0, n = textureCoordUnits(); u < n; ++u) stacks_.push_back({GL_TEXTURE, u});
    for (Stack& s : stacks_) {
        selectStack(s.mode, s.unit);
        s.depth = integer(depthQuery(s.mode));
        // Only the top matrix of each stack is captured, not the levels beneath it.
        glGetFloatv(matrixQuery(s.mode), s.matrix);
    }
    // Selecting the stacks changed both the unit and the mode, so they are put back here.
    if (glActiveTexture) glActiveTexture(static_cast<GLenum>(active));
    glMatrixMode(static_cast<GLenum>(mode));

    // Each value is 0 when its entry point is missing, and restore then skips the rebind.
    program_ = glUseProgram ? integer(GL_CURRENT_PROGRAM) : 0;
    arrayBuffer_ = glBindBuffer ? integer(GL_ARRAY_BUFFER_BINDING) : 0;
    indexBuffer_ = glBindBuffer ? integer(GL_ELEMENT_ARRAY_BUFFER_BINDING) : 0;
    held_ = true;
    return true;
}

void HeldGLState::restore() {
    if (!held_) return;
    // Cleared before any work, so a second restore does nothing.
    held_ = false;
    // Levels that the code in between left pushed.
    for (int d = integer(GL_ATTRIB_STACK_DEPTH); d > attribDepth_ + 1; --d) glPopAttrib();
    for (int d = integer(GL_CLIENT_ATTRIB_STACK_DEPTH); d > clientDepth_ + 1; --d) glPopClientAttrib();
    for (const Stack& s : stacks_) {
        selectStack(s.mode, s.unit);
        int depth = integer(depthQuery(s.mode));
        // Pops surplus levels or pushes copies until the stack is at its recorded depth, then
        // loads the saved top matrix.
        for (; depth > s.depth; --depth) glPopMatrix();
        for (; depth < s.depth; ++depth) glPushMatrix();
        glLoadMatrixf(s.matrix);
    }
    // The rebinds come before the final pops.
    if (glUseProgram) glUseProgram(static_cast<GLuint>(program_));
    if (glBindBuffer) {
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(indexBuffer_));
    }
    // Only the levels pushed by hold() are popped: when the code in between
    // popped more than it pushed, what it popped is gone.
    if (integer(GL_CLIENT_ATTRIB_STACK_DEPTH) == clientDepth_ + 1) glPopClientAttrib();
    // Popping attributes last brings back the matrix mode and active unit that selectStack
    // changed.
    if (integer(GL_ATTRIB_STACK_DEPTH) == attribDepth_ + 1) glPopAttrib();
}

// Stops at the first GL_NO_ERROR, or after 16 reads at most.
void clearGLErrors() {
    // A context holds one flag per kind of error: a few reads take them all.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Pushed before anything is set, so the caller's single pop undoes every change.
void pushPlainPixelStore() {
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    for (GLenum pack : {GL_PACK_SWAP_BYTES, GL_UNPACK_SWAP_BYTES, GL_PACK_LSB_FIRST, GL_UNPACK_LSB_FIRST})
        glPixelStorei(pack, GL_FALSE);
    for (GLenum zero : {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_PACK_IMAGE_HEIGHT,
                        GL_PACK_SKIP_IMAGES, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS,
                        GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES})
        glPixelStorei(zero, 0);
    // RGBA byte rows are always a multiple of 4 bytes, so this alignment adds no padding to them.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void plainFragments() {
    for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_COLOR_LOGIC_OP, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST,
                       GL_FOG, GL_DITHER, GL_COLOR_SUM, GL_MULTISAMPLE, GL_LIGHTING})
        glDisable(cap);
    // Checked first, since disabling a capability the driver lacks raises an error.
    if (GLEW_ARB_fragment_program) glDisable(GL_FRAGMENT_PROGRAM_ARB);
    GLint units = 1;
    // This counts the fixed-function texture units, which defaults to 1.
    if (glActiveTexture) glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    for (GLint u = 0; u < units; ++u) {
        if (glActiveTexture) glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP}) glDisable(target);
    }
    // Leaves unit 0 active.
    if (glActiveTexture) glActiveTexture(GL_TEXTURE0);
    if (glUseProgram) glUseProgram(0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // From here on, pixel transfer is made an identity: a scale of 1 and a bias of 0 on every
    // channel.
    glPixelZoom(1, 1);
    glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
    glPixelTransferi(GL_MAP_STENCIL, GL_FALSE);
    glPixelTransferi(GL_INDEX_SHIFT, 0);
    glPixelTransferi(GL_INDEX_OFFSET, 0);
    for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE, GL_DEPTH_SCALE})
        glPixelTransferf(scale, 1);
    for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS, GL_DEPTH_BIAS})
        glPixelTransferf(bias, 0);
}

void plainDrawing(int width, int height) {
    plainFragments();
    // plainFragments disabled dithering, and it is switched back on here to match a fresh context.
    glEnable(GL_DITHER);
    for (GLenum cap : {GL_CULL_FACE, GL_POLYGON_SMOOTH, GL_LINE_SMOOTH, GL_LINE_STIPPLE, GL_POLYGON_STIPPLE,
                       GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT})
        glDisable(cap);
    GLint planes = 6;
    // Every clip plane the driver has is disabled; 6 is assumed if the query writes nothing.
    glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
    for (GLint i = 0; i < planes; ++i) glDisable(GL_CLIP_PLANE0 + static_cast<GLenum>(i));
    if (GLEW_ARB_vertex_program) glDisable(GL_VERTEX_PROGRAM_ARB);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1);
    glShadeModel(GL_SMOOTH);
    glDepthRange(0, 1);
    glDrawBuffer(GL_BACK);
    glViewport(0, 0, width, height);
}

unsigned textureBindingQuery(unsigned target) {
    switch (target) {
    case GL_TEXTURE_1D: return GL_TEXTURE_BINDING_1D;
    case GL_TEXTURE_2D: return GL_TEXTURE_BINDING_2D;
    case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
    // Returns 0 for an unknown target, which HeldTextureBinding treats as nothing to hold.
    default: return 0;
    }
}

// An unknown target leaves target_ at 0, and the binding is never read.
HeldTextureBinding::HeldTextureBinding(unsigned target) : target_(textureBindingQuery(target) ? target : 0) {
    if (target_) glGetIntegerv(textureBindingQuery(target_), &name_);
}

// Binds the recorded name again on the target, on whichever unit is active at that moment.
HeldTextureBinding::~HeldTextureBinding() {
    // The holder's own put-back, not a bind for drawing.
    if (target_) glBindTexture(target_, static_cast<GLuint>(name_));
}

} // namespace Platform
