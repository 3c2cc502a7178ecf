// Tracks keep counted parent and owner links by design, so this executable
// runs without leak detection.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/KXCFormat.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "core/Stream.h"
#include "effects/EffectNode.h"
#include "effects/Registration.h"
#include "effects/TrackResource.h"

using Core::Ref;

namespace {

// Probe appends to this log in call order, so tests can compare pass order. Each Track test's
// SetUp empties it.
std::vector<std::string> g_log;

// A leaf that records the passes that reach it.
struct Probe : EFX::Node {
    // Each pass logs "<pass> <name>", so the log shows which leaves a gated pass reached and in
    // what order.
    void init() override { g_log.push_back("init " + getName()); }
    void cleanup() override {}
    void update(float) override { g_log.push_back("update " + getName()); }
    void render(Rend::Renderer*, float) override { g_log.push_back("render " + getName()); }
};

// Builds a node of type T with the given name and the interval [start, end].
template <class T>
Ref<T> node(const std::string& name, float start, float end) {
    Ref<T> n(new T);
    n->setName(name);
    n->setInterval(EFX::TimeInterval(start, end));
    return n;
}

// Each test starts from a freshly built CreatorRegistry holding the Core, Math and EFX creators
// plus Probe. Probe must be registered so that reading a track can recreate it by class name.
class Track : public ::testing::Test {
protected:
    void SetUp() override {
        // Destroying first drops whatever an earlier test registered.
        Core::CreatorRegistry::destroy();
        Core::registerCreators();
        Math::registerCreators();
        EFX::registerCreators();
        Core::registerClass<Probe>("Probe");
        g_log.clear();
    }
    void TearDown() override { Core::CreatorRegistry::destroy(); }
};

} // namespace

// Both ends count as inside, and a zero-length interval contains only its own point. NaN is never
// inside, because every comparison with NaN is false.
TEST(TimeInterval, BothEndsInclusive) {
    struct Case {
        float start, end, t;
        bool in;
    } cases[] = {
        {2, 5, 2, true},      {2, 5, 5, true},   {2, 5, 1.999f, false}, {2, 5, 5.001f, false},
        {0, 0, 0, true},      {0, 0, 0.0001f, false}, {2, 5, NAN, false},
    };
    for (const Case& c : cases) EXPECT_EQ(EFX::TimeInterval(c.start, c.end).contains(c.t), c.in) << c.t;
}

TEST_F(Track, PassesAreGatedPreOrderAndUseAbsoluteTime) {
    // The root's 100..200 span does not contain 3, 13 or 12, yet its children still run.
    Ref<EFX::Track> track = node<EFX::Track>("root", 100, 200);  // the root's own span is not tested
    Ref<EFX::Sequence> seq = node<EFX::Sequence>("seq", 0, 10);
    // At 12 or 13 the parent's span 0..10 excludes "seq", so "late" is skipped even though its own
    // span contains those times.
    seq->addChild(node<Probe>("late", 12, 14));   // outside its parent's span: never runs
    seq->addChild(node<Probe>("inner", 3, 4));
    track->addChild(seq);
    track->addChild(node<Probe>("a", 3, 20));
    track->addChild(node<Probe>("b", 0, 3.5f));

    // At 3, seq (0..10) admits inner (3..4) but not late, and a (3..20) and b (0..3.5) also run.
    // The order is pre-order, so seq's children come before a and b. seq itself logs nothing,
    // since it is not a Probe.
    track->updateTree(3.0f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"update inner", "update a", "update b"}));
    g_log.clear();
    // At 13 only a's span 3..20 still contains the time.
    track->renderTree(nullptr, 13.0f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"render a"}));
    g_log.clear();
    track->updateTree(12.0f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"update a"}));
}

TEST_F(Track, Defaults) {
    Ref<EFX::Track> t(new EFX::Track);
    Core::IntegerValue bpm;
    t->Core::VariableMap::find("BPM")->evaluate(0.0f, &bpm);
    EXPECT_EQ(bpm.value, 60);
    EXPECT_TRUE(t->Core::VariableMap::find("BPM")->getStatic());
    EXPECT_EQ(t->Core::VariableMap::find("BPM")->getDescription(), "Beats per minute");
    EXPECT_EQ(Ref<EFX::Sequence>(new EFX::Sequence)->getName(), "Sequence");
    EFX::TrackResource r;
    EXPECT_EQ(r.getName(), "track.efx");
    EXPECT_EQ(r.getKey(), 100000);
    EXPECT_FALSE(r.getTrack());
}

