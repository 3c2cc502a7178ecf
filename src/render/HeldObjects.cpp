/*
 * Holds object state across drawing. A table maps each of the 17 texture parameters to its OpenGL
 * name and kind. TextureParameters reads and writes those parameters on a bound target. Each of
 * the two holders fills its held_ list while holding_ is set, then writes everything back in
 * restore(). Both learn of new objects through the DrawingWatcher callbacks, skip objects they
 * already hold (by name or handle), time their OpenGL reads with clock_, and clear OpenGL errors
 * after their batches of queries. The callbacks count only after hold() has run, and restore()
 * ends holding.
 */
#include "render/HeldObjects.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "platform/gl_extensions.h"
#include "platform/gl_state.h"
#include "platform/timer.h"
#include "render/Renderer.h"

namespace Rend {

namespace {

// floats is the number of float components, read and written with the fv calls; 0 means the
// parameter is a single integer.
struct Parameter {
    GLenum name;
    int floats;  // 0: one integer
};

// Indexed like TextureParameters::values_: entry k is parameter k, so this order fixes what each
// stored value means, and the entry count must stay kCount.
const Parameter kParameters[TextureParameters::kCount] = {
    {GL_TEXTURE_MIN_FILTER, 0},    {GL_TEXTURE_MAG_FILTER, 0},    {GL_TEXTURE_WRAP_S, 0},
    {GL_TEXTURE_WRAP_T, 0},        {GL_TEXTURE_WRAP_R, 0},        {GL_TEXTURE_BORDER_COLOR, 4},
    {GL_TEXTURE_PRIORITY, 1},      {GL_TEXTURE_MIN_LOD, 1},       {GL_TEXTURE_MAX_LOD, 1},
    {GL_TEXTURE_BASE_LEVEL, 0},    {GL_TEXTURE_MAX_LEVEL, 0},     {GL_TEXTURE_LOD_BIAS, 1},
    {GL_GENERATE_MIPMAP, 0},       {GL_DEPTH_TEXTURE_MODE, 0},    {GL_TEXTURE_COMPARE_MODE, 0},
    {GL_TEXTURE_COMPARE_FUNC, 0},  {GL_TEXTURE_MAX_ANISOTROPY_EXT, 1},
};

// The anisotropy is a parameter only where the extension is.
bool usable(const Parameter& p) {
    // Where the extension is missing, read() leaves that value zero and write() skips it, so the
    // driver never sees the anisotropy parameter.
    return p.name != GL_TEXTURE_MAX_ANISOTROPY_EXT ||
           Platform::hasExtension(Platform::Extension::EXT_texture_filter_anisotropic);
}

// Components of a uniform of that type, and whether they are integers
// (booleans and samplers are set as integers); 0 for a type not handled.
int components(GLenum type, bool& integer) {
    // integer starts false, so each float type returns with it false.
    integer = false;
    switch (type) {
    case GL_FLOAT: return 1;
    case GL_FLOAT_VEC2: return 2;
    case GL_FLOAT_VEC3: return 3;
    case GL_FLOAT_VEC4: return 4;
    case GL_FLOAT_MAT2: return 4;
    case GL_FLOAT_MAT3: return 9;
    case GL_FLOAT_MAT4: return 16;
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT3x2: return 6;
    case GL_FLOAT_MAT2x4:
    case GL_FLOAT_MAT4x2: return 8;
    case GL_FLOAT_MAT3x4:
    case GL_FLOAT_MAT4x3: return 12;
    default: break;
    }
    // From here on every type counts as integer: ints, bools and samplers, or 0 components for
    // anything else.
    integer = true;
    switch (type) {
    case GL_INT:
    case GL_BOOL: return 1;
    case GL_INT_VEC2:
    case GL_BOOL_VEC2: return 2;
    case GL_INT_VEC3:
    case GL_BOOL_VEC3: return 3;
    case GL_INT_VEC4:
    case GL_BOOL_VEC4: return 4;
    default: break;
    }
    // Samplers take a unit.
    return type >= GL_SAMPLER_1D_ARB && type <= GL_SAMPLER_2D_RECT_SHADOW_ARB ? 1 : 0;
}

// Sets one uniform of the program in use. Float types read from f and all others from i; the
// default branch covers GL_INT, GL_BOOL and samplers, one integer each. The non-square matrix
// setters are function pointers and are skipped when null.
void setUniform(GLint at, GLenum type, const float* f, const GLint* i) {
    switch (type) {
    case GL_FLOAT: glUniform1fvARB(at, 1, f); break;
    case GL_FLOAT_VEC2: glUniform2fvARB(at, 1, f); break;
    case GL_FLOAT_VEC3: glUniform3fvARB(at, 1, f); break;
    case GL_FLOAT_VEC4: glUniform4fvARB(at, 1, f); break;
    case GL_FLOAT_MAT2: glUniformMatrix2fvARB(at, 1, GL_FALSE, f); break;
    case GL_FLOAT_MAT3: glUniformMatrix3fvARB(at, 1, GL_FALSE, f); break;
    case GL_FLOAT_MAT4: glUniformMatrix4fvARB(at, 1, GL_FALSE, f); break;
    case GL_FLOAT_MAT2x3: if (glUniformMatrix2x3fv) glUniformMatrix2x3fv(at, 1, GL_FALSE, f); break;
    case GL_FLOAT_MAT3x2: if (glUniformMatrix3x2fv) glUniformMatrix3x2fv(at, 1, GL_FALSE, f); break;
    case GL_FLOAT_MAT2x4: if (glUniformMatrix2x4fv) glUniformMatrix2x4fv(at, 1, GL_FALSE, f); break;
    case GL_FLOAT_MAT4x2: if (glUniformMatrix4x2fv) glUniformMatrix4x2fv(at, 1, GL_FALSE, f); break;
    case GL_FLOAT_MAT3x4: if (glUniformMatrix3x4fv) glUniformMatrix3x4fv(at, 1, GL_FALSE, f); break;
    case GL_FLOAT_MAT4x3: if (glUniformMatrix4x3fv) glUniformMatrix4x3fv(at, 1, GL_FALSE, f); break;
    case GL_INT_VEC2:
    case GL_BOOL_VEC2: glUniform2ivARB(at, 1, i); break;
    case GL_INT_VEC3:
    case GL_BOOL_VEC3: glUniform3ivARB(at, 1, i); break;
    case GL_INT_VEC4:
    case GL_BOOL_VEC4: glUniform4ivARB(at, 1, i); break;
    default: glUniform1ivARB(at, 1, i); break;
    }
}

// The texture units whose bindings drawing can reach.
int textureUnits() {
    // fixed starts at 1 and programmable at 0, so a query that writes nothing still counts one
    // unit.
    GLint fixed = 1, programmable = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &fixed);
    if (glslAvailable()) glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS_ARB, &programmable);
    // The larger of the two counts, kept in 1 to 32: 4 and 16 give 16, 0 and 0 give 1, and 48
    // gives 32.
    return std::clamp(static_cast<int>(std::max(fixed, programmable)), 1, 32);
}

