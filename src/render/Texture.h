#pragma once
// The texture base: a persistent, named OpenGL texture object made lazily on
// its first bind. The texture kinds derive from it.

#include <cstdint>
#include <functional>
#include <string>

#include "core/Countable.h"
#include "core/Streamable.h"

namespace Rend {

class Texture : public virtual Core::Streamable {
public:
    // The base streams the filter code alone.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    virtual bool hasName(const std::string& name) = 0;
    virtual void bind() = 0;
    virtual void unbind() = 0;
    virtual void createTexture() = 0;
    virtual void deleteTexture() = 0;
    virtual std::string getName() = 0;

    uint32_t getTextureName() const { return glName_; }
    int32_t getTarget() const { return target_; }
    int32_t getFilter() const { return filter_; }
    void setFilter(int32_t code) { filter_ = code; }

protected:
    uint32_t glName_ = 0;
    int32_t target_ = 0x0DE1; // GL_TEXTURE_2D
    int32_t filter_ = 1;
};

// How texture states find the texture they name while they are read. The
// texture registry installs its find here; until one is installed no name
// resolves.
using TextureFinder = std::function<Core::Ref<Texture>(const std::string&)>;
void setTextureFinder(TextureFinder finder);
Core::Ref<Texture> findTexture(const std::string& name);

} // namespace Rend