namespace {

// Writes the track inside a TrackResource. A different storedName replaces the 9 characters of
// "track.efx" found after the 4-byte count. For example, "renamed.efx" makes the bytes 2 longer.
std::string trackResourceBytes(const Ref<EFX::Track>& track, const std::string& storedName = "track.efx") {
    Ref<EFX::TrackResource> r(new EFX::TrackResource);
    r->setTrack(track);
    std::ostringstream os;
    r->write(os);
    std::string s = os.str();
    if (storedName != "track.efx") {
        // Rewrite the stored name (it follows the 4-byte property count).
        s = s.substr(0, 4) + storedName + s.substr(4 + 9);
    }
    return s;
}

} // namespace

TEST_F(Track, ResourceRoundTripIsByteExactAndRunsInit) {
    Ref<EFX::Track> track = node<EFX::Track>("T", 0, 30);
    Ref<EFX::Sequence> seq = node<EFX::Sequence>("S", 1, 9);
    seq->addChild(node<Probe>("P", 2, 3));
    track->addChild(seq);
    const std::string bytes = trackResourceBytes(track, "renamed.efx");

    Ref<EFX::TrackResource> back(new EFX::TrackResource);
    std::istringstream is(bytes);
    back->read(is);
    // The name read back is "track.efx", not the stored "renamed.efx", so the name is not taken
    // from the bytes.
    EXPECT_EQ(back->getName(), "track.efx");
    ASSERT_TRUE(back->getTrack());
    // Reading runs init on the tree: P, the only Probe, logs it.
    EXPECT_EQ(g_log, (std::vector<std::string>{"init P"}));
    Ref<Core::Node> p = back->getTrack()->find("P");
    ASSERT_TRUE(p);
    auto* probe = dynamic_cast<Probe*>(p.get());
    EXPECT_EQ(probe->getInterval().getStart(), 2.0f);
    EXPECT_EQ(probe->getInterval().getEnd(), 3.0f);

    std::ostringstream again;
    back->write(again);
    // Compared with bytes written under the default name, since the read resource kept
    // "track.efx".
    EXPECT_EQ(again.str(), trackResourceBytes(track)) << "write after read gives the same bytes";
}

TEST_F(Track, ResourceErrors) {
    const std::string good = trackResourceBytes(node<EFX::Track>("T", 0, 1));
    // 4 count bytes, 10 name bytes and 4 size bytes put the magic at offset 18.
    const size_t at = 4 + 10 + 4;  // property count, name, size: the magic follows
    ASSERT_EQ(good.substr(at, 4), "EFX ");
    struct Case {
        size_t offset;
        char value;
        const char* message;
    } cases[] = {
        {at + 0, 'e', "unable to read effect resource"},
        {at + 3, '_', "unable to read effect resource"},
        {at + 4, 17, "unsupported effect resource version"},
        {at + 5, 1, "unsupporte effect resource flags"},
        {at + 6, 'X', "unable to read EFX::Track but found Xrack"},
    };
    // Each case changes one byte of a copy. read must throw exactly that message and must not
    // replace the track set beforehand.
    for (const Case& c : cases) {
        std::string bad = good;
        bad[c.offset] = c.value;
        Ref<EFX::TrackResource> r(new EFX::TrackResource);
        Ref<EFX::Track> before(new EFX::Track);
        r->setTrack(before);
        std::istringstream is(bad);
        try {
            r->read(is);
            // Reaching this line means the corrupted bytes were accepted.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(r->getTrack() == before) << "the resource keeps its previous track";
    }
    // A root of another class.
    std::string seqRoot = good;
    // Overwrites 5 bytes at the root class name with "Sequence", giving a root that is not a
    // Track.
    seqRoot.replace(at + 6, 5, "Sequence");
    std::istringstream is(seqRoot);
    Ref<EFX::TrackResource> r(new EFX::TrackResource);
    EXPECT_THROW(r->read(is), std::runtime_error);
}

TEST_F(Track, EveryTruncationOfAContainerEndsCleanly) {
    Ref<EFX::Track> track = node<EFX::Track>("T", 0, 30);
    track->addChild(node<EFX::Sequence>("S", 1, 9));
    Core::KXCFormat kxc;
    Ref<EFX::TrackResource> r(new EFX::TrackResource);
    r->setTrack(track);
    kxc.add(Ref<Core::Resource>(r));
    std::ostringstream os;
    kxc.write(os);
    const std::string data = os.str();
    // Every prefix from empty to one byte short of the whole is read. A runtime_error counts as a
    // clean end, while any other exception escapes and fails the test.
    for (size_t n = 0; n < data.size(); ++n) {
        Core::KXCFormat in;
        std::istringstream is(data.substr(0, n));
        try {
            in.read(is);
        } catch (const std::runtime_error&) {
        }
    }
}
