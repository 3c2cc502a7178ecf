// Writes seed libraries for the scene library fuzz target with the project's
// own writers: the sample's scene library and a small library of every class
// (with a model of the cube and an inverse-kinematics chain).
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "render/Registration.h"
#include "scene/Camera.h"
#include "scene/Controller.h"
#include "scene/Deformers.h"
#include "scene/IK.h"
#include "scene/Light.h"
#include "scene/MeshEditControllers.h"
#include "scene/Model.h"
#include "scene/ParticleEmitters.h"
#include "scene/ParticleOperators.h"
#include "scene/Particles.h"
#include "scene/Registration.h"
#include "scene/Scene.h"
#include "scene_content.h"
#include "seed_meshes.h"

namespace {

using Core::Ref;

// Writes a newly made SceneResource, so the file's contents come from what main() put into the
// scene registry before the call; the bytes are built in memory first and then copied to the file
// in binary mode, which keeps line endings unchanged.
bool writeLibrary(const std::string& path) {
    std::ostringstream os;
    Ref<SG::SceneResource> res(new SG::SceneResource);
    res->write(os);
    std::ofstream f(path, std::ios::binary);
    f << os.str();
    // False when the file could not be opened or the copy failed; main() folds this into its exit
    // code.
    return static_cast<bool>(f);
}

// A model with the face-editing kinds (records stored) and the lagging kinds
// under a transform controller.
Ref<SG::Model> meshEditors() {
    Ref<SG::Model> m(new SG::Model);
    m->setName("edited");
    // Both keys take equal arguments, so the envelope runs linearly from 0 to 1 whichever argument
    // is time; every record below shares it.
    Ref<Math::Envelope> e(new Math::Envelope);
    e->insertKey(Math::createLinearKey(0, 0));
    e->insertKey(Math::createLinearKey(1, 1));
    Ref<SG::ExtrudeController> ex(new SG::ExtrudeController);
    ex->storeExtrude(0, e, {0, 0, 1});
    // A second extrude with the same first argument 0 and another direction, so more than one
    // record is stored for it.
    ex->storeExtrude(0, e, {1, 0, 0});
    Ref<SG::BevelController> bevel(new SG::BevelController);
    // The same envelope fills both envelope arguments of the bevel record.
    bevel->storeBevel(1, e, e, {1, 1, 1});
    m->addController(Ref<SG::Controller>(new SG::TransformController));
    m->addController(ex);
    m->addController(bevel);
    m->addController(Ref<SG::Controller>(new SG::VectorSlimeController));
    m->addController(Ref<SG::Controller>(new SG::LazyPointsController));
    return m;
}

// A model carrying one of each deforming kind (its mesh the torus when the
// mesh registry holds it).
void addDeformers(SG::Node& root) {
    Ref<SG::Model> model(new SG::Model);
    model->setName("deformed");
    // main() files a cube under every name in kMeshNames before it builds the scenes, this one
    // included, so the lookup finds that cube.
    model->setMesh(SG::MeshRegistry::instance().find("torus.kelm3d"));
    const Ref<SG::Controller> deformers[] = {
        Ref<SG::Controller>(new SG::BendController),      Ref<SG::Controller>(new SG::Pole1DController),
        Ref<SG::Controller>(new SG::Pole2DController),    Ref<SG::Controller>(new SG::Taper1DController),
        Ref<SG::Controller>(new SG::Taper2DController),   Ref<SG::Controller>(new SG::TwistController),
        Ref<SG::Controller>(new SG::SinWaveController),   Ref<SG::Controller>(new SG::VortexController),
        Ref<SG::Controller>(new SG::WaveController),      Ref<SG::Controller>(new SG::SinNormalController),
        Ref<SG::Controller>(new SG::PerlinController),    Ref<SG::Controller>(new SG::MeltController)};
    // Added in the array's order, one controller of each of the twelve kinds.
    for (const Ref<SG::Controller>& c : deformers) model->addController(c);
    root.addChild(model);
}

// A two-link chain on a translation joint and a rotation joint whose tip
// follows a target, with a goal that names a missing node.
void addIKChain(SG::Group& root) {
    Ref<SG::Group> target(new SG::Group);
    target->setName("ik target");
    target->setPosition({1, 1.5f, 0.5f});
    root.addChild(target);
    Ref<SG::IKController> solver(new SG::IKController);
    solver->setName("ik solver");
    // Each link goes under the one before it: link 0 under root, link 1 under link 0, so with no
    // joint motion the tip sits at (0, 2, 0) in root space against the target at (1, 1.5, 0.5).
    SG::Node* parent = &root;
    Ref<SG::Node> tip;
    for (int i = 0; i < 2; ++i) {
        Ref<SG::Group> link(new SG::Group);
        link->setName("ik link " + std::to_string(i));
        link->setPosition({0, 1, 0});
        Ref<SG::IKJoint> joint(new SG::IKJoint);
        joint->setName("ik joint " + std::to_string(i));
        // The first joint works on translation and the second on rotation, each with all three
        // axes enabled within -1 to 1.
        SG::IKJoint::Axes& a = i == 0 ? joint->translation() : joint->rotation();
        for (int k = 0; k < 3; ++k) {
            a.enabled[k] = 1;
            a.minimum[k] = -1;
            a.maximum[k] = 1;
            // Damping 0.5, 1.5 and 2.5 for axes 0, 1 and 2.
            a.damping[k] = 0.5f + k;
        }
        link->addChild(joint);
        parent->addChild(link);
        solver->addJoint(joint);
        parent = link.get();
        // After the loop the tip is link 1, the end of the chain both goals drive.
        tip = link;
    }
    Ref<SG::IKGoal> goal(new SG::IKGoal);
    goal->setName("ik goal");
    goal->setTarget(target);
    goal->setEffector(tip);
    goal->setWeight(1);
    root.addChild(goal);
    solver->addGoal(goal);
    // This goal gets an effector and a weight of 0.5, but setTarget() is never called on it.
    Ref<SG::IKGoal> loose(new SG::IKGoal);
    loose->setName("ik loose goal");
    loose->setEffector(tip);
    loose->setWeight(0.5f);
    root.addChild(loose);
    solver->addGoal(loose);
    root.addChild(solver);
}

Ref<SG::Scene> everyClass() {
    Ref<SG::Group> root(new SG::Group);
    root->setName("root");
    Ref<SG::PerspectiveCamera> cam(new SG::PerspectiveCamera);
    cam->setName("cam");
    cam->addController(Ref<SG::Controller>(new SG::TransformController));
    cam->addController(Ref<SG::Controller>(new SG::FieldOfViewController));
    root->addChild(cam);
    // The switch holds the orthographic camera and the four light kinds, none of them named.
    Ref<SG::Switch> sw(new SG::Switch);
    sw->addChild(Ref<SG::Node>(new SG::OrthographicCamera));
    sw->addChild(Ref<SG::Node>(new SG::DirectionalLight));
    sw->addChild(Ref<SG::Node>(new SG::SpotLight));
    sw->addChild(Ref<SG::Node>(new SG::PointLight));
    sw->addChild(Ref<SG::Node>(new SG::ProjectiveLight));
    root->addChild(sw);
    root->addChild(meshEditors());
    // A particle system naming every emitter and operator kind.
    Ref<SG::Particles> particles(new SG::Particles);
    particles->setName("particles");
    root->addChild(particles);
    const Ref<SG::ParticleEmitter> emitters[] = {
        Ref<SG::ParticleEmitter>(new SG::BubbleEmitter), Ref<SG::ParticleEmitter>(new SG::FireEmitter),
        Ref<SG::ParticleEmitter>(new SG::NewtonEmitter), Ref<SG::ParticleEmitter>(new SG::RainEmitter),
        Ref<SG::ParticleEmitter>(new SG::SmokeEmitter),  Ref<SG::ParticleEmitter>(new SG::SphereEmitter),
        Ref<SG::ParticleEmitter>(new SG::BrownianEmitter)};
    // One counter runs over both loops, so the emitters are named 0 to 6 and the operators 7 to
    // 11, with no name repeated.
    int i = 0;
    for (const Ref<SG::ParticleEmitter>& e : emitters) {
        e->setName("emitter " + std::to_string(i++));
        e->props().rate = 30;
        // Each emitter is both a node under root and listed by the particle system; each operator
        // below is handled the same way.
        root->addChild(e);
        particles->addEmitter(e);
    }
    const Ref<SG::ParticleOperator> operators[] = {
        Ref<SG::ParticleOperator>(new SG::RadialForce), Ref<SG::ParticleOperator>(new SG::ReflectionPlane),
        Ref<SG::ParticleOperator>(new SG::ReflectionSphere), Ref<SG::ParticleOperator>(new SG::Force),
        Ref<SG::ParticleOperator>(new SG::ForceToVelocity)};
    for (const Ref<SG::ParticleOperator>& o : operators) {
        o->setName("operator " + std::to_string(i++));
        root->addChild(o);
        particles->addOperator(o);
    }
    addDeformers(*root);
    // A model of the cube the fuzz target files under its name.
    Ref<SG::Model> model(new SG::Model);
    model->setName("cube model");
    model->setMesh(SG::MeshRegistry::instance().find(seeds::kCubeName));
    root->addChild(model);
    addIKChain(*root);
    Ref<SG::Scene> s(new SG::Scene);
    s->setName("all");
    s->setRoot(root);
    s->addTrackEntry(cam, 0);
    return s;
}

} // namespace

// Exits 2 on a wrong argument count, 1 if any library failed to write, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_scene_seeds DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    Core::registerCreators();
    Math::registerCreators();
    SG::registerCreators();
    Rend::registerCreators();
    // The models of both libraries name their meshes.
    for (const char* name : seeds::kMeshNames) SG::MeshRegistry::instance().add(seeds::makeCube(name));
    // ok &= keeps calling writeLibrary after a failure, so every file is attempted.
    bool ok = true;
    SG::SceneRegistry::instance().add(mkdemo::buildMainScene());
    ok &= writeLibrary(dir + "/sample.sg");
    // Emptying the registry leaves the next library with only what is added after this.
    SG::SceneRegistry::destroy();
    SG::SceneRegistry::instance().add(everyClass());
    ok &= writeLibrary(dir + "/every_class.sg");
    // A second everyClass() scene joins the first, so two_scenes.sg holds two scenes both named
    // "all".
    SG::SceneRegistry::instance().add(everyClass());
    ok &= writeLibrary(dir + "/two_scenes.sg");
    SG::SceneRegistry::destroy();
    // The registry is empty here, so this library holds no scenes.
    ok &= writeLibrary(dir + "/empty.sg");
    return ok ? 0 : 1;
}
