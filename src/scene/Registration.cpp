#include "scene/Registration.h"

#include "core/CreatorRegistry.h"
#include "scene/Controller.h"
#include "scene/Node.h"

namespace SG {

// The factory classes of the scene graph.
class SwitchCreator : public Core::CreatorOf<Switch> {};
class GroupCreator : public Core::CreatorOf<Group> {};
class TransformControllerCreator : public Core::CreatorOf<TransformController> {};

namespace {
template <class T, class C>
void add(const char* name) {
    Core::CreatorRegistry::instance().registerCreator(typeid(T), name, Core::Ref<Core::Creator>(new C()));
}
} // namespace

// One row per class, in this order; kinds join the table in place as they
// are built.
void registerCreators() {
    add<Switch, SwitchCreator>("Switch");
    add<Group, GroupCreator>("Group");
    add<TransformController, TransformControllerCreator>("TransformController");
}

} // namespace SG