// The targets whose bindings hold() reads on every unit.
constexpr unsigned kTargets[4] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP};

} // namespace

// ---- texture parameters ----

void TextureParameters::read(unsigned target) {
    for (int k = 0; k < kCount; ++k) {
        Value& v = values_[k];
        // Each value is reset first, so a skipped parameter reads as zero and two reads compare
        // equal on it.
        v = Value();
        if (!usable(kParameters[k])) continue;
        if (kParameters[k].floats)
            glGetTexParameterfv(target, kParameters[k].name, v.floats);
        else
            glGetTexParameteriv(target, kParameters[k].name, &v.integer);
    }
}

void TextureParameters::write(unsigned target) const {
    for (int k = 0; k < kCount; ++k) {
        const Value& v = values_[k];
        if (!usable(kParameters[k])) continue;
        if (kParameters[k].floats)
            glTexParameterfv(target, kParameters[k].name, v.floats);
        else
            glTexParameteri(target, kParameters[k].name, v.integer);
    }
}

bool TextureParameters::operator==(const TextureParameters& other) const {
    for (int k = 0; k < kCount; ++k)
        if (values_[k].integer != other.values_[k].integer ||
            std::memcmp(values_[k].floats, other.values_[k].floats, sizeof values_[k].floats) != 0)
            return false;
    return true;
}

