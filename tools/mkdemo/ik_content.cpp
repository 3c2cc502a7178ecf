/*
 * Builds an inverse-kinematics rig from scene nodes: a keyed target, a stack of links that each
 * carry a limited joint, a goal tying the top link to the target, and a solver holding the joints
 * and the goal. The links nest, each placed one unit above its parent, so the chain's tip ends
 * three units above the group.
 */
#include "ik_content.h"

#include <string>

#include "core/Variable.h"
#include "scene/Controller.h"
#include "scene/IK.h"
#include "scene/Mesh.h"
#include "scene/Model.h"
#include "scene_content.h"

namespace mkdemo {

using Core::Ref;

namespace {

// A small model of a registered mesh, scaled down, as a child of `parent`.
void marker(SG::Node& parent, const std::string& name, const char* mesh, float scale) {
    Ref<SG::Model> m = placedNode<SG::Model>(name);
    m->setMesh(SG::MeshRegistry::instance().find(mesh));
    m->setScale({scale, scale, scale});
    parent.addChild(m);
}

// Enables one axis (0, 1 or 2) of a joint's translation or rotation, with range [lo, hi] and
// damping 1.
void limit(SG::IKJoint::Axes& a, int axis, float lo, float hi) {
    a.enabled[axis] = 1;
    a.minimum[axis] = lo;
    a.maximum[axis] = hi;
    a.damping[axis] = 1;
}

} // namespace

void addIKNodes(SG::Node& root) {
    Ref<SG::Group> group = placedNode<SG::Group>("ik chain", {0.8f, -1.6f, 4});
    root.addChild(group);

    // The target loops in front of the chain's base.
    Ref<SG::Group> target = placedNode<SG::Group>("ik target", {1, 2.5f, 0});
    {
        Ref<SG::TransformController> fly(new SG::TransformController);
        // Keys fall every 2 seconds, and the last equals the first, so at 8 s the path is back
        // where the target started.
        const float t[] = {0, 2, 4, 6, 8};
        const Math::Vector3 pos[] = {{1, 2.5f, 0}, {-1.2f, 3.2f, 0.5f}, {-0.8f, 1.6f, -0.5f}, {1.4f, 2, 0.4f},
                                     {1, 2.5f, 0}};
        Ref<Core::Vector3Variable> v = Core::dynamicRef<Core::Vector3Variable>(fly->find("Position"));
        if (v) v->setEnvelope(linearEnvelope3(t, pos, 5));
        target->addController(fly);
    }
    marker(*target, "ik target model", "torus.kelm3d", 0.15f);
    group->addChild(target);

    // Three links, each one unit above the last, each on a translation joint.
    Ref<SG::IKController> solver = placedNode<SG::IKController>("ik solver");
    SG::Node* parent = group.get();
    Ref<SG::Group> tip;
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        Ref<SG::Group> link = placedNode<SG::Group>("ik link " + n, {0, 1, 0});
        Ref<SG::IKJoint> joint = placedNode<SG::IKJoint>("ik joint " + n);
        limit(joint->translation(), 0, -0.6f, 0.6f);
        limit(joint->translation(), 1, 0.5f, 1.2f);
        limit(joint->translation(), 2, -0.3f, 0.3f);
        if (i == 1) limit(joint->rotation(), 0, -0.25f, 0.25f);
        link->addChild(joint);
        marker(*link, "ik link model " + n, "crate.msh", 0.25f);
        parent->addChild(link);
        solver->addJoint(joint);
        // The next link hangs under this one, so the offsets add up: links sit 1, 2 and 3 above
        // the group, and the last becomes the goal's effector.
        parent = link.get();
        tip = link;
    }

    Ref<SG::IKGoal> goal = placedNode<SG::IKGoal>("ik goal");
    goal->setTarget(target);
    goal->setEffector(tip);
    goal->setWeight(1);
    group->addChild(goal);
    solver->addGoal(goal);
    group->addChild(solver);
}

} // namespace mkdemo
