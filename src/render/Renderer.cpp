#include "render/Renderer.h"

#include <GL/glew.h>

#include <algorithm>

#include "core/Math.h"
#include "platform/gl_extensions.h"
#include "render/StateTables.h"

namespace Rend {

using Platform::Extension;
using Platform::hasExtension;

namespace {
Renderer* gCurrent = nullptr;
constexpr int kMaxLightSlots = 32; // the width of the enabled-light mask
} // namespace

Renderer* Renderer::current() { return gCurrent; }

Renderer::Renderer() {
    lights_.assign(8, nullptr);
    glClearColor(0, 0, 0, 1);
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
    stateMask_ = kAllStates;
    gCurrent = this;
}

Renderer::~Renderer() {
    // Every handle releases itself; only the current-renderer pointer stays,
    // and it must not name a renderer that is gone.
    if (gCurrent == this) gCurrent = nullptr;
}

void Renderer::run() {
    open();
    queryLimits();
    resetTimer();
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
        unitCount_ = units > kMaxTextureUnits ? kMaxTextureUnits : units;
    } else {
        unitCount_ = 1;
    }
}

void Renderer::cleanup() {
    for (Core::Ref<State>& d : defaults_) d.reset();
    camera_ = nullptr;
    lights_.clear();
    vertexPrograms_.clear();
    fragmentPrograms_.clear();
    glslPrograms_.clear();
    for (Core::Ref<PBuffer>& p : pbuffers_) p->destroy();
    pbuffers_.clear();
}

// ---- clearing ----

void Renderer::setClearColor(float r, float g, float b, float a) {
    clearColour_[0] = r;
    clearColour_[1] = g;
    clearColour_[2] = b;
    clearColour_[3] = a;
    glClearColor(r, g, b, a);
}

void Renderer::setClearDepth(float depth) {
    clearDepth_ = depth;
    glClearDepth(depth);
}

void Renderer::setClearStencil(int stencil) {
    clearStencil_ = stencil;
    glClearStencil(stencil);
}

void Renderer::setClearAccum(float r, float g, float b, float a) {
    clearAccum_[0] = r;
    clearAccum_[1] = g;
    clearAccum_[2] = b;
    clearAccum_[3] = a;
}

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
    windowWidth_ = width;
    windowHeight_ = height;
    glViewport(0, 0, width, height);
    if (camera_) setCamera(camera_);
}

void Renderer::resetViewport() {
    viewport_[0] = 0;
    viewport_[1] = 0;
    viewport_[2] = windowWidth_;
    viewport_[3] = windowHeight_;
    glViewport(0, 0, windowWidth_, windowHeight_);
    glDisable(GL_SCISSOR_TEST);
    if (camera_) setCamera(camera_);
}

Renderer::Records Renderer::getRecords() const {
    Records r;
    r.stateMask = stateMask_;
    r.camera = camera_;
    r.frustum = frustum_;
    r.lights = lights_;
    r.lightMask = lightMask_;
    r.windowWidth = windowWidth_;
    r.windowHeight = windowHeight_;
    std::copy(viewport_, viewport_ + 4, r.viewport);
    std::copy(clearColour_, clearColour_ + 4, r.clearColour);
    std::copy(clearAccum_, clearAccum_ + 4, r.clearAccum);
    r.clearDepth = clearDepth_;
    r.clearStencil = clearStencil_;
    std::copy(unitTextures_, unitTextures_ + kMaxTextureUnits, r.unitTextures);
    r.activePrograms = activePrograms_;
    r.currentVertex = currentVertex_;
    r.currentFragment = currentFragment_;
    r.currentGLSL = currentGLSL_;
    r.stats = stats_;
    r.renderTarget = renderTarget_;
    return r;
}

