/*
 * Keeps a record of the OpenGL state the renderer sets (clear values, viewport, frustum, light
 * slots, textures per unit, bound programs) beside the OpenGL calls that change it, so that
 * getRecords and setRecords can take and put back that state without reading OpenGL. The
 * constructor builds one default state per kind and makes itself the current renderer. run opens
 * the window, reads the light and unit limits and then loops over messages, update, render and
 * swap. Lights claim slots through a bit mask in slot order. Texture units are bounded by both the
 * queried count and kMaxTextureUnits. The three program kinds share one active-program mask.
 */
#include "render/Renderer.h"

#include <GL/glew.h>


#include "core/Math.h"
#include "platform/gl_extensions.h"
#include "render/StateTables.h"

namespace Rend {

using Platform::Extension;
using Platform::hasExtension;

namespace {
// What current() returns: the constructor sets it, and the destructor clears it only when it still
// names that renderer.
Renderer* gCurrent = nullptr;
constexpr int kMaxLightSlots = 32; // the width of the enabled-light mask
} // namespace

Renderer* Renderer::current() { return gCurrent; }

Renderer::Renderer() {
    // Eight empty light slots exist from construction, before any limit of the context is known.
    records_.lights.assign(8, nullptr);
    glClearColor(0, 0, 0, 1);
    // One default per kind, used by applyDefaultState and getDefaultState; the program kind gets
    // none here.
    defaults_[AlphaKind] = new AlphaState();
    defaults_[BlendKind] = new BlendState();
    defaults_[CullKind] = new CullState();
    defaults_[DitherKind] = new DitherState();
    defaults_[FogKind] = new FogState();
    defaults_[LogicOpKind] = new LogicOpState();
    defaults_[MaterialKind] = new MaterialState();
    defaults_[PolygonKind] = new PolygonState();
    defaults_[StencilKind] = new StencilState();
    defaults_[TextureKind] = new TextureState();
    defaults_[ZBufferKind] = new ZBufferState();
    // Every kind starts enabled, so resetStates applies the default of each kind it lists.
    records_.stateMask = kAllStates;
    gCurrent = this;
}

Renderer::~Renderer() {
    // Every handle releases itself; only the current-renderer pointer stays,
    // and it must not name a renderer that is gone.
    if (gCurrent == this) gCurrent = nullptr;
}

void Renderer::run() {
    open();
    // queryLimits reads from the current context, so it must come after open.
    queryLimits();
    resetTimer();
    // A false pumpMessages ends the loop. With waitForEvents set, the timer is neither ticked nor
    // passed to update, but render and swapBuffers still run on each pass.
    while (pumpMessages()) {
        if (!settings_.waitForEvents) {
            tickTimer();
            update(static_cast<float>(getTime()));
        }
        render();
        swapBuffers();
    }
}

void Renderer::queryLimits() {
    GLint lights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    lightCount_ = lights;
    if (hasExtension(Extension::ARB_multitexture)) {
        GLint units = 0;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        // Clamped so that unit indices stay inside unitTextures: a driver reporting 16 units gives
        // 8.
        unitCount_ = units > kMaxTextureUnits ? kMaxTextureUnits : units;
    } else {
        // Without multitexture only unit 0 exists, and selectUnit does nothing.
        unitCount_ = 1;
    }
}

void Renderer::cleanup() {
    for (Core::Ref<State>& d : defaults_) d.reset();
    records_.camera = nullptr;
    records_.lights.clear();
    vertexPrograms_.clear();
    fragmentPrograms_.clear();
    glslPrograms_.clear();
    // Each pbuffer is destroyed explicitly, while the context is still current, before the list
    // drops its handles.
    for (Core::Ref<PBuffer>& p : pbuffers_) p->destroy();
    pbuffers_.clear();
}

// ---- clearing ----

void Renderer::setClearColor(float r, float g, float b, float a) {
    records_.clearColour[0] = r;
    records_.clearColour[1] = g;
    records_.clearColour[2] = b;
    records_.clearColour[3] = a;
    glClearColor(r, g, b, a);
}

void Renderer::setClearDepth(float depth) {
    records_.clearDepth = depth;
    glClearDepth(depth);
}

void Renderer::setClearStencil(int stencil) {
    records_.clearStencil = stencil;
    glClearStencil(stencil);
}

void Renderer::setClearAccum(float r, float g, float b, float a) {
    records_.clearAccum[0] = r;
    records_.clearAccum[1] = g;
    records_.clearAccum[2] = b;
    records_.clearAccum[3] = a;
}

// Maps the renderer's bits onto OpenGL's: 1|2 = 3 clears colour and depth, other bits add nothing,
// and 0 clears with an empty mask.
void Renderer::clear(int bits) {
    GLbitfield mask = 0;
    if (bits & ClearColour) mask |= GL_COLOR_BUFFER_BIT;
    if (bits & ClearDepth) mask |= GL_DEPTH_BUFFER_BIT;
    if (bits & ClearStencil) mask |= GL_STENCIL_BUFFER_BIT;
    if (bits & ClearAccum) mask |= GL_ACCUM_BUFFER_BIT;
    glClear(mask);
}

// ---- viewport ----

void Renderer::setViewportSize(int width, int height) {
    // Only the window size is recorded; records_.viewport keeps its old values until resetViewport
    // copies this size into it.
    records_.windowWidth = width;
    records_.windowHeight = height;
    glViewport(0, 0, width, height);
    // Calling setCamera again rebuilds the camera's matrices and the frustum after the size
    // change.
    if (records_.camera) setCamera(records_.camera);
}

void Renderer::resetViewport() {
    records_.viewport[0] = 0;
    records_.viewport[1] = 0;
    records_.viewport[2] = records_.windowWidth;
    records_.viewport[3] = records_.windowHeight;
    glViewport(0, 0, records_.windowWidth, records_.windowHeight);
    // Going back to the full window also ends any scissoring.
    glDisable(GL_SCISSOR_TEST);
    if (records_.camera) setCamera(records_.camera);
}

Renderer::Records Renderer::getRecords() const { return records_; }

void Renderer::setRecords(const Records& r) {
    // Handle assignment keeps a held handle over an empty one: the held
    // handles are let go first, so that empty ones come back empty.
    for (Core::Ref<Texture>& t : records_.unitTextures) t.reset();
    records_.currentVertex.reset();
    records_.currentFragment.reset();
    records_.currentGLSL.reset();
    records_.renderTarget.reset();
    records_ = r;
}

void Renderer::getViewport(int v[4]) const {
    for (int i = 0; i < 4; ++i) v[i] = records_.viewport[i];
}

// ---- frustum ----

const Vis::Frustum& Renderer::updateFrustum() {
    // Both matrices are read back, so the frustum follows whatever was last loaded, not only what
    // setCamera loaded.
    GLfloat p[16] = {}, m[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // k = P·M in column-major order, with entry (row r, column c) at c*4+r: the matrix from object
    // to clip coordinates.
    float k[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0;
            for (int i = 0; i < 4; ++i) s += m[c * 4 + i] * p[i * 4 + r];
            k[c * 4 + r] = s;
        }
    // row(j,e) is element e of row j of k. Each plane is row 3 plus or minus row j; for example,
    // left = row3 + row0 keeps x ≥ -w in clip space.
    auto row = [&](int j, int e) { return k[e * 4 + j]; };
    auto plane = [&](int j, float sign) {
        Math::Plane pl(row(3, 0) + sign * row(j, 0), row(3, 1) + sign * row(j, 1),
                       row(3, 2) + sign * row(j, 2), row(3, 3) + sign * row(j, 3));
        Math::normalizePlane(pl);
        return pl;
    };
    records_.frustum.setPlane(Vis::Frustum::Right, plane(0, -1));
    records_.frustum.setPlane(Vis::Frustum::Left, plane(0, 1));
    records_.frustum.setPlane(Vis::Frustum::Bottom, plane(1, 1));
    records_.frustum.setPlane(Vis::Frustum::Top, plane(1, -1));
    records_.frustum.setPlane(Vis::Frustum::Far, plane(2, -1));
    records_.frustum.setPlane(Vis::Frustum::Near, plane(2, 1));
    records_.frustum.normalize();
    return records_.frustum;
}

// ---- lights ----

int Renderer::usableLightSlots() const {
    // The smallest of the table size, the queried light count and 32 (the width of the mask); 8
    // slots with GL_MAX_LIGHTS 8 gives 8.
    int n = static_cast<int>(records_.lights.size());
    if (lightCount_ < n) n = lightCount_;
    return n < kMaxLightSlots ? n : kMaxLightSlots;
}

SG::Light* Renderer::getLightSlot(int slot) const {
    return slot >= 0 && slot < static_cast<int>(records_.lights.size()) ? records_.lights[slot] : nullptr;
}

void Renderer::addLight(SG::Light* light) {
    // With no known count or no table, the limit is queried here and clamped to 32, that many
    // empty slots are appended, and the mask starts empty.
    if (lightCount_ == 0 || records_.lights.empty()) {
        GLint n = 0;
        glGetIntegerv(GL_MAX_LIGHTS, &n);
        lightCount_ = n > kMaxLightSlots ? kMaxLightSlots : n;
        records_.lights.insert(records_.lights.end(), static_cast<size_t>(lightCount_ > 0 ? lightCount_ : 0), nullptr);
        records_.lightMask = 0;
    }
    if (!light) return;
    int limit = usableLightSlots();
    // The lowest free slot wins; when every usable slot is taken, the light is not added.
    for (int i = 0; i < limit; ++i) {
        if (records_.lightMask & (1 << i)) continue;
        records_.lightMask |= 1 << i;
        records_.lights[i] = light;
        setupLight(i, light);
        break;
    }
    if (records_.lightMask == 1) glEnable(GL_LIGHTING);
}

void Renderer::removeLight(SG::Light* light) {
    if (!light) return;
    int limit = usableLightSlots();
    // Only the first slot that holds this pointer is freed; an unknown light frees nothing.
    for (int i = 0; i < limit; ++i) {
        if (records_.lights[i] != light) continue;
        records_.lights[i] = nullptr;
        records_.lightMask &= ~(1 << i);
        glDisable(GL_LIGHT0 + i);
        break;
    }
    // Once the last slot is freed, lighting goes off as a whole.
    if (records_.lightMask == 0) glDisable(GL_LIGHTING);
}

void Renderer::removeAllLights() {
    if (records_.lights.empty()) return;
    int limit = usableLightSlots();
    for (int i = 0; i < limit; ++i)
        if (records_.lights[i]) removeLight(records_.lights[i]);
    records_.lightMask = 0;
}

// ---- texture units ----

bool Renderer::unitUsable(int unit) const {
    // The last usable unit is the smaller of unitCount_-1 and 7; before queryLimits, unitCount_ is
    // 0, so every unit is refused.
    int last = unitCount_ - 1 < kMaxTextureUnits - 1 ? unitCount_ - 1 : kMaxTextureUnits - 1;
    return unit >= 0 && unit <= last;
}

void Renderer::selectUnit(int unit) {
    if (hasExtension(Extension::ARB_multitexture)) glActiveTextureARB(Tables::textureUnit[unit]);
}

Core::Ref<Texture> Renderer::getUnitTexture(int unit) const {
    return unit >= 0 && unit < kMaxTextureUnits ? records_.unitTextures[unit] : Core::Ref<Texture>();
}

void Renderer::bindTexture(int unit, const Core::Ref<Texture>& texture) {
    // Out-of-range units are ignored. The unit's old texture is unbound before the new one is
    // bound, and the unit stays selected afterwards.
    if (!unitUsable(unit)) return;
    if (records_.unitTextures[unit]) unbindTexture(unit, records_.unitTextures[unit]);
    selectUnit(unit);
    if (texture) {
        texture->bind();
        records_.unitTextures[unit] = texture;
    }
}

void Renderer::unbindTexture(int unit, const Core::Ref<Texture>& texture) {
    if (!unitUsable(unit)) return;
    selectUnit(unit);
    if (texture) texture->unbind();
}

namespace {
bool samplerPathAvailable() {
    return hasExtension(Extension::ARB_multitexture) && hasExtension(Extension::ARB_shader_objects) &&
           hasExtension(Extension::ARB_vertex_shader) && hasExtension(Extension::ARB_fragment_shader);
}
} // namespace

void Renderer::bindTextureToSampler(const std::string& sampler, const Core::Ref<Texture>& texture) {
    // Acts only while the mask is exactly GLSLProgramBit (4): with a vertex program also bound
    // (4|1) the call does nothing.
    if (!samplerPathAvailable() || !records_.currentGLSL || records_.activePrograms != GLSLProgramBit) return;
    auto* glsl = dynamic_cast<GLSLProgram*>(records_.currentGLSL.get());
    // An unknown sampler name, or a current program that is not a GLSLProgram, gives -1, and
    // nothing is bound.
    int unit = glsl ? glsl->getSamplerUnit(sampler) : -1;
    if (unit >= 0) bindTexture(unit, texture);
}

void Renderer::unbindTextureFromSampler(const std::string& sampler, const Core::Ref<Texture>& texture) {
    if (!samplerPathAvailable() || !records_.currentGLSL || records_.activePrograms != GLSLProgramBit) return;
    auto* glsl = dynamic_cast<GLSLProgram*>(records_.currentGLSL.get());
    int unit = glsl ? glsl->getSamplerUnit(sampler) : -1;
    if (unit >= 0) unbindTexture(unit, texture);
}

void Renderer::unbindAllTextures() {
    bool multi = hasExtension(Extension::ARB_multitexture);
    // Visits all eight entries whatever unitCount_ is, skips empty ones and keeps the records;
    // unit 0 is left active at the end.
    for (int u = 0; u < kMaxTextureUnits; ++u) {
        if (!records_.unitTextures[u]) continue;
        if (multi) glActiveTextureARB(Tables::textureUnit[u]);
        records_.unitTextures[u]->unbind();
    }
    if (multi) glActiveTextureARB(GL_TEXTURE0_ARB);
}

// ---- programs ----

namespace {
// The first program with that name wins, and an empty handle means none matched; entries must not
// be null.
Core::Ref<Program> findIn(const std::vector<Core::Ref<Program>>& list, const std::string& name) {
    for (const Core::Ref<Program>& p : list)
        if (p->getName() == name) return p;
    return Core::Ref<Program>();
}

// Replaces the current program of that kind: the old one is unbound, the new one bound and its bit
// set. A null program changes nothing.
void bindCurrent(Core::Ref<Program>& current, const Core::Ref<Program>& program, int32_t& mask, int bit) {
    if (!program) return;
    if (current) current->unbind();
    current = program;
    program->bind();
    mask |= bit;
}

// Clears the kind's bit whether or not this program is the current one; the current handle is
// kept.
void unbindGiven(const Core::Ref<Program>& program, int32_t& mask, int bit) {
    if (!program) return;
    program->unbind();
    mask &= ~bit;
}
} // namespace

void Renderer::addGLSLProgram(const Core::Ref<Program>& program) {
    if (program) glslPrograms_.push_back(program);
}

Core::Ref<Program> Renderer::findGLSLProgram(const std::string& name) const { return findIn(glslPrograms_, name); }
Core::Ref<Program> Renderer::findVertexProgram(const std::string& name) const { return findIn(vertexPrograms_, name); }
Core::Ref<Program> Renderer::findFragmentProgram(const std::string& name) const {
    return findIn(fragmentPrograms_, name);
}

void Renderer::bindGLSLProgram(const Core::Ref<Program>& p) { bindCurrent(records_.currentGLSL, p, records_.activePrograms, GLSLProgramBit); }
void Renderer::unbindGLSLProgram(const Core::Ref<Program>& p) { unbindGiven(p, records_.activePrograms, GLSLProgramBit); }
void Renderer::bindVertexProgram(const Core::Ref<Program>& p) {
    bindCurrent(records_.currentVertex, p, records_.activePrograms, VertexProgramBit);
}
void Renderer::unbindVertexProgram(const Core::Ref<Program>& p) { unbindGiven(p, records_.activePrograms, VertexProgramBit); }
void Renderer::bindFragmentProgram(const Core::Ref<Program>& p) {
    bindCurrent(records_.currentFragment, p, records_.activePrograms, FragmentProgramBit);
}
void Renderer::unbindFragmentProgram(const Core::Ref<Program>& p) {
    unbindGiven(p, records_.activePrograms, FragmentProgramBit);
}

// ---- reset ----

void Renderer::resetStates() {
    // TextureKind is left out because unbindAllTextures below handles textures. Only kinds with
    // their bit set in the state mask get their default.
    static const int kinds[] = {AlphaKind, BlendKind, CullKind, DitherKind, FogKind, LogicOpKind,
                                MaterialKind, PolygonKind, StencilKind, ZBufferKind};
    for (int kind : kinds)
        if (stateOn(kind)) applyDefaultState(kind);
    unbindAllTextures();
    removeAllLights();
    if (records_.currentVertex) unbindVertexProgram(records_.currentVertex);
    if (records_.currentFragment) unbindFragmentProgram(records_.currentFragment);
    if (records_.currentGLSL) unbindGLSLProgram(records_.currentGLSL);
}

} // namespace Rend
