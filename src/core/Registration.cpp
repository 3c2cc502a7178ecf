/*
 * Pairs each core property, resource and variable class with a string matching its own class name
 * through registerClass. The Math namespace registers its classes in a function of the same name.
 */
#include "core/Registration.h"

#include "core/CreatorRegistry.h"
#include "core/Property.h"
#include "core/Resource.h"
#include "core/Variable.h"

namespace Core {

void registerCreators() {
    registerClass<FloatProperty>("FloatProperty");
    registerClass<IntegerProperty>("IntegerProperty");
    registerClass<StringProperty>("StringProperty");
    registerClass<Resource>("Resource");
    registerClass<StringVariable>("StringVariable");
    registerClass<IntegerVariable>("IntegerVariable");
    registerClass<FloatVariable>("FloatVariable");
    registerClass<Vector2Variable>("Vector2Variable");
    registerClass<Vector3Variable>("Vector3Variable");
    registerClass<Vector4Variable>("Vector4Variable");
    registerClass<VariableMap>("VariableMap");
}

} // namespace Core
