#include "scene/Registration.h"

#include "core/CreatorRegistry.h"
#include "scene/Camera.h"
#include "scene/Controller.h"
#include "scene/Light.h"
#include "scene/Mesh.h"
#include "scene/MeshResource.h"
#include "scene/Model.h"
#include "scene/Node.h"
#include "scene/Scene.h"

namespace SG {

// The factory classes of the scene graph.
class ArrayCreator : public Core::CreatorOf<Array> {};
class BillboardCreator : public Core::CreatorOf<Billboard> {};
class MeshCreator : public Core::CreatorOf<Mesh> {};
class ModelCreator : public Core::CreatorOf<Model> {};
class MeshResourceCreator : public Core::CreatorOf<MeshResource> {};
class PerspectiveCameraCreator : public Core::CreatorOf<PerspectiveCamera> {};
class OrthographicCameraCreator : public Core::CreatorOf<OrthographicCamera> {};
class DirectionalLightCreator : public Core::CreatorOf<DirectionalLight> {};
class SpotLightCreator : public Core::CreatorOf<SpotLight> {};
class PointLightCreator : public Core::CreatorOf<PointLight> {};
class ProjectiveLightCreator : public Core::CreatorOf<ProjectiveLight> {};
class SwitchCreator : public Core::CreatorOf<Switch> {};
class GroupCreator : public Core::CreatorOf<Group> {};
class FieldOfViewControllerCreator : public Core::CreatorOf<FieldOfViewController> {};
class TransformControllerCreator : public Core::CreatorOf<TransformController> {};
class SceneCreator : public Core::CreatorOf<Scene> {};
class SceneResourceCreator : public Core::CreatorOf<SceneResource> {};

namespace {
template <class T, class C>
void add(const char* name) {
    Core::CreatorRegistry::instance().registerCreator(typeid(T), name, Core::Ref<Core::Creator>(new C()));
}
} // namespace

// One row per class, in this order; kinds join the table in place as they
// are built (the comments mark where).
void registerCreators() {
    add<Array, ArrayCreator>("Array");
    add<Billboard, BillboardCreator>("Billboard");
    add<PerspectiveCamera, PerspectiveCameraCreator>("PerspectiveCamera");
    add<OrthographicCamera, OrthographicCameraCreator>("OrthographicCamera");
    // "Particles"
    add<Mesh, MeshCreator>("Mesh");
    add<Model, ModelCreator>("Model");
    add<DirectionalLight, DirectionalLightCreator>("DirectionalLight");
    add<SpotLight, SpotLightCreator>("SpotLight");
    add<PointLight, PointLightCreator>("PointLight");
    add<ProjectiveLight, ProjectiveLightCreator>("ProjectiveLight");
    add<Switch, SwitchCreator>("Switch");
    add<Group, GroupCreator>("Group");
    // "IKController" ... "WaveController"
    add<FieldOfViewController, FieldOfViewControllerCreator>("FieldOfViewController");
    add<TransformController, TransformControllerCreator>("TransformController");
    // "PerlinController" ... "LazyPointsController"
    add<Scene, SceneCreator>("Scene");
    add<SceneResource, SceneResourceCreator>("SceneResource");
    add<MeshResource, MeshResourceCreator>("MeshResource");
    // the particle operators and emitters
}

} // namespace SG
