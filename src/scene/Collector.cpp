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

void Collector::collect(std::vector<Taken>& list) {
    prepare();
    if (!root_) return;
    auto take = [&list](Node* n) { list.push_back({n, n->getDepthKey(), n->getDrawnLate()}); };
    walk(root_.get(), take);
}

void Collector::collectNode(Node* node, std::vector<Node*>& list) {
    auto take = [&list](Node* n) { list.push_back(n); };
    walk(node, take);
}

template <class Out>
void Collector::walk(Node* node, Out& take) {
    if (!node) return;
    const uint8_t r = classify(node);
    if (r & Take) take(node);
    if (!(r & Descend)) return;
    if (node->exposesActiveChildOnly()) {
        if (auto* sw = dynamic_cast<Switch*>(node)) walk(sw->getActiveChild().get(), take);
        return;
    }
    // Trees nest no deeper than the object reader lets them. The children
    // are separate blocks: ask for all of them before visiting the first.
    const std::vector<Node*>& children = node->getNodeChildren();
    for (Node* child : children)
        if (child) {
            __builtin_prefetch(child);
            __builtin_prefetch(child->collectionFields());
        }
    for (Node* child : children) walk(child, take);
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
