/*
 * Combines a value with the function's output by the mode, and streams that mode as a 32-bit
 * integer.
 */
#include "core/Function.h"

#include "core/Stream.h"

namespace Core {

float Function::combine(float r, float f) const {
    switch (mode_) {
    case kAdd: return r + f;
    case kSubtract: return r - f;
    case kMultiply: return r * f;
    default: return r;
    }
}

void Function::read(std::istream& is) { readI32(is, mode_); }

void Function::write(std::ostream& os) { writeI32(os, mode_); }

} // namespace Core
