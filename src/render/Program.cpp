/*
 * Builds and drives GLSL programs through the ARB shader-object entry points. loadText parses the
 * program text; for each shader it either takes one already compiled by a program in the
 * renderer's list or keeps the source. build compiles what is not shared, links, and hands the
 * sampler uniforms their texture units. bind builds lazily, and the uniform setters cache
 * locations for the current program object only. A failed link becomes one message line, with the
 * full logs on standard error.
 */
#include "render/Program.h"

#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/Message.h"
#include "platform/gl_extensions.h"
#include "render/DrawingWatcher.h"
#include "render/GLSLText.h"
#include "render/Renderer.h"

namespace Rend {

namespace {

using Platform::Extension;
using Platform::hasExtension;

bool shadersAvailable() {
    return hasExtension(Extension::ARB_vertex_shader) && hasExtension(Extension::ARB_fragment_shader);
}

// Compile status is not checked here; a shader that fails to compile shows up through its info log
// when the link fails.
GLhandleARB compile(GLenum kind, const std::string& source) {
    GLhandleARB shader = glCreateShaderObjectARB(kind);
    const GLcharARB* text = source.c_str();
    glShaderSourceARB(shader, 1, &text, nullptr);
    glCompileShaderARB(shader);
    return shader;
}

// The object's info log (at most 2048 bytes of it).
std::string infoLog(GLhandleARB object) {
    if (!object) return std::string();
    GLcharARB log[2048] = {};
    GLsizei length = 0;
    glGetInfoLogARB(object, sizeof log, &length, log);
    if (length <= 0 || log[0] == '\0') return std::string();
    // A log that fills the buffer is cut to 2047 bytes, because the last byte must stay the
    // terminator.
    return std::string(log, static_cast<size_t>(length) < sizeof log ? static_cast<size_t>(length) : sizeof log - 1);
}

// The longest log line a message quotes.
constexpr size_t kLogLineLength = 160;

// The match ignores case, so a line such as "ERROR: 0:12: ..." counts.
bool isErrorLine(const std::string& line) {
    std::string lower(line);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("error") != std::string::npos;
}

// The message of a program that does not link: one line naming the program
// and the first error of its logs, which are read in the order they were
// written (the shaders' compilations, then the link); the whole logs go to
// standard error, a line each.
std::string linkFailure(const std::string& program, GLhandleARB vertex, GLhandleARB fragment, GLhandleARB linked) {
    const std::string who = programLabel(program);
    const std::pair<const char*, GLhandleARB> objects[] = {
        {"Vertex Shader", vertex}, {"Fragment Shader", fragment}, {"Program", linked}};
    std::string firstError, firstLine;
    for (const auto& [heading, object] : objects) {
        std::istringstream log(infoLog(object));
        for (std::string line; std::getline(log, line);) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            const std::string shown = std::string(heading) + ": " + Core::quoted(line, kLogLineLength);
            std::fprintf(stderr, "GLSL %s%s\n", who.c_str(), shown.c_str());
            if (firstLine.empty()) firstLine = shown;
            if (firstError.empty() && isErrorLine(line)) firstError = shown;
        }
    }
    // The message prefers the first error line, then the first non-blank line, and says it does
    // not link only when all three logs are blank.
    const std::string first = !firstError.empty() ? firstError : !firstLine.empty() ? firstLine : "it does not link";
    return "GLSL LOG: " + who + first;
}

bool isSamplerType(GLenum type) { return type >= GL_SAMPLER_1D_ARB && type <= GL_SAMPLER_2D_RECT_SHADOW_ARB; }

// The shader of that kind of the GLSL program `name` in the renderer's list,
// which `program` shares.
uint32_t sharedShader(Renderer* renderer, const std::string& program, const std::string& name, bool vertex) {
    Core::Ref<Program> found = renderer ? renderer->findGLSLProgram(name) : Core::Ref<Program>();
    auto* glsl = dynamic_cast<GLSLProgram*>(found.get());
    // A null renderer also ends up here and throws just as a missing name does.
    if (!glsl)
        throw std::runtime_error("Malformed GLSL shader.\n" + programLabel(program) + (vertex ? "Vertex" : "Fragment") +
                                 " Shader program " + Core::quoted(name) + " not found.");
    return vertex ? glsl->getVertexShader() : glsl->getFragmentShader();
}

} // namespace

bool glslAvailable() { return hasExtension(Extension::ARB_shader_objects) && shadersAvailable(); }

std::string resourceText(const Core::Resource& resource) {
    const char* bytes = reinterpret_cast<const char*>(resource.getData());
    return bytes ? std::string(bytes, resource.getSize()) : std::string();
}

std::vector<ActiveUniform> activeUniforms(uint32_t program) {
    GLint count = 0, longest = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
    glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORM_MAX_LENGTH_ARB, &longest);
    // The longest name's length counts its terminating zero.
    std::vector<GLcharARB> text(static_cast<size_t>(std::max(longest, 1)) + 1, '\0');
    std::vector<ActiveUniform> out;
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniformARB(program, static_cast<GLuint>(i), static_cast<GLsizei>(text.size() - 1), &length, &size,
                              &type, text.data());
        ActiveUniform u;
        // A negative length is taken as 0, which gives an empty name.
        u.name.assign(text.data(), static_cast<size_t>(std::max<GLsizei>(length, 0)));
        u.size = size;
        u.type = type;
        out.push_back(std::move(u));
    }
    return out;
}

