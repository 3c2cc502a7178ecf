/*
 * Reads and writes 3- and 4-component vectors in the byte encoding as one float field per
 * component, through Core's float stream helpers. Each reader takes the fields in the order its
 * writer puts them, so a written vector reads back through its pair.
 */
#pragma once
// Vectors in the byte encoding: their components in order, as floats.

#include "core/Math.h"
#include "core/Stream.h"

namespace SG {

inline void readVector3(std::istream& is, Math::Vector3& v) {
    // Fields go x, y, z, the same order writeVector3 writes them.
    Core::readFloat(is, v.x);
    Core::readFloat(is, v.y);
    Core::readFloat(is, v.z);
}

inline void writeVector3(std::ostream& os, const Math::Vector3& v) {
    Core::writeFloat(os, v.x);
    Core::writeFloat(os, v.y);
    Core::writeFloat(os, v.z);
}

inline void readVector4(std::istream& is, Math::Vector4& v) {
    // Like readVector3 with w last, matching writeVector4.
    Core::readFloat(is, v.x);
    Core::readFloat(is, v.y);
    Core::readFloat(is, v.z);
    Core::readFloat(is, v.w);
}

inline void writeVector4(std::ostream& os, const Math::Vector4& v) {
    Core::writeFloat(os, v.x);
    Core::writeFloat(os, v.y);
    Core::writeFloat(os, v.z);
    Core::writeFloat(os, v.w);
}

} // namespace SG