void HeldTextureParameters::holdBound(unsigned target, uint32_t name) {
    // Only the time spent here is added to seconds_.
    const double began = clock_();
    // The default object 0 is the context's own: drawing that binds nothing
    // leaves the window's as it found it (held when holding began).
    if (name > 0 && index_.emplace(name, held_.size()).second) {
        // The parameters are read from whatever is bound on target of the active unit, so the
        // caller must have this object bound there.
        Held h;
        h.name = name;
        h.target = target;
        h.parameters.read(target);
        held_.push_back(h);
    }
    seconds_ += clock_() - began;
}

void HeldTextureParameters::hold(std::function<double()> clock) {
    // An empty clock falls back to the platform's monotonic clock.
    clock_ = clock ? std::move(clock) : Platform::monotonicSeconds;
    // Starting over drops anything left from a hold that was never restored.
    held_.clear();
    index_.clear();
    seconds_ = 0;
    const double began = clock_();
    // What is bound on each unit of each target now, the default objects too.
    GLint active = GL_TEXTURE0;
    // The loop switches units to query each one, so the active unit is saved here and set back
    // afterwards.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    const int units = textureUnits();
    for (int u = 0; u < units; ++u) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + u));
        for (const unsigned target : kTargets) {
            GLint name = 0;
            glGetIntegerv(Platform::textureBindingQuery(target), &name);
            // Named objects go through holdBound, so an object bound on several units is held
            // once, with the target it was first found on.
            if (name > 0) {
                holdBound(target, static_cast<uint32_t>(name));
            } else if (u == 0) {
                Held h;
                h.target = target;
                h.parameters.read(target);
                held_.push_back(h);
            }
        }
    }
    // The default objects are the same on every unit: read on unit 0 above.
    glActiveTexture(static_cast<GLenum>(active));
    Platform::clearGLErrors();
    // Assigned rather than added, because the span since began already covers the holdBound calls
    // made in the loop.
    seconds_ = clock_() - began;
    // Set last, so the callbacks hold nothing until the bound objects have been read.
    holding_ = true;
}

void HeldTextureParameters::textureBound(unsigned target, uint32_t name) {
    if (holding_) holdBound(target, name);
}

void HeldTextureParameters::textureMade(unsigned target, uint32_t name) {
    if (!holding_) return;
    const double made = clock_();
    Held h;
    h.name = name;
    h.target = target;
    h.parameters.read(target);
    // A name already held is overwritten: it now belongs to a new object, whose starting
    // parameters replace the held ones. As in holdBound, the object must be bound on target of the
    // active unit.
    const auto at = index_.emplace(h.name, held_.size());
    if (at.second)
        held_.push_back(h);
    else
        held_[at.first->second] = h;
    seconds_ += clock_() - made;
}

void HeldTextureParameters::restore() {
    // Cleared first, so any callback during the write-back adds nothing.
    holding_ = false;
    // Moved out, so held_ and index_ end up empty however the loop goes.
    std::vector<Held> held = std::move(held_);
    held_.clear();
    index_.clear();
    // These guards live until the function returns, around the loop that rebinds every held object
    // to write its parameters, so the four targets' bindings on the active unit end as they began.
    const Platform::HeldTextureBinding b1(GL_TEXTURE_1D), b2(GL_TEXTURE_2D), b3(GL_TEXTURE_3D),
        cube(GL_TEXTURE_CUBE_MAP);
    for (const Held& h : held) {
        // An object deleted since keeps nothing.
        if (h.name != 0 && !glIsTexture(h.name)) continue;
        glBindTexture(h.target, h.name);
        h.parameters.write(h.target);
    }
    Platform::clearGLErrors();
}

