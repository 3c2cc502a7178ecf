#pragma once
// A node's span [start, end] in seconds of music time, both ends inclusive.

#include <istream>
#include <ostream>

#include "core/Stream.h"

namespace EFX {

class TimeInterval {
public:
    TimeInterval() = default;
    TimeInterval(float start, float end) : start_(start), end_(end) {}

    float getStart() const { return start_; }
    float getEnd() const { return end_; }
    void set(float start, float end) {
        start_ = start;
        end_ = end;
    }
    // False for an unordered comparison (a NaN time).
    bool contains(float t) const { return start_ <= t && t <= end_; }

    void read(std::istream& is) {
        Core::readFloat(is, start_);
        Core::readFloat(is, end_);
    }
    void write(std::ostream& os) const {
        Core::writeFloat(os, start_);
        Core::writeFloat(os, end_);
    }

private:
    float start_ = 0.0f;
    float end_ = 0.0f;
};

} // namespace EFX
