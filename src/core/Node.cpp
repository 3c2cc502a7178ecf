/*
 * Builds and walks a named tree. addChild and read link children to their parent both ways. find
 * and initTree walk depth-first in list order, and releaseTree breaks the links so the tree can be
 * freed. Every change to a child list calls noteEdit. write stores the name, a count and each
 * child, and a filter kept in the stream's word slot can drop children from what is written.
 */
#include "core/Node.h"

#include "core/CreatorRegistry.h"
#include "core/Stream.h"

namespace Core {

namespace {

// The stream's slot for its child filter.
int childFilterSlot() {
    // The slot is allocated once per process, on the first call. Every stream's word at this slot
    // starts null, which write reads as no filter.
    static const int slot = std::ios_base::xalloc();
    return slot;
}

} // namespace

Node::~Node() {
    children_.clear();
    parent_.reset();
}

void Node::addChild(const Ref<Node>& child) {
    if (!child) return;
    for (const Ref<Node>& c : children_)
        if (c == child) return;
    // A child still listed under another node stays in that list; only its parent link moves here.
    child->setParent(Ref<Node>(this));
    children_.push_back(child);
    noteEdit();
}

Ref<Node> Node::find(const std::string& name) {
    if (name_ == name) return Ref<Node>(this);
    for (const Ref<Node>& c : children_) {
        Ref<Node> found = c->find(name);
        if (found) return found;
    }
    return Ref<Node>();
}

void Node::initTree(const std::function<void()>& afterEach) {
    init();
    if (afterEach) afterEach();
    // Copy: an init may add children to the list being walked.
    std::vector<Ref<Node>> children = children_;
    // The copy is taken after this node's init, so children that init added are walked. Children
    // added to this list by a child's init are not.
    for (const Ref<Node>& c : children) c->initTree(afterEach);
}

void Node::releaseTree() {
    std::vector<Ref<Node>> children;
    children.swap(children_);
    noteEdit();
    for (const Ref<Node>& c : children) {
        c->releaseTree();
        c->parent_.reset();
    }
}

void Node::read(std::istream& is) {
    name_ = readString(is);
    uint32_t count = 0;
    readU32(is, count);
    // Each child read is a new object, never already a child: append it
    // without addChild()'s identity scan (linear, not quadratic).
    for (uint32_t i = 0; i < count; ++i) {
        Ref<Node> child = readObject<Node>(is);
        child->setParent(Ref<Node>(this));
        children_.push_back(child);
    }
    noteEdit();
}

void Node::setChildFilter(std::ios_base& stream, const ChildFilter* keep) {
    stream.pword(childFilterSlot()) = const_cast<ChildFilter*>(keep);
}

void Node::write(std::ostream& os) {
    writeString(os, name_);
    const auto* keep = static_cast<const ChildFilter*>(os.pword(childFilterSlot()));
    if (!keep) {
        writeU32(os, static_cast<uint32_t>(children_.size()));
        for (const Ref<Node>& c : children_) writeObject<Node>(os, c);
        return;
    }
    // Children are filtered before the count is written so the count matches: with three children
    // and two kept, it writes 2, then those two.
    std::vector<const Ref<Node>*> kept;
    for (const Ref<Node>& c : children_)
        if ((*keep)(*c)) kept.push_back(&c);
    writeU32(os, static_cast<uint32_t>(kept.size()));
    for (const Ref<Node>* c : kept) writeObject<Node>(os, *c);
}

} // namespace Core