// ---- uniforms ----

void HeldUniforms::holdProgram(const Core::Ref<Program>& p) {
    // Only GLSL programs with a nonzero handle are held; handles_ turns a second bind of the same
    // program into a no-op.
    if (!p || !p->getHandle() || !dynamic_cast<const GLSLProgram*>(p.get())) return;
    if (!handles_.insert(p->getHandle()).second) return;
    const double began = clock_();
    const GLhandleARB program = p->getHandle();
    Held h;
    h.program = p;
    h.handle = p->getHandle();
    for (const ActiveUniform& u : activeUniforms(program)) {
        const std::string& name = u.name;
        bool integer = false;
        // Built-in "gl_" uniforms and any type that components() reports as 0 are skipped.
        if (name.compare(0, 3, "gl_") == 0 || components(u.type, integer) == 0) continue;
        // An array's elements each have a location: "name[i]".
        const size_t bracket = name.find('[');
        const std::string base = bracket == std::string::npos ? name : name.substr(0, bracket);
        // Each element is looked up by its own name. For "lights[0]" of size 3, the base is
        // "lights" and the names are lights[0], lights[1] and lights[2]. A size of 1 (or 0) uses
        // the reported name as it is.
        for (GLint e = 0; e < std::max(u.size, 1); ++e) {
            const std::string element = u.size > 1 ? base + "[" + std::to_string(e) + "]" : name;
            Uniform v;
            v.location = glGetUniformLocationARB(program, element.c_str());
            v.type = u.type;
            if (v.location < 0) continue;
            // The values are read by program handle, so the program need not be in use; the arrays
            // hold at most 16 floats (a mat4) or 4 integers.
            if (integer)
                glGetUniformivARB(program, v.location, v.integers);
            else
                glGetUniformfvARB(program, v.location, v.floats);
            h.uniforms.push_back(v);
        }
    }
    held_.push_back(std::move(h));
    Platform::clearGLErrors();
    seconds_ += clock_() - began;
}

void HeldUniforms::hold(const Renderer& renderer, std::function<double()> clock) {
    clock_ = clock ? std::move(clock) : Platform::monotonicSeconds;
    held_.clear();
    handles_.clear();
    seconds_ = 0;
    // Without GLSL, holding_ stays false, so programBound holds nothing and restore() has nothing
    // to set.
    if (!glslAvailable()) return;
    // Uniforms are set on the program in use: the one in use now, then each
    // as drawing binds it.
    const GLhandleARB inUse = glGetHandleARB(GL_PROGRAM_OBJECT_ARB);
    // The program in use is held only if it is in the renderer's list with a matching handle.
    if (inUse)
        for (const Core::Ref<Program>& p : renderer.getGLSLPrograms())
            if (p && p->getHandle() == inUse) holdProgram(p);
    holding_ = true;
}

void HeldUniforms::programBound(GLSLProgram& p) {
    if (holding_) holdProgram(Core::Ref<Program>(&p));
}

void HeldUniforms::restore() {
    holding_ = false;
    std::vector<Held> held = std::move(held_);
    held_.clear();
    handles_.clear();
    // With nothing held, or no GLSL, the program in use is not touched.
    if (held.empty() || !glslAvailable()) return;
    const GLhandleARB inUse = glGetHandleARB(GL_PROGRAM_OBJECT_ARB);
    for (const Held& h : held) {
        // A program whose object went or changed keeps what it has.
        if (h.program->getHandle() != h.handle) continue;
        // Uniforms are set on the program in use, so each held program is used in turn, and the
        // original program is put back after the loop.
        glUseProgramObjectARB(h.handle);
        for (const Uniform& v : h.uniforms) setUniform(v.location, v.type, v.floats, v.integers);
    }
    glUseProgramObjectARB(inUse);
    Platform::clearGLErrors();
}

} // namespace Rend
