#pragma once
// Runs of float fields and lists of node names in the scene graph's stream
// forms: each read stores only a field that arrived whole, so a short stream
// leaves the rest as they were.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "core/Countable.h"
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

// A count and that many names. The count only bounds the loop: names are
// appended as they arrive and the first one that fails ends the list.
inline void readNameList(std::istream& is, std::vector<std::string>& names) {
    names.clear();
    uint32_t count = 0;
    if (!Core::readU32(is, count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        std::string s = Core::readString(is);
        if (is.fail()) return;
        names.push_back(std::move(s));
    }
}

// The count, then the name of each node in list order.
template <class T>
void writeNodeNames(std::ostream& os, const std::vector<Core::Ref<T>>& nodes) {
    Core::writeU32(os, static_cast<uint32_t>(nodes.size()));
    for (const Core::Ref<T>& n : nodes) Core::writeString(os, n->getName());
}

} // namespace SG
