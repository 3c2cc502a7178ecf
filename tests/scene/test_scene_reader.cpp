// The scene library reader against hostile bytes: every truncation is an
// error, damaged bytes give an error or a library, and neither counts nor
// nesting read from the stream make it allocate or recurse without bound.

#include <gtest/gtest.h>

#include <sstream>

#include "core/Envelope.h"
#include "core/Stream.h"
#include "core/Variable.h"
#include "scene/Camera.h"
#include "scene/Controller.h"
#include "scene/Light.h"
#include "scene_support.h"

namespace {

using Core::Ref;

class SceneReader : public ::testing::Test {
protected:
    kxtest::SceneFactory factory;

    // Reads a library; returns the error message, or "" when it read.
    static std::string readLibrary(const std::string& bytes) {
        std::istringstream is(bytes);
        Ref<SG::SceneResource> res(new SG::SceneResource);
        try {
            res->read(is);
        } catch (const std::exception& e) {
            // An empty what() becomes a placeholder, because an empty return means the read
            // succeeded and a failure with no message would otherwise pass as one.
            return e.what()[0] ? e.what() : "(empty message)";
        }
        return "";
    }
};

std::string header() {
    std::ostringstream os;
    Core::Resource plain;
    plain.write(os);
    // Magic, then version byte 0x10 and flags byte 0. The explicit count of 6 is needed because
    // the literal holds a zero byte, and a plain string conversion would stop there.
    os.write("SCEN\x10\x00", 6);
    return os.str();
}

template <class T>
Ref<T> named(const char* name) {
    Ref<T> n(new T);
    n->setName(name);
    return n;
}

// A scene holding every node and controller kind.
Ref<SG::Scene> fullScene(const char* name) {
    Ref<SG::Group> root = named<SG::Group>("root");
    Ref<SG::PerspectiveCamera> cam = named<SG::PerspectiveCamera>("cam");
    Ref<SG::TransformController> move(new SG::TransformController);
    Ref<Math::Vector3Envelope> env(new Math::Vector3Envelope);
    env->getComponent(1)->insertKey(Math::createLinearKey(1, 0));
    env->getComponent(1)->insertKey(Math::createLinearKey(3, 2));
    Core::dynamicRef<Core::Vector3Variable>(move->find("Position"))->setEnvelope(env);
    cam->addController(move);
    cam->addController(Ref<SG::Controller>(new SG::FieldOfViewController));
    root->addChild(cam);
    Ref<SG::OrthographicCamera> ortho = named<SG::OrthographicCamera>("ortho");
    root->addChild(ortho);
    Ref<SG::Switch> sw = named<SG::Switch>("switch");
    Ref<SG::Group> lights = named<SG::Group>("lights");
    lights->addChild(named<SG::DirectionalLight>("sun"));
    lights->addChild(named<SG::SpotLight>("spot"));
    lights->addChild(named<SG::PointLight>("point"));
    lights->addChild(named<SG::ProjectiveLight>("projector"));
    sw->addChild(lights);
    root->addChild(sw);
    Ref<SG::Scene> s(new SG::Scene);
    s->setName(name);
    s->setRoot(root);
    // Track entries are written as the node's name and a 4-byte time, the shape that the
    // hand-built tail in the track-count test copies.
    s->addTrackEntry(cam, 0);
    s->addTrackEntry(ortho, 4);
    return s;
}

std::string twoSceneLibrary() {
    // The registry is global: emptying it first leaves exactly two scenes to write, and emptying
    // it after means a later read must add them itself, which the size check relies on.
    SG::SceneRegistry::destroy();
    SG::SceneRegistry::instance().add(fullScene("one"));
    SG::SceneRegistry::instance().add(fullScene("two"));
    std::ostringstream os;
    Ref<SG::SceneResource> res(new SG::SceneResource);
    res->write(os);
    SG::SceneRegistry::destroy();
    return os.str();
}

TEST_F(SceneReader, EveryTruncationIsAnErrorAndDamagedBytesGiveAnErrorOrALibrary) {
    const std::string whole = twoSceneLibrary();
    ASSERT_EQ(readLibrary(whole), "");
    ASSERT_EQ(SG::SceneRegistry::instance().size(), 2u);
    // Every proper prefix, from zero bytes up to one byte short of the whole, must throw; the
    // trace names the cut that did not.
    for (size_t n = 0; n < whole.size(); ++n) EXPECT_NE(readLibrary(whole.substr(0, n)), "") << "cut at " << n;
    // Flips of single bytes and bits all along: an error or a library.
    size_t errors = 0;
    // Every third byte is XORed with 0xff, 0x01 and 0x80 in turn, giving a full flip, a low-bit
    // flip and a high-bit flip; each copy may read or throw, and only the total must show some
    // errors.
    for (size_t i = 0; i < whole.size(); i += 3) {
        for (int pattern : {0xff, 0x01, 0x80}) {
            std::string damaged = whole;
            damaged[i] = static_cast<char>(damaged[i] ^ pattern);
            if (!readLibrary(damaged).empty()) ++errors;
        }
    }
    EXPECT_GT(errors, 0u);
}

// A track count of 0xFFFFFFFF is followed by only 20 bytes, so the test passes only if reading
// ends in an error instead of going by the count.
TEST_F(SceneReader, AHugeTrackCountOnAShortTailEndsInAnError) {
    std::ostringstream os;
    Core::writeI32(os, 1);
    Core::writeString(os, "Scene");
    Core::writeString(os, "s");
    Core::writeObject(os, Ref<SG::Node>(new SG::Group));
    Core::writeU32(os, 0xFFFFFFFFu);
    std::string tail;
    // Each entry is a zero-terminated name plus 4 bytes: "cam" and its zero make 4, and the time
    // makes 4 more, for 8 per entry.
    for (int i = 0; i < 2; ++i) tail += std::string("cam\0", 4) + std::string("\0\0\0\0", 4);
    tail += "abcd";  // 20 bytes: two whole entries and a name without its time
    ASSERT_EQ(tail.size(), 20u);
    EXPECT_EQ(readLibrary(header() + os.str() + tail), "unable to read scene resource");
}

TEST_F(SceneReader, ARootThatIsNotANodeIsATypedReadError) {
    std::ostringstream inner;
    Core::writeI32(inner, 1);
    Core::writeString(inner, "Scene");  // the outer scene object
    Core::writeString(inner, "outer");
    Ref<SG::Scene> nested(new SG::Scene);
    nested->setRoot(Ref<SG::Node>(new SG::Group));
    Core::writeObject(inner, nested);  // as the root
    Core::writeU32(inner, 0);
    const std::string message = readLibrary(header() + inner.str());
    EXPECT_EQ(message.rfind("unable to read ", 0), 0u) << message;
    // The generic library message would hide which typed read failed, so the nested scene must
    // report its own "unable to read ..." error.
    EXPECT_NE(message, "unable to read scene resource");
}

TEST_F(SceneReader, DeeplyNestedGroupsStopAtTheNestingCap) {
    const int depth = 100000;
    std::string bytes = header();
    {
        std::ostringstream os;
        Core::writeI32(os, 1);
        Core::writeString(os, "Scene");
        Core::writeString(os, "deep");
        bytes += os.str();
    }
    // Group, name, one child ... then the innermost without children, then
    // every node's own tail: lit, four vectors, no controllers.
    std::string open;
    // Each opening is 11 bytes: the 6-byte class name with its zero, an empty name as one zero
    // byte, and a child count of 1.
    open += std::string("Group\0", 6) + std::string("\0", 1) + std::string("\1\0\0\0", 4);
    // The 53-byte node tail: lit flag 1, twelve zero floats for the four vectors, and a zero
    // controller count.
    std::string tail(1 + 48 + 4, '\0');
    tail[0] = 1;
    std::string leaf = std::string("Group\0", 6) + std::string("\0", 1) + std::string("\0\0\0\0", 4) + tail;
    bytes.reserve(bytes.size() + depth * (open.size() + tail.size()) + 16);
    for (int i = 0; i < depth - 1; ++i) bytes += open;
    bytes += leaf;
    // Closing tails for every outer node and the final zero track count make the stream well
    // formed, so the only error left to hit is the nesting cap.
    for (int i = 0; i < depth - 1; ++i) bytes += tail;
    bytes += std::string("\0\0\0\0", 4);
    EXPECT_EQ(readLibrary(bytes), "objects nested too deeply (more than 1024 levels)");
}

} // namespace
