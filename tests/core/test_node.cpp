// Trees keep counted parent links by design, so this executable runs without
// leak detection.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/Node.h"
#include "core/Stream.h"
#include "test_support.h"

using namespace Core;
using kxtest::bytes;

namespace {

// Names in the order init ran; cleared before the check that reads them.
std::vector<std::string> g_initOrder;

// Records its name when init runs, so the order of initTree is visible.
struct TestNode : Node {
    void init() override { g_initOrder.push_back(getName()); }
    void cleanup() override {}
};

// Counts its live instances, to see that a tree is freed.
int g_live = 0;
// g_live rises and falls with construction and destruction, so a value of 0 after a read means
// every node it made was freed.
struct CountedNode : Node {
    CountedNode() { ++g_live; }
    ~CountedNode() override { --g_live; }
    void init() override {}
    void cleanup() override {}
};
// A Node subclass that SetUp does not register, used as the wrong target type for readObject.
struct OtherNode : Node {
    void init() override {}
    void cleanup() override {}
};

Ref<Node> node(const std::string& name) {
    Ref<Node> n(new TestNode);
    n->setName(name);
    return n;
}

class Tree : public ::testing::Test {
protected:
    // Lives for each test; SetUp registers the two classes under the names the stream form writes
    // before each object.
    kxtest::FreshRegistry reg;
    void SetUp() override {
        registerClass<TestNode>("TestNode");
        registerClass<CountedNode>("CountedNode");
    }
};

} // namespace

TEST_F(Tree, AddChildOnceAndSetsParent) {
    Ref<Node> root = node("root"), a = node("a");
    root->addChild(a);
    root->addChild(a);
    root->addChild(Ref<Node>());
    // Adding the same child twice, or an empty handle, leaves one child.
    ASSERT_EQ(root->getChildren().size(), 1u);
    EXPECT_TRUE(a->getParent() == root);
    a->setParent(Ref<Node>());
    EXPECT_TRUE(a->getParent() == root) << "an empty handle keeps the parent";
}

TEST_F(Tree, ReleaseTreeLetsGoOfEveryLinkBelow) {
    Ref<Node> root = node("root"), a = node("a"), b = node("b");
    root->addChild(a);
    a->addChild(b);
    // Parent links are counted references, so without this call the nodes would keep each other
    // alive.
    root->releaseTree();
    EXPECT_TRUE(root->getChildren().empty());
    EXPECT_TRUE(a->getChildren().empty());
    EXPECT_FALSE(a->getParent());
    EXPECT_FALSE(b->getParent());
}

TEST_F(Tree, FindIsPreOrderAndPrefersSelf) {
    Ref<Node> root = node("x"), p = node("p"), q = node("dup"), deep = node("dup"), self = node("x");
    root->addChild(p);
    root->addChild(q);
    p->addChild(deep);
    p->addChild(self);
    // The root's own name is checked before its children, so the deeper node also named x is not
    // returned.
    EXPECT_TRUE(root->find("x") == root);
    // Pre-order visits p's subtree before q, so the grandchild named dup wins over the child q;
    // names must match exactly, as the "du" and "dup2" misses show.
    EXPECT_TRUE(root->find("dup") == deep) << "a match inside an earlier child wins";
    EXPECT_FALSE(root->find("du"));
    EXPECT_FALSE(root->find("dup2"));
}

TEST_F(Tree, InitTreeIsPreOrder) {
    Ref<Node> n = node("node"), p = node("P"), q = node("Q"), r = node("R");
    n->addChild(p);
    n->addChild(q);
    p->addChild(r);
    g_initOrder.clear();
    n->initTree();
    // Each node comes before its children and children come in insertion order, so R under P
    // precedes Q.
    EXPECT_EQ(g_initOrder, (std::vector<std::string>{"node", "P", "R", "Q"}));
}

TEST_F(Tree, StreamFormRoundTrip) {
    std::ostringstream leaf;
    node("leaf")->write(leaf);
    // Node::write gives the name with its NUL and then a four-byte child count, low byte first;
    // the class tag is added only when a child or writeObject writes it.
    EXPECT_EQ(leaf.str(), std::string("leaf\0", 5) + bytes({0, 0, 0, 0}));

    Ref<Node> root = node("root"), a = node("a"), b = node("b");
    root->addChild(a);
    a->addChild(b);
    std::ostringstream os;
    writeObject<Node>(os, root);
    std::istringstream is(os.str());
    Ref<Node> back = readObject<Node>(is);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getName(), "root");
    ASSERT_EQ(back->getChildren().size(), 1u);
    Ref<Node> bb = back->find("b");
    ASSERT_TRUE(bb);
    // Parent links are rebuilt on read, so b's parent's parent is the read root.
    EXPECT_TRUE(bb->getParent()->getParent() == back);
}

