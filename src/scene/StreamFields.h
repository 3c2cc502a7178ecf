#pragma once
// Runs of float fields in the scene graph's stream forms: each read stores
// only a float that arrived whole, so a short stream leaves the rest as they
// were.

#include <istream>
#include <ostream>

#include "core/Math.h"
#include "core/Stream.h"

namespace SG {

template <class... F>
void readFloats(std::istream& is, F&... fields) {
    (Core::readFloat(is, fields), ...);
}

template <class... F>
void writeFloats(std::ostream& os, const F&... fields) {
    (Core::writeFloat(os, fields), ...);
}

inline void readVector3(std::istream& is, Math::Vector3& v) { readFloats(is, v.x, v.y, v.z); }
inline void writeVector3(std::ostream& os, const Math::Vector3& v) { writeFloats(os, v.x, v.y, v.z); }
inline void readVector4(std::istream& is, Math::Vector4& v) { readFloats(is, v.x, v.y, v.z, v.w); }
inline void writeVector4(std::ostream& os, const Math::Vector4& v) { writeFloats(os, v.x, v.y, v.z, v.w); }

} // namespace SG
