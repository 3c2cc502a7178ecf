/*
 * Registers a factory for each scene-graph node class with the core creator registry. Each creator
 * is an empty subclass of Core::CreatorOf for one class. registerCreators makes one instance of
 * each through the local add helper and records it under the class's typeid and a name string.
 * Each creator class declared here is registered exactly once, under a name equal to its class
 * name.
 */
#include "scene/Registration.h"

#include "core/CreatorRegistry.h"
#include "scene/Camera.h"
#include "scene/Controller.h"
#include "scene/Deformers.h"
#include "scene/IK.h"
#include "scene/Light.h"
#include "scene/Mesh.h"
#include "scene/MeshEditControllers.h"
#include "scene/MeshResource.h"
#include "scene/Model.h"
#include "scene/Node.h"
#include "scene/ParticleEmitters.h"
#include "scene/ParticleOperators.h"
#include "scene/Particles.h"
#include "scene/Scene.h"

namespace SG {

// The factory classes of the scene graph.
class ArrayCreator : public Core::CreatorOf<Array> {};
// These creators add no members, so each behaves exactly as Core::CreatorOf of its class.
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
class IKControllerCreator : public Core::CreatorOf<IKController> {};
class IKGoalCreator : public Core::CreatorOf<IKGoal> {};
class IKJointCreator : public Core::CreatorOf<IKJoint> {};
class BendControllerCreator : public Core::CreatorOf<BendController> {};
class Pole1DControllerCreator : public Core::CreatorOf<Pole1DController> {};
class Pole2DControllerCreator : public Core::CreatorOf<Pole2DController> {};
class Taper1DControllerCreator : public Core::CreatorOf<Taper1DController> {};
class Taper2DControllerCreator : public Core::CreatorOf<Taper2DController> {};
class TwistControllerCreator : public Core::CreatorOf<TwistController> {};
class SinWaveControllerCreator : public Core::CreatorOf<SinWaveController> {};
class VortexControllerCreator : public Core::CreatorOf<VortexController> {};
class SinNormalControllerCreator : public Core::CreatorOf<SinNormalController> {};
class WaveControllerCreator : public Core::CreatorOf<WaveController> {};
class PerlinControllerCreator : public Core::CreatorOf<PerlinController> {};
class MeltControllerCreator : public Core::CreatorOf<MeltController> {};
class BevelControllerCreator : public Core::CreatorOf<BevelController> {};
class ExtrudeControllerCreator : public Core::CreatorOf<ExtrudeController> {};
class VectorSlimeControllerCreator : public Core::CreatorOf<VectorSlimeController> {};
class LazyPointsControllerCreator : public Core::CreatorOf<LazyPointsController> {};
class FieldOfViewControllerCreator : public Core::CreatorOf<FieldOfViewController> {};
class TransformControllerCreator : public Core::CreatorOf<TransformController> {};
class SceneCreator : public Core::CreatorOf<Scene> {};
class SceneResourceCreator : public Core::CreatorOf<SceneResource> {};
// The particle classes: the system node, the five operator kinds and the seven emitter kinds.
class ParticlesCreator : public Core::CreatorOf<Particles> {};
class RadialForceCreator : public Core::CreatorOf<RadialForce> {};
class ReflectionPlaneCreator : public Core::CreatorOf<ReflectionPlane> {};
class ReflectionSphereCreator : public Core::CreatorOf<ReflectionSphere> {};
class ForceCreator : public Core::CreatorOf<Force> {};
class ForceToVelocityCreator : public Core::CreatorOf<ForceToVelocity> {};
class BubbleEmitterCreator : public Core::CreatorOf<BubbleEmitter> {};
class FireEmitterCreator : public Core::CreatorOf<FireEmitter> {};
class NewtonEmitterCreator : public Core::CreatorOf<NewtonEmitter> {};
class RainEmitterCreator : public Core::CreatorOf<RainEmitter> {};
class SmokeEmitterCreator : public Core::CreatorOf<SmokeEmitter> {};
class SphereEmitterCreator : public Core::CreatorOf<SphereEmitter> {};
class BrownianEmitterCreator : public Core::CreatorOf<BrownianEmitter> {};

namespace {
// T gives the registry key and C the creator. Nothing checks that C makes a T, so each call site
// must pair them by hand.
template <class T, class C>
void add(const char* name) {
    // Each call builds one creator object and hands it to the registry inside a Core::Ref.
    Core::CreatorRegistry::instance().registerCreator(typeid(T), name, Core::Ref<Core::Creator>(new C()));
}
} // namespace

// One row per class, in this order; kinds join the table in place as they
// are built (the comments mark where).
void registerCreators() {
    // Each row names a class, its own creator and a name string equal to the class name. A new
    // class needs a creator class above and a row here that follows the same pattern.
    add<Array, ArrayCreator>("Array");
    add<Billboard, BillboardCreator>("Billboard");
    add<PerspectiveCamera, PerspectiveCameraCreator>("PerspectiveCamera");
    add<OrthographicCamera, OrthographicCameraCreator>("OrthographicCamera");
    // Particles is registered among the cameras and before Mesh, apart from its operators and
    // emitters further down.
    add<Particles, ParticlesCreator>("Particles");
    add<Mesh, MeshCreator>("Mesh");
    add<Model, ModelCreator>("Model");
    add<DirectionalLight, DirectionalLightCreator>("DirectionalLight");
    add<SpotLight, SpotLightCreator>("SpotLight");
    add<PointLight, PointLightCreator>("PointLight");
    add<ProjectiveLight, ProjectiveLightCreator>("ProjectiveLight");
    add<Switch, SwitchCreator>("Switch");
    add<Group, GroupCreator>("Group");
    add<IKController, IKControllerCreator>("IKController");
    add<IKGoal, IKGoalCreator>("IKGoal");
    add<IKJoint, IKJointCreator>("IKJoint");
    add<BendController, BendControllerCreator>("BendController");
    add<BevelController, BevelControllerCreator>("BevelController");
    add<ExtrudeController, ExtrudeControllerCreator>("ExtrudeController");
    add<Pole1DController, Pole1DControllerCreator>("Pole1DController");
    add<Pole2DController, Pole2DControllerCreator>("Pole2DController");
    add<Taper1DController, Taper1DControllerCreator>("Taper1DController");
    add<Taper2DController, Taper2DControllerCreator>("Taper2DController");
    add<TwistController, TwistControllerCreator>("TwistController");
    add<SinWaveController, SinWaveControllerCreator>("SinWaveController");
    add<VortexController, VortexControllerCreator>("VortexController");
    add<SinNormalController, SinNormalControllerCreator>("SinNormalController");
    add<WaveController, WaveControllerCreator>("WaveController");
    add<FieldOfViewController, FieldOfViewControllerCreator>("FieldOfViewController");
    add<TransformController, TransformControllerCreator>("TransformController");
    add<PerlinController, PerlinControllerCreator>("PerlinController");
    add<MeltController, MeltControllerCreator>("MeltController");
    add<VectorSlimeController, VectorSlimeControllerCreator>("VectorSlimeController");
    add<LazyPointsController, LazyPointsControllerCreator>("LazyPointsController");
    add<Scene, SceneCreator>("Scene");
    add<SceneResource, SceneResourceCreator>("SceneResource");
    add<MeshResource, MeshResourceCreator>("MeshResource");
    // The operator rows come first, then the emitter rows, each group in the order its kinds are
    // declared above.
    add<RadialForce, RadialForceCreator>("RadialForce");
    add<ReflectionPlane, ReflectionPlaneCreator>("ReflectionPlane");
    add<ReflectionSphere, ReflectionSphereCreator>("ReflectionSphere");
    add<Force, ForceCreator>("Force");
    add<ForceToVelocity, ForceToVelocityCreator>("ForceToVelocity");
    add<BubbleEmitter, BubbleEmitterCreator>("BubbleEmitter");
    add<FireEmitter, FireEmitterCreator>("FireEmitter");
    add<NewtonEmitter, NewtonEmitterCreator>("NewtonEmitter");
    add<RainEmitter, RainEmitterCreator>("RainEmitter");
    add<SmokeEmitter, SmokeEmitterCreator>("SmokeEmitter");
    add<SphereEmitter, SphereEmitterCreator>("SphereEmitter");
    add<BrownianEmitter, BrownianEmitterCreator>("BrownianEmitter");
}

} // namespace SG
