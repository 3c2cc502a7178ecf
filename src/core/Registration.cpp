#include "core/Registration.h"

#include "core/CreatorRegistry.h"
#include "core/Property.h"
#include "core/Resource.h"

namespace Core {

void registerCreators() {
    registerClass<FloatProperty>("FloatProperty");
    registerClass<IntegerProperty>("IntegerProperty");
    registerClass<StringProperty>("StringProperty");
    registerClass<Resource>("Resource");
}

} // namespace Core
