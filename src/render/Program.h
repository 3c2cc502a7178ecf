#pragma once
// Programs the renderer binds: the program base and its kinds. A GLSL program
// pairs a vertex and a fragment shader, each compiled from source or shared
// with an earlier program, and carries a sampler table that gives each
// sampler uniform a texture unit.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Countable.h"
#include "core/Resource.h"

namespace Rend {

class Renderer;

// Whether GLSL programs can be made and used: GL_ARB_shader_objects,
// GL_ARB_vertex_shader and GL_ARB_fragment_shader are all there.
bool glslAvailable();

// A resource's bytes as text, every byte kept.
std::string resourceText(const Core::Resource& resource);

// An active uniform of a linked program object, as the driver lists it: an
// array's name ends in "[0]" and its size is the number of elements.
struct ActiveUniform {
    std::string name;
    int32_t size = 0;
    uint32_t type = 0;
};
// The active uniforms of the program object, in the driver's order.
std::vector<ActiveUniform> activeUniforms(uint32_t program);

class Program : public Core::Countable {
public:
    ~Program() override = default;
    virtual void bind() = 0;
    virtual void unbind() = 0;
    virtual void build() = 0;
    virtual void deleteObjects() = 0;
    // The base only drops the reference.
    virtual void load(Core::Ref<Core::Resource> resource) { resource.reset(); }

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    uint32_t getHandle() const { return handle_; }

protected:
    std::string name_;
    uint32_t handle_ = 0;
};

// Assembly-level program kinds: the renderer tells them apart by type.
class VertexProgram : public Program {};
class FragmentProgram : public Program {};

// Every operation that touches OpenGL needs GL_ARB_shader_objects,
// GL_ARB_vertex_shader and GL_ARB_fragment_shader (the uniform setters and
// the sampler look-up only the last two); without them it does nothing.
class GLSLProgram : public Program {
public:
    GLSLProgram() = default;
    // Deletes the program object (not the shaders, which other programs may share).
    ~GLSLProgram() override;

    // Builds when no program object exists yet, then makes it the one in use.
    void bind() override;
    void unbind() override;
    // Compiles the shaders it does not share, links, and gives the sampler
    // uniforms units 0, 1, 2... in the driver's order of active uniforms.
    // A failed link throws one line, "GLSL LOG: " with the program's name
    // and the first error of the shaders' and program's logs, and writes the
    // whole logs to standard error; the program object stays, so a later bind
    // does not build again.
    void build() override;
    void deleteObjects() override;
    // Parses the resource's bytes as program text (GLSLText.h) and builds.
    void load(Core::Ref<Core::Resource> resource) override;
    // The same from the text itself. Named parts are looked up in the GLSL
    // list of `renderer` (the current renderer when null); a name that is not
    // there throws "Malformed GLSL shader.\nVertex Shader program NAME not
    // found." (Fragment likewise); this and the text's own errors name this
    // program when it has a name (programLabel). A text with an empty part
    // sets nothing, builds nothing and leaves the program inert: bind and
    // unbind do nothing.
    void loadText(const std::string& text, Renderer* renderer = nullptr);

    // Sources of shaders that are compiled here; a shared shader's source stays empty.
    void setSources(const std::string& vertex, const std::string& fragment);
    const std::string& getVertexSource() const { return vertexSource_; }
    const std::string& getFragmentSource() const { return fragmentSource_; }
    uint32_t getVertexShader() const { return vertexShader_; }
    uint32_t getFragmentShader() const { return fragmentShader_; }
    bool isInert() const { return inert_; }

    // On the program in use. Locations are looked up once per name and kept
    // until the program object changes (a new link or deleteObjects).
    void setUniform1f(const std::string& name, float x);
    void setUniform2f(const std::string& name, float x, float y);
    void setUniform3f(const std::string& name, float x, float y, float z);
    void setUniform4f(const std::string& name, float x, float y, float z, float w);

    // Unit of the first sampler entry with that name; -1 when there is none
    // or when the vertex- or fragment-shader extension is missing.
    int getSamplerUnit(const std::string& sampler) const;
    const std::vector<std::pair<std::string, int32_t>>& getSamplers() const { return samplers_; }

protected:
    uint32_t vertexShader_ = 0, fragmentShader_ = 0;
    std::string vertexSource_, fragmentSource_;
    std::vector<std::pair<std::string, int32_t>> samplers_;
    bool inert_ = false;

private:
    // The uniform's location, or -1 when the setters are to do nothing.
    int uniformLocation(const std::string& name);

    // Locations found on the program object `locationsOf_`, by name.
    std::vector<std::pair<std::string, int32_t>> locations_;
    uint32_t locationsOf_ = 0;
};

} // namespace Rend
