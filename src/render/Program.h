#pragma once
// Programs the renderer binds: the program base and its kinds. GLSL programs
// carry a sampler table that gives each sampler uniform a texture unit.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Countable.h"
#include "core/Resource.h"

namespace Rend {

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

class GLSLProgram : public Program {
public:
    // Unit of the first sampler entry with that name; -1 when there is none
    // or when the vertex- or fragment-shader extension is missing.
    int getSamplerUnit(const std::string& sampler) const;

protected:
    std::vector<std::pair<std::string, int32_t>> samplers_;
};

} // namespace Rend
