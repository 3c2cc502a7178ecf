#include "scene/Collector.h"

#include "render/Renderer.h"

namespace SG {

void Collector::collect(std::vector<Core::Ref<Node>>& list) {
    if (root_) collectNode(root_.get(), list);
}

void Collector::collectNode(Node* node, std::vector<Core::Ref<Node>>& list) {
    if (!node) return;
    const uint8_t r = classify(node);
    if (r & Take) list.emplace_back(node);
    if (!(r & Descend)) return;
    if (auto* sw = dynamic_cast<Switch*>(node)) {
        collectNode(sw->getActiveChild().get(), list);
        return;
    }
    // Trees nest no deeper than the object reader lets them.
    for (const Core::Ref<Core::Node>& c : node->getChildren()) collectNode(dynamic_cast<Node*>(c.get()), list);
}

uint8_t CameraCollector::classify(Node* node) {
    if (!node->getRenderable()) return Descend;
    const Rend::Renderer* renderer = Rend::Renderer::current();
    if (!renderer || !node->getWorldBounds().isVisible(renderer->getFrustum())) return Descend;
    const Math::Vector3& p = node->getWorldPosition();
    node->setDepthKey((p.z * view_.z + p.y * view_.y) + p.x * view_.x);
    return Take | Descend;
}

} // namespace SG