void Renderer::setRecords(const Records& r) {
    stateMask_ = r.stateMask;
    camera_ = r.camera;
    frustum_ = r.frustum;
    lights_ = r.lights;
    lightMask_ = r.lightMask;
    windowWidth_ = r.windowWidth;
    windowHeight_ = r.windowHeight;
    std::copy(r.viewport, r.viewport + 4, viewport_);
    std::copy(r.clearColour, r.clearColour + 4, clearColour_);
    std::copy(r.clearAccum, r.clearAccum + 4, clearAccum_);
    clearDepth_ = r.clearDepth;
    clearStencil_ = r.clearStencil;
    // Handle assignment keeps a held handle over an empty one: reset first.
    for (int u = 0; u < kMaxTextureUnits; ++u) {
        unitTextures_[u].reset();
        unitTextures_[u] = r.unitTextures[u];
    }
    activePrograms_ = r.activePrograms;
    currentVertex_.reset();
    currentVertex_ = r.currentVertex;
    currentFragment_.reset();
    currentFragment_ = r.currentFragment;
    currentGLSL_.reset();
    currentGLSL_ = r.currentGLSL;
    stats_ = r.stats;
    renderTarget_.reset();
    renderTarget_ = r.renderTarget;
}

void Renderer::getViewport(int v[4]) const {
    for (int i = 0; i < 4; ++i) v[i] = viewport_[i];
}

// ---- frustum ----

