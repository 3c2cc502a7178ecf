#include "scene/Collector.h"

#include "render/Renderer.h"

namespace SG {

void Collector::collect(std::vector<Core::Ref<Node>>& list) {
    std::vector<Node*> nodes;
    collect(nodes);
    for (Node* n : nodes) list.emplace_back(n);
}

void Collector::collect(std::vector<Node*>& list) {
    prepare();
    if (root_) collectNode(root_.get(), list);
}

void Collector::collectNode(Node* node, std::vector<Node*>& list) {
    if (!node) return;
    const uint8_t r = classify(node);
    if (r & Take) list.push_back(node);
    if (!(r & Descend)) return;
    if (node->exposesActiveChildOnly()) {
        if (auto* sw = dynamic_cast<Switch*>(node)) collectNode(sw->getActiveChild().get(), list);
        return;
    }
    // Trees nest no deeper than the object reader lets them.
    for (Node* child : node->getNodeChildren()) collectNode(child, list);
}

void CameraCollector::prepare() {
    const Rend::Renderer* renderer = Rend::Renderer::current();
    frustum_ = renderer ? &renderer->getFrustum() : nullptr;
}

uint8_t CameraCollector::classify(Node* node) {
    if (!node->getRenderable() || !frustum_) return Descend;
    // The world bounds are a sphere: its visibility test, without the
    // virtual call.
    const Vis::BoundingSphere& b = node->getWorldBounds();
    if (!frustum_->testSphere(b.getCenter(), b.getRadius())) return Descend;
    const Math::Vector3& p = node->getWorldPosition();
    node->setDepthKey((p.z * view_.z + p.y * view_.y) + p.x * view_.x);
    return Take | Descend;
}

} // namespace SG
