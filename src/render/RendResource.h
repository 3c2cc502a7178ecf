#pragma once
// The renderer resource "renderer.rend": after the plain resource part, the
// magic "REND", version 16, flags 0, then the texture registry's stream and
// the shader registry's stream. Reading it fills both registries.

#include "core/Resource.h"

namespace Rend {

class RendResource : public Core::Resource {
public:
    static constexpr int32_t kKey = 100;
    static constexpr uint8_t kVersion = 16;

    // Named "renderer.rend", load-order key 100.
    RendResource();

    // Throws "unable to read rend resource" (magic), "unsupported rend
    // resource version" and "unsupported rend resource flags", in that order
    // (a missing byte counts as a wrong one); a stream that ends before either
    // list also gives "unable to read rend resource".
    void read(std::istream& is) override;
    void write(std::ostream& os) override;
};

// Byte-aligned pixel rows for uploads: GL_UNPACK_ALIGNMENT 1 on the current context.
void setUnpackAlignment();

} // namespace Rend