GLSLProgram::~GLSLProgram() {
    // The qualified call runs this class's deleteObjects without virtual dispatch.
    if (handle_) GLSLProgram::deleteObjects();
}

void GLSLProgram::setSources(const std::string& vertex, const std::string& fragment) {
    vertexSource_ = vertex;
    fragmentSource_ = fragment;
    inert_ = false;
}

void GLSLProgram::load(Core::Ref<Core::Resource> resource) {
    if (resource) loadText(resourceText(*resource));
}

void GLSLProgram::loadText(const std::string& text, Renderer* renderer) {
    const GLSLText parts = parseGLSLText(text, name_);
    // An incomplete text returns before anything is assigned, so the earlier sources and shader
    // handles stay.
    if (!parts.complete()) {
        inert_ = true;
        return;
    }
    if (!renderer) renderer = Renderer::current();
    inert_ = false;
    // The vertex look-up runs first; if the fragment look-up then throws, the vertex shader handle
    // is already set and build is not reached.
    if (parts.vertexNamed) vertexShader_ = sharedShader(renderer, name_, parts.vertex, true);
    else vertexSource_ = parts.vertex;
    if (parts.fragmentNamed) fragmentShader_ = sharedShader(renderer, name_, parts.fragment, false);
    else fragmentSource_ = parts.fragment;
    build();
}

void GLSLProgram::build() {
    // A nonzero handle_ means a link was already tried, whether or not it succeeded, so this
    // returns at once. Nonzero shader handles are shared or already compiled and are not compiled
    // again.
    if (!glslAvailable() || handle_) return;
    if (!vertexShader_) vertexShader_ = compile(GL_VERTEX_SHADER_ARB, vertexSource_);
    if (!fragmentShader_) fragmentShader_ = compile(GL_FRAGMENT_SHADER_ARB, fragmentSource_);

    const GLhandleARB program = glCreateProgramObjectARB();
    // handle_ is set before the link so that a failed link still leaves it in place; the location
    // cache is dropped because it belonged to the previous object.
    handle_ = program;
    locations_.clear();
    locationsOf_ = 0;
    glAttachObjectARB(program, vertexShader_);
    glAttachObjectARB(program, fragmentShader_);
    glLinkProgramARB(program);
    // A legal program may fail validation while its samplers of different
    // types all still sit on unit 0, so only the link decides.
    GLint linked = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (!linked) {
        throw std::runtime_error(linkFailure(name_, vertexShader_, fragmentShader_, program));
    }

    // glUniform1iARB acts on the program in use, so this one is made current for the sampler
    // setup, and program 0 is made current afterwards rather than the one in use before.
    glUseProgramObjectARB(program);
    samplers_.clear();
    for (const ActiveUniform& u : activeUniforms(program)) {
        if (!isSamplerType(u.type)) continue;
        // Units count only samplers: with active uniforms texA, scale and texB in that order, texA
        // gets 0 and texB gets 1.
        const int unit = static_cast<int>(samplers_.size());
        glUniform1iARB(glGetUniformLocationARB(program, u.name.c_str()), unit);
        samplers_.emplace_back(u.name, unit);
    }
    glUseProgramObjectARB(0);
}

void GLSLProgram::bind() {
    if (inert_ || !glslAvailable()) return;
    if (!handle_) build();
    noteProgramBound(*this);
    glUseProgramObjectARB(handle_);
}

void GLSLProgram::unbind() {
    if (inert_ || !glslAvailable() || !handle_) return;
    glUseProgramObjectARB(0);
}

void GLSLProgram::deleteObjects() {
    // Only the program object is deleted; the shader handles are zeroed without being deleted.
    if (!glslAvailable() || !handle_) return;
    glDeleteObjectARB(handle_);
    handle_ = 0;
    locations_.clear();
    locationsOf_ = 0;
    vertexShader_ = 0;
    fragmentShader_ = 0;
}

int GLSLProgram::uniformLocation(const std::string& name) {
    // Without a program object there is no uniform to set.
    if (!shadersAvailable() || !handle_) return -1;
    // Locations hold for one link of one object: a new object starts afresh.
    if (locationsOf_ != handle_) {
        locations_.clear();
        locationsOf_ = handle_;
    }
    for (const auto& entry : locations_)
        if (entry.first == name) return entry.second;
    // A -1 from the driver is cached too, so a name the program lacks is asked for only once per
    // program object.
    const int at = glGetUniformLocationARB(handle_, name.c_str());
    locations_.emplace_back(name, at);
    return at;
}

void GLSLProgram::setUniform1f(const std::string& name, float x) {
    const int at = uniformLocation(name);
    if (at >= 0) glUniform1fARB(at, x);
}

void GLSLProgram::setUniform2f(const std::string& name, float x, float y) {
    const int at = uniformLocation(name);
    if (at >= 0) glUniform2fARB(at, x, y);
}

void GLSLProgram::setUniform3f(const std::string& name, float x, float y, float z) {
    const int at = uniformLocation(name);
    if (at >= 0) glUniform3fARB(at, x, y, z);
}

void GLSLProgram::setUniform4f(const std::string& name, float x, float y, float z, float w) {
    const int at = uniformLocation(name);
    if (at >= 0) glUniform4fARB(at, x, y, z, w);
}

int GLSLProgram::getSamplerUnit(const std::string& sampler) const {
    // The search goes in order and the first entry with the name wins; samplers_ is filled only by
    // a build whose link succeeded.
    if (!shadersAvailable()) return -1;
    for (const auto& entry : samplers_)
        if (entry.first == sampler) return entry.second;
    return -1;
}

} // namespace Rend