// A filter on the stream leaves out the children it drops, and their
// subtrees, whatever they hold; taken off, the whole tree is written again.
TEST_F(Tree, AChildFilterWritesPartOfTheTree) {
    Ref<Node> root = node("r"), a = node("a"), b = node("b"), c = node("c");
    root->addChild(a);
    root->addChild(b);
    a->addChild(c);
    b->addChild(node("d"));
    // Keeps a and c only; b, and with it d, is dropped.
    const Node::ChildFilter keep = [&](const Node& n) { return &n == a.get() || &n == c.get(); };
    std::ostringstream os;
    Node::setChildFilter(os, &keep);
    root->write(os);
    // r, one child: TestNode a, one child: TestNode c, none.
    const std::string tag("TestNode\0", 9);
    // The counts written are of the kept children, so r and a each say 1 here rather than 2 and 1.
    EXPECT_EQ(os.str(), std::string("r\0", 2) + bytes({1, 0, 0, 0}) + tag + std::string("a\0", 2) +
                            bytes({1, 0, 0, 0}) + tag + std::string("c\0", 2) + bytes({0, 0, 0, 0}));
    std::ostringstream whole;
    Node::setChildFilter(whole, &keep);
    // Setting nullptr takes the filter off again, so the whole tree is written.
    Node::setChildFilter(whole, nullptr);
    root->write(whole);
    std::istringstream is(whole.str());
    Ref<Node> back(new TestNode);
    back->read(is);
    ASSERT_EQ(back->getChildren().size(), 2u);
    EXPECT_TRUE(back->find("d"));
}

TEST_F(Tree, ReadAppendsAfterExistingChildren) {
    std::ostringstream os;
    Ref<Node> src = node("s");
    src->addChild(node("new"));
    src->write(os);
    Ref<Node> dst = node("d");
    dst->addChild(node("old"));
    std::istringstream is(os.str());
    // The read takes the name from the stream and adds the read children after the existing ones.
    dst->read(is);
    ASSERT_EQ(dst->getChildren().size(), 2u);
    EXPECT_EQ(dst->getChildren()[0]->getName(), "old");
    EXPECT_EQ(dst->getName(), "s");
}

TEST_F(Tree, ForeignChildThrowsAndKeepsEarlierChildren) {
    // r with 2 children: a TestNode c with none, then an object tagged StringProperty where a Node
    // is required.
    std::string s = std::string("r\0", 2) + bytes({2, 0, 0, 0}) + std::string("TestNode\0c\0", 11) + bytes({0, 0, 0, 0}) +
                    std::string("StringProperty\0n\0v\0", 19);
    Ref<Node> r = node("");
    std::istringstream is(s);
    try {
        r->read(is);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unable to read Core::Node but found Core::StringProperty");
    }
    // The child read before the bad one stays attached after the exception.
    EXPECT_EQ(r->getChildren().size(), 1u);
}

TEST_F(Tree, DeepNestingStopsWithAClearError) {
    const int depth = 5000;
    std::string s;
    // Each level says it has 1 child and the stream ends after 5000, but the depth error comes
    // before the end is reached.
    for (int i = 0; i < depth; ++i) s += std::string("TestNode\0n\0", 11) + bytes({1, 0, 0, 0});
    std::istringstream is(s);
    try {
        readObject<Node>(is);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
    }
    // A tree within the limit still reads.
    std::string ok;
    // The last of the 1000 levels has 0 children, so the chain ends cleanly.
    for (int i = 0; i < 1000; ++i) ok += std::string("TestNode\0n\0", 11) + bytes({i == 999 ? 0 : 1, 0, 0, 0});
    std::istringstream is2(ok);
    EXPECT_TRUE(readObject<Node>(is2));
}

TEST_F(Tree, FailedOrWrongKindReadFreesThePartialTree) {
    // A root with two children, the second holding a grandchild, cut inside
    // a class name.
    const std::string whole = std::string("CountedNode\0r\0", 14) + bytes({2, 0, 0, 0}) +
                              std::string("CountedNode\0a\0", 14) + bytes({0, 0, 0, 0}) +
                              std::string("CountedNode\0b\0", 14) + bytes({1, 0, 0, 0}) +
                              std::string("CountedNode\0c\0", 14) + bytes({0, 0, 0, 0});
    // Each record takes 18 bytes (14 of tag and name, 4 of count), so they start at 0, 18, 36 and
    // 54; cuts at 60, 40 and 30 fall in the records of c, b and a.
    for (size_t cut : {size_t(60), size_t(40), size_t(30)}) { // inside the names of c, b, a
        std::istringstream is(whole.substr(0, cut));
        EXPECT_ANY_THROW(readObject<Node>(is)) << cut;
        EXPECT_EQ(g_live, 0) << "a read cut at " << cut << " left nodes alive";
    }
    std::istringstream is(whole);
    // The whole tree is read, then rejected as the wrong kind, and must be freed all the same.
    EXPECT_ANY_THROW(readObject<OtherNode>(is));
    EXPECT_EQ(g_live, 0) << "a tree of the wrong kind stayed alive";
    std::istringstream ok(whole);
    {
        Ref<Node> r = readObject<Node>(ok);
        EXPECT_EQ(g_live, 4);
        // Without this the counted parent links keep all four nodes alive after r leaves scope.
        r->releaseTree();
    }
    EXPECT_EQ(g_live, 0);
}
