#pragma once
// The persistent-object base: an object that writes its own stream form and
// reads it back in the same layout.

#include <istream>
#include <ostream>

#include "core/Countable.h"

namespace Core {

class Streamable : public virtual Countable {
public:
    virtual void read(std::istream& is) = 0;
    virtual void write(std::ostream& os) = 0;
};

} // namespace Core
