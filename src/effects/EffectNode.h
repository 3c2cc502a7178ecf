#pragma once
// The node of the effect track: a named tree node with animatable parameters,
// a span in music time and a draw mode. The update and draw passes visit a
// child (and its subtree) only while its span holds the time.

#include <functional>
#include "core/Node.h"
#include "core/Variable.h"
#include "effects/TimeInterval.h"

namespace Rend {
class Renderer;
}

namespace EFX {

class Node : public virtual Core::Node, public virtual Core::VariableMap {
public:
    Node();

    // find() searches the tree; variables are found with Core::VariableMap::find.
    using Core::Node::find;

    virtual void update(float t) { (void)t; }
    virtual void render(Rend::Renderer* renderer, float t) {
        (void)renderer;
        (void)t;
    }

    void updateTree(float t);
    // render() on this node, then renderTree() on each child running at t;
    // `afterEach`, when given, is called after each node's render().
    void renderTree(Rend::Renderer* renderer, float t, const std::function<void()>& afterEach = nullptr);

    // Whether this node's drawing moves on state that later frames build on,
    // besides what its time and its update give and the pictures it draws
    // (a scene's nodes move on as it is drawn). A frame of such a node can
    // only be left out by changing the frames after it.
    virtual bool drawingKeepsState() const { return false; }

    const TimeInterval& getInterval() const { return interval_; }
    void setInterval(const TimeInterval& i) { interval_ = i; }
    int getDrawMode() const { return drawMode_; }
    void setDrawMode(int mode) { drawMode_ = mode; }

    // Tree part, then the variables, then the span.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    TimeInterval interval_;
    int32_t drawMode_ = 0;
};

// The root of the timeline.
class Track : public virtual Node {
public:
    Track();
    void init() override {}
    void cleanup() override {}
};

// A grouping node whose span gates its whole subtree.
class Sequence : public Node {
public:
    Sequence();
    void init() override {}
    void cleanup() override {}
};

} // namespace EFX