const Vis::Frustum& Renderer::updateFrustum() {
    GLfloat p[16] = {}, m[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    float k[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0;
            for (int i = 0; i < 4; ++i) s += m[c * 4 + i] * p[i * 4 + r];
            k[c * 4 + r] = s;
        }
    auto row = [&](int j, int e) { return k[e * 4 + j]; };
    auto plane = [&](int j, float sign) {
        Math::Plane pl(row(3, 0) + sign * row(j, 0), row(3, 1) + sign * row(j, 1),
                       row(3, 2) + sign * row(j, 2), row(3, 3) + sign * row(j, 3));
        Math::normalizePlane(pl);
        return pl;
    };
    frustum_.setPlane(Vis::Frustum::Right, plane(0, -1));
    frustum_.setPlane(Vis::Frustum::Left, plane(0, 1));
    frustum_.setPlane(Vis::Frustum::Bottom, plane(1, 1));
    frustum_.setPlane(Vis::Frustum::Top, plane(1, -1));
    frustum_.setPlane(Vis::Frustum::Far, plane(2, -1));
    frustum_.setPlane(Vis::Frustum::Near, plane(2, 1));
    frustum_.normalize();
    return frustum_;
}

// ---- lights ----

int Renderer::usableLightSlots() const {
    int n = static_cast<int>(lights_.size());
    if (lightCount_ < n) n = lightCount_;
    return n < kMaxLightSlots ? n : kMaxLightSlots;
}

SG::Light* Renderer::getLightSlot(int slot) const {
    return slot >= 0 && slot < static_cast<int>(lights_.size()) ? lights_[slot] : nullptr;
}

void Renderer::addLight(SG::Light* light) {
    if (lightCount_ == 0 || lights_.empty()) {
        GLint n = 0;
        glGetIntegerv(GL_MAX_LIGHTS, &n);
        lightCount_ = n > kMaxLightSlots ? kMaxLightSlots : n;
        lights_.insert(lights_.end(), static_cast<size_t>(lightCount_ > 0 ? lightCount_ : 0), nullptr);
        lightMask_ = 0;
    }
    if (!light) return;
    int limit = usableLightSlots();
    for (int i = 0; i < limit; ++i) {
        if (lightMask_ & (1 << i)) continue;
        lightMask_ |= 1 << i;
        lights_[i] = light;
        setupLight(i, light);
        break;
    }
    if (lightMask_ == 1) glEnable(GL_LIGHTING);
}

void Renderer::removeLight(SG::Light* light) {
    if (!light) return;
    int limit = usableLightSlots();
    for (int i = 0; i < limit; ++i) {
        if (lights_[i] != light) continue;
        lights_[i] = nullptr;
        lightMask_ &= ~(1 << i);
        glDisable(GL_LIGHT0 + i);
        break;
    }
    if (lightMask_ == 0) glDisable(GL_LIGHTING);
}

void Renderer::removeAllLights() {
    if (lights_.empty()) return;
    int limit = usableLightSlots();
    for (int i = 0; i < limit; ++i)
        if (lights_[i]) removeLight(lights_[i]);
    lightMask_ = 0;
}

// ---- texture units ----

bool Renderer::unitUsable(int unit) const {
    int last = unitCount_ - 1 < kMaxTextureUnits - 1 ? unitCount_ - 1 : kMaxTextureUnits - 1;
    return unit >= 0 && unit <= last;
}

void Renderer::selectUnit(int unit) {
    if (hasExtension(Extension::ARB_multitexture)) glActiveTextureARB(Tables::textureUnit[unit]);
}

Core::Ref<Texture> Renderer::getUnitTexture(int unit) const {
    return unit >= 0 && unit < kMaxTextureUnits ? unitTextures_[unit] : Core::Ref<Texture>();
}

void Renderer::bindTexture(int unit, const Core::Ref<Texture>& texture) {
    if (!unitUsable(unit)) return;
    if (unitTextures_[unit]) unbindTexture(unit, unitTextures_[unit]);
    selectUnit(unit);
    if (texture) {
        texture->bind();
        unitTextures_[unit] = texture;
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
    if (!samplerPathAvailable() || !currentGLSL_ || activePrograms_ != GLSLProgramBit) return;
    auto* glsl = dynamic_cast<GLSLProgram*>(currentGLSL_.get());
    int unit = glsl ? glsl->getSamplerUnit(sampler) : -1;
    if (unit >= 0) bindTexture(unit, texture);
}

void Renderer::unbindTextureFromSampler(const std::string& sampler, const Core::Ref<Texture>& texture) {
    if (!samplerPathAvailable() || !currentGLSL_ || activePrograms_ != GLSLProgramBit) return;
    auto* glsl = dynamic_cast<GLSLProgram*>(currentGLSL_.get());
    int unit = glsl ? glsl->getSamplerUnit(sampler) : -1;
    if (unit >= 0) unbindTexture(unit, texture);
}

void Renderer::unbindAllTextures() {
    bool multi = hasExtension(Extension::ARB_multitexture);
    for (int u = 0; u < kMaxTextureUnits; ++u) {
        if (!unitTextures_[u]) continue;
        if (multi) glActiveTextureARB(Tables::textureUnit[u]);
        unitTextures_[u]->unbind();
    }
    if (multi) glActiveTextureARB(GL_TEXTURE0_ARB);
}

// ---- programs ----

namespace {
Core::Ref<Program> findIn(const std::vector<Core::Ref<Program>>& list, const std::string& name) {
    for (const Core::Ref<Program>& p : list)
        if (p->getName() == name) return p;
    return Core::Ref<Program>();
}

void bindCurrent(Core::Ref<Program>& current, const Core::Ref<Program>& program, int32_t& mask, int bit) {
    if (!program) return;
    if (current) current->unbind();
    current = program;
    program->bind();
    mask |= bit;
}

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

void Renderer::bindGLSLProgram(const Core::Ref<Program>& p) { bindCurrent(currentGLSL_, p, activePrograms_, GLSLProgramBit); }
void Renderer::unbindGLSLProgram(const Core::Ref<Program>& p) { unbindGiven(p, activePrograms_, GLSLProgramBit); }
void Renderer::bindVertexProgram(const Core::Ref<Program>& p) {
    bindCurrent(currentVertex_, p, activePrograms_, VertexProgramBit);
}
void Renderer::unbindVertexProgram(const Core::Ref<Program>& p) { unbindGiven(p, activePrograms_, VertexProgramBit); }
void Renderer::bindFragmentProgram(const Core::Ref<Program>& p) {
    bindCurrent(currentFragment_, p, activePrograms_, FragmentProgramBit);
}
void Renderer::unbindFragmentProgram(const Core::Ref<Program>& p) {
    unbindGiven(p, activePrograms_, FragmentProgramBit);
}

// ---- reset ----

void Renderer::resetStates() {
    static const int kinds[] = {AlphaKind, BlendKind, CullKind, DitherKind, FogKind, LogicOpKind,
                                MaterialKind, PolygonKind, StencilKind, ZBufferKind};
    for (int kind : kinds)
        if (stateOn(kind)) applyDefaultState(kind);
    unbindAllTextures();
    removeAllLights();
    if (currentVertex_) unbindVertexProgram(currentVertex_);
    if (currentFragment_) unbindFragmentProgram(currentFragment_);
    if (currentGLSL_) unbindGLSLProgram(currentGLSL_);
}

} // namespace Rend
