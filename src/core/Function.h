#pragma once
// A function of time that modulates a variable, combined with the variable's
// value by its mode: 0 adds, 1 subtracts, 2 multiplies, any other leaves the
// value as it is.

#include <cstdint>

#include "core/Streamable.h"

namespace Core {

class Function : public Streamable {
public:
    enum Mode : int32_t { kAdd = 0, kSubtract = 1, kMultiply = 2 };

    int32_t getMode() const { return mode_; }
    void setMode(int32_t mode) { mode_ = mode; }

    // r combined with f by the mode.
    float combine(float r, float f) const;

    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    virtual float evaluate(float time) = 0;

private:
    int32_t mode_ = kAdd;
};

} // namespace Core
