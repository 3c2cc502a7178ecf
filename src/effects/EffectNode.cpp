/*
 * Walks the effect tree for update and render, entering a child only while its span holds t; the
 * node a walk starts from runs regardless of its own span. A node is written as its tree part,
 * then its variables, then its span, and read in the same order. Track declares a static "BPM"
 * with a default of 60.
 */
#include "effects/EffectNode.h"

namespace EFX {

Node::Node() { setOwner(Core::Ref<Core::Node>(this)); }

void Node::updateTree(float t) {
    update(t);
    // A child that is not an EFX::Node is skipped together with its whole subtree.
    for (const Core::Ref<Core::Node>& c : getChildren()) {
        auto* child = dynamic_cast<Node*>(c.get());
        if (child && child->interval_.contains(t)) child->updateTree(t);
    }
}

void Node::renderTree(Rend::Renderer* renderer, float t, const std::function<void()>& afterEach) {
    render(renderer, t);
    if (afterEach) afterEach();
    for (const Core::Ref<Core::Node>& c : getChildren()) {
        auto* child = dynamic_cast<Node*>(c.get());
        if (child && child->interval_.contains(t)) child->renderTree(renderer, t, afterEach);
    }
}

// Must read in exactly the order that write uses, or the fields would shift.
void Node::read(std::istream& is) {
    Core::Node::read(is);
    Core::VariableMap::read(is);
    interval_.read(is);
}

void Node::write(std::ostream& os) {
    Core::Node::write(os);
    Core::VariableMap::write(os);
    interval_.write(os);
}

Track::Track() {
    addVariable("BPM", Core::Ref<Core::Variable>(new Core::IntegerVariable), "Beats per minute");
    Core::Ref<Core::Variable> bpm = Core::VariableMap::find("BPM");
    bpm->setStatic(true);
    Core::dynamicRef<Core::IntegerVariable>(bpm)->setValue(60);
}

Sequence::Sequence() { setName("Sequence"); }

} // namespace EFX
