#include "scene_content.h"

#include "core/Envelope.h"
#include "core/MathRegistration.h"
#include "core/Variable.h"
#include "deform_content.h"
#include "ik_content.h"
#include "lwo_content.h"
#include "mesh_content.h"
#include "mesh_edit_content.h"
#include "particle_content.h"
#include "render/Shader.h"
#include "scene/Camera.h"
#include "scene/Controller.h"
#include "scene/Light.h"
#include "scene/Registration.h"

namespace mkdemo {

using Core::Ref;

Ref<Math::Vector3Envelope> linearEnvelope3(const float* times, const Math::Vector3* values, int count) {
    Ref<Math::Vector3Envelope> env(new Math::Vector3Envelope);
    for (int i = 0; i < count; ++i) {
        env->getComponent(0)->insertKey(Math::createLinearKey(values[i].x, times[i]));
        env->getComponent(1)->insertKey(Math::createLinearKey(values[i].y, times[i]));
        env->getComponent(2)->insertKey(Math::createLinearKey(values[i].z, times[i]));
    }
    return env;
}

namespace {

template <class T>
Ref<T> named(const std::string& name) {
    Ref<T> n(new T);
    n->setName(name);
    return n;
}

void animate(SG::Controller& c, const char* variable, const Ref<Math::Vector3Envelope>& env) {
    Ref<Core::Vector3Variable> v = Core::dynamicRef<Core::Vector3Variable>(c.find(variable));
    if (v) v->setEnvelope(env);
}

} // namespace

Ref<SG::Scene> buildMainScene() {
    Ref<SG::Group> root = named<SG::Group>("root");

    // The perspective camera flies in and turns, and zooms out.
    Ref<SG::PerspectiveCamera> camera = named<SG::PerspectiveCamera>("camera");
    camera->setPosition({0, 2, 12});
    {
        Ref<SG::TransformController> move(new SG::TransformController);
        const float t[] = {0, 6, 12};
        const Math::Vector3 pos[] = {{0, 2, 14}, {4, 3, 9}, {0, 1, 7}};
        const Math::Vector3 rot[] = {{0, 0, 0}, {-0.3f, -0.1f, 0}, {0, 0, 0}};
        animate(*move, "Position", linearEnvelope3(t, pos, 3));
        animate(*move, "Rotation", linearEnvelope3(t, rot, 3));
        camera->addController(move);
        Ref<SG::FieldOfViewController> zoom(new SG::FieldOfViewController);
        Ref<Core::FloatVariable> fov = Core::dynamicRef<Core::FloatVariable>(zoom->find("Field Of View"));
        Ref<Math::Envelope> env(new Math::Envelope);
        env->insertKey(Math::createLinearKey(40, 0));
        env->insertKey(Math::createLinearKey(70, 12));
        fov->setEnvelope(env);
        camera->addController(zoom);
    }
    root->addChild(camera);

    Ref<SG::OrthographicCamera> ortho = named<SG::OrthographicCamera>("ortho");
    ortho->setSize(32, 24, 64);
    ortho->setPosition({0, 0, 10});
    root->addChild(ortho);

    // The draw pass hands the lights it collects to the renderer's slots in
    // the order of their depth keys (position . camera position). The lights
    // keep one order, so that each keeps its slot from frame to frame: the
    // sun (its position is no part of its lighting) far behind the scene
    // first, then the spot, then the flare (drawn late); the projector,
    // never in view, takes no slot.
    Ref<SG::DirectionalLight> sun = named<SG::DirectionalLight>("sun");
    sun->setPosition({0, 0, -1000});
    sun->setRotation({0.5f, -0.7f, 0});
    sun->setDiffuse({1, 0.9f, 0.8f, 1});
    root->addChild(sun);

    Ref<SG::ProjectiveLight> projector = named<SG::ProjectiveLight>("projector");
    projector->setPosition({0, 8, 1000});
    root->addChild(projector);

    // Lights that circle the centre together.
    Ref<SG::Group> lights = named<SG::Group>("moving lights");
    {
        Ref<SG::TransformController> spin(new SG::TransformController);
        const float t[] = {0, 20};
        const Math::Vector3 rot[] = {{0, 0, 0}, {6.2831853f, 0, 0}};
        animate(*spin, "Rotation", linearEnvelope3(t, rot, 2));
        lights->addController(spin);
    }
    Ref<SG::SpotLight> spot = named<SG::SpotLight>("spot");
    spot->setPosition({4, 3, 0});
    spot->setCutoff(30);
    spot->setExponent(8);
    // No linear term: its bounds then reach everywhere, so the spot is
    // collected all the way round and lights the models without a jump;
    // the quadratic term dims it with distance (by a sixth at 4 units).
    spot->setAttenuation(1, 0, 0.0125f);
    spot->setDiffuse({0.3f, 0.5f, 1, 1});
    lights->addChild(spot);
    Ref<SG::PointLight> flare = named<SG::PointLight>("flare");
    flare->setPosition({-4, 1, 0});
    flare->setLit(false);
    flare->setRange(2);
    flare->setDiffuse({1, 0.6f, 0.2f, 1});
    flare->setShader(Rend::ShaderRegistry::instance().find("sample.additive"));
    lights->addChild(flare);
    root->addChild(lights);

    // A switch never has an active child in a stored scene: what is under
    // it is animated but never drawn.
    Ref<SG::Switch> sw = named<SG::Switch>("switch");
    sw->addChild(named<SG::Group>("hidden"));
    root->addChild(sw);

    addMeshNodes(*root);
    addMeshEditNodes(*root);
    addLWONodes(*root);
    addParticleNodes(*root);
    addDeformedNodes(*root);
    addIKNodes(*root);

    Ref<SG::Scene> scene(new SG::Scene);
    scene->setName("main");
    scene->setRoot(root);
    scene->addTrackEntry(camera, 0);
    scene->addTrackEntry(ortho, kOrthoStart);
    return scene;
}

Ref<EFX::SceneEffect> mainSceneEffect(float start, float end) {
    Ref<EFX::SceneEffect> e(new EFX::SceneEffect);
    e->setName("Scene main");
    e->setInterval(EFX::TimeInterval(start, end));
    Core::dynamicRef<Core::StringVariable>(e->Core::VariableMap::find("Scene"))->setValue("main");
    Core::dynamicRef<Core::FloatVariable>(e->Core::VariableMap::find("Time Offset"))->setValue(1.0f);
    e->init();
    return e;
}

void addSceneContent(Core::KXCFormat& kxc) {
    Math::registerCreators();
    SG::registerCreators();
    SG::SceneRegistry::destroy();
    SG::SceneRegistry::instance().add(buildMainScene());
    kxc.add(Ref<Core::Resource>(new SG::SceneResource));
}

} // namespace mkdemo
