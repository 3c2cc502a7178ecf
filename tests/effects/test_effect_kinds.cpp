// The effect kinds without a context: the power-of-two helper, every kind's
// declared parameters, their registration and a byte-exact round trip.
// Tracks keep counted parent and owner links by design, so this executable
// runs without leak detection.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "effects/BlurEffects.h"
#include "effects/EffectNode.h"
#include "effects/ImageEffect.h"
#include "effects/Registration.h"
#include "effects/RenderTargetEffect.h"
#include "effects/TrackResource.h"
#include "render/Registration.h"

using Core::Ref;

namespace {

// A variable as text: kind, description, flags (s static, r re-initialise,
// h hidden) and value.
std::string describe(const Ref<Core::Variable>& v) {
    std::ostringstream o;
    o << Core::CreatorRegistry::instance().className(*v) << " \"" << v->getDescription() << "\" "
      << (v->getStatic() ? "s" : "-") << (v->getReinitOnChange() ? "r" : "-") << (v->getHidden() ? "h" : "-") << " ";
    // Only the dynamicRef of the matching kind succeeds, so one value is appended per variable.
    // For example, ImageEffect's DrawMode renders with flags "sr-" and value 1.
    if (auto i = Core::dynamicRef<Core::IntegerVariable>(v)) o << i->getValue();
    if (auto f = Core::dynamicRef<Core::FloatVariable>(v)) o << f->getValue();
    if (auto s = Core::dynamicRef<Core::StringVariable>(v)) o << "'" << s->getValue() << "'";
    if (auto a = Core::dynamicRef<Core::Vector2Variable>(v)) o << a->getValue().x << "," << a->getValue().y;
    if (auto a = Core::dynamicRef<Core::Vector4Variable>(v))
        o << a->getValue().x << "," << a->getValue().y << "," << a->getValue().z << "," << a->getValue().w;
    return o.str();
}

void registerAll(bool effectsFirst) {
    // Destroying first drops the creators left by earlier tests, so every call starts from an
    // empty registry.
    Core::CreatorRegistry::destroy();
    Core::registerCreators();
    Math::registerCreators();
    // The two orders check that the effect and renderer registrations give the same result
    // whichever runs first.
    if (effectsFirst) {
        EFX::registerCreators();
        Rend::registerCreators();
    } else {
        Rend::registerCreators();
        EFX::registerCreators();
    }
}

// The shared prefix of every kind's DrawMode row. Each row appends its own flags and the value 1.
const char* const kDrawModeText =
    "IntegerVariable \"drawing mode(src, src_over, dst_over, src_in, dst_in, multiply, screen, darken, lighten, "
    "additive, subtractive, inv_subtractive)\" ";

// One creatable effect: its registered name, its expected dynamic type, and every parameter as
// describe renders it.
struct Kind {
    const char* name;
    const std::type_info& type;
    std::vector<std::pair<std::string, std::string>> variables; // by name, in map order
};

const std::vector<Kind>& kinds() {
    // The rows are in ascending name order, and the whole-row comparison against getVariables
    // depends on that order. Only ImageEffect's DrawMode re-initialises and is shown ("sr-"); the
    // other kinds keep the base declaration, "s-h".
    static const std::vector<Kind> table = {
        {"ImageEffect", typeid(EFX::ImageEffect),
         {{"Angle", "FloatVariable \"rotation\" --- 0"},
          {"Color", "Vector4Variable \"RGBA Color\" --- 1,1,1,1"},
          {"DrawMode", std::string(kDrawModeText) + "sr- 1"},
          {"Height", "IntegerVariable \"height (in pixels)\" s-- 240"},
          {"PivotPoint", "Vector2Variable \"pivot point\" --- 0,0"},
          {"Position", "Vector2Variable \"position\" --- 320,240"},
          {"Scale", "Vector2Variable \"scale\" --- 1,1"},
          {"Texture", "StringVariable \"texture\" sr- ''"},
          {"Width", "IntegerVariable \"width (in pixels)\" s-- 320"}}},
        {"RenderTargetEffect", typeid(EFX::RenderTargetEffect),
         {{"Accum", "Vector4Variable \"RGBA Accumulation color\" --- 1,1,1,1"},
          {"ClearMask", "IntegerVariable \"Buffer clear mask\" --- 2"},
          {"Color", "Vector4Variable \"RGBA Color\" --- 1,1,1,1"},
          {"Depth", "FloatVariable \"Depth clear value\" --- 1"},
          {"DrawMode", std::string(kDrawModeText) + "s-h 1"},
          {"RenderTarget", "StringVariable \"render target\" sr- 'screen'"},
          {"Stencil", "IntegerVariable \"Stencil clear value\" --- 0"}}},
        {"BoxBlurEffect", typeid(EFX::BoxBlurEffect),
         {{"Destination", "StringVariable \"internal texture\" sr- ''"},
          {"DrawMode", std::string(kDrawModeText) + "s-h 1"},
          {"Radius", "IntegerVariable \"blur radius (in pixels)\" --- 8"},
          {"Source", "StringVariable \"texture\" sr- ''"}}},
        {"RadialBlurEffect", typeid(EFX::RadialBlurEffect),
         {{"Center", "Vector2Variable \"position\" --- 0.5,0.5"},
          {"Destination", "StringVariable \"internal texture\" sr- ''"},
          {"DrawMode", std::string(kDrawModeText) + "s-h 1"},
          {"Origin", "Vector2Variable \"position\" --- 0.49,0.49"},
          {"Radius", "IntegerVariable \"blur radius (in pixels)\" --- 8"},
          {"Source", "StringVariable \"texture\" sr- ''"}}},
        {"SpiralBlurEffect", typeid(EFX::SpiralBlurEffect),
         {{"Center", "Vector2Variable \"position\" --- 0.5,0.5"},
          {"Destination", "StringVariable \"internal texture\" sr- ''"},
          {"DrawMode", std::string(kDrawModeText) + "s-h 1"},
          {"Origin", "Vector2Variable \"position\" --- 0.49,0.49"},
          {"Radius", "IntegerVariable \"blur radius (in pixels)\" --- 8"},
          {"Source", "StringVariable \"texture\" sr- ''"},
          {"Twist", "FloatVariable \"rotation angle\" --- 0"}}},
    };
    return table;
}

// Breaks a tree's counted cycles once a test is done with it.
void release(const Ref<Core::Node>& n) {
    // Children are released before the node itself. A node that is not a VariableMap is only
    // walked through.
    for (const Ref<Core::Node>& c : n->getChildren()) release(c);
    if (auto* map = dynamic_cast<Core::VariableMap*>(n.get())) map->clearOwners();
}

} // namespace

TEST(LargestPowerOfTwo, IsExactAndBounded) {
    struct Case {
        float x;
        int want;
    };
    // Inputs below 1, negative inputs, NaN and -infinity give 0. Otherwise the result is the
    // largest power of two not above x: 1025 gives 1024 and 1023 gives 512. The result is capped
    // at 1 << 30, so 2147483647.0f, which is 2^31 as a float, still gives 2^30.
    const Case cases[] = {{0, 0},        {-1, 0},      {0.5f, 0},       {0.999f, 0},  {1, 1},
                          {2, 2},        {3, 2},       {8, 8},          {12, 8},      {32, 32},
                          {1023, 512},   {1024, 1024}, {1025, 1024},    {65536, 65536},
                          {2147483647.0f, 1 << 30},    {1e30f, 1 << 30}, {NAN, 0},   {-INFINITY, 0},
                          {INFINITY, 1 << 30}};
    for (const Case& c : cases) EXPECT_EQ(EFX::largestPowerOfTwo(c.x), c.want) << c.x;
}

TEST(EffectKinds, EveryKindDeclaresItsParametersAndRegistersInEitherOrder) {
    for (bool effectsFirst : {true, false}) {
        SCOPED_TRACE(effectsFirst ? "effects, then renderer" : "renderer, then effects");
        registerAll(effectsFirst);
        for (const Kind& k : kinds()) {
            SCOPED_TRACE(k.name);
            // Creation by name must give exactly the registered class, and className must map the
            // object back to the same name.
            Ref<Core::Streamable> made = Core::CreatorRegistry::instance().create(k.name);
            ASSERT_TRUE(made);
            const Core::Streamable& madeObject = *made;
            EXPECT_TRUE(typeid(madeObject) == k.type);
            EXPECT_EQ(Core::CreatorRegistry::instance().className(*made), k.name);
            Ref<EFX::Effect> effect = Core::dynamicRef<EFX::Effect>(made);
            ASSERT_TRUE(effect);
            // A freshly created effect has not been initialised, so its copy of the draw mode is
            // still 0 even though the variable holds 1.
            EXPECT_EQ(effect->getDrawMode(), 0);
            std::vector<std::pair<std::string, std::string>> got;
            // Collects each variable's rendering in getVariables order, so the whole table row is
            // compared at once.
            for (const auto& [name, v] : effect->getVariables()) got.emplace_back(name, describe(v));
            EXPECT_EQ(got, k.variables);
            // Breaks the effect's owner links before its Ref goes out of scope.
            effect->clearOwners();
        }
        // Row 4 and the later kinds are not here yet; the names of the structural
        // classes still resolve.
        for (const char* name : {"Track", "Sequence", "TrackResource", "InternalTexture"})
            EXPECT_TRUE(Core::CreatorRegistry::instance().findCreator(name)) << name;
    }
    // Leaves an empty registry for the tests that follow.
    Core::CreatorRegistry::destroy();
}

TEST(EffectKinds, InitTakesTheDrawModeOnlyWhereItIsUsedAndKeepsTheTargetName) {
    registerAll(true);
    Ref<EFX::ImageEffect> image(new EFX::ImageEffect);
    // ImageEffect's DrawMode carries the re-initialise flag, so this set alone runs init and
    // copies 9.
    Core::dynamicRef<Core::IntegerVariable>(image->Core::VariableMap::find("DrawMode"))->setValue(9);
    EXPECT_EQ(image->getDrawMode(), 9); // the change re-initialised
    Ref<EFX::RenderTargetEffect> target(new EFX::RenderTargetEffect);
    // RenderTargetEffect's DrawMode is not taken by init, so the copy stays 0 even after an
    // explicit init.
    target->init();
    EXPECT_EQ(target->getDrawMode(), 0);
    EXPECT_EQ(target->getTargetName(), "screen");
    // RenderTarget re-initialises on change, so the new name shows without a call to init.
    Core::dynamicRef<Core::StringVariable>(target->Core::VariableMap::find("RenderTarget"))->setValue("offscreen");
    EXPECT_EQ(target->getTargetName(), "offscreen");
    image->clearOwners();
    target->clearOwners();
    Core::CreatorRegistry::destroy();
}

TEST(EffectKinds, ATrackOfEveryKindRoundTripsByteForByte) {
    registerAll(true);
    Ref<EFX::Track> track(new EFX::Track);
    track->setName("All kinds");
    track->setInterval(EFX::TimeInterval(0, 10));
    float start = 0;
    for (const Kind& k : kinds()) {
        Ref<EFX::Node> n = Core::dynamicRef<EFX::Node>(Core::CreatorRegistry::instance().create(k.name));
        ASSERT_TRUE(n);
        n->setName(std::string("a ") + k.name);
        // Each child lasts 1.5 but starts 1 after the previous one, so neighbouring intervals
        // overlap by 0.5.
        n->setInterval(EFX::TimeInterval(start, start + 1.5f));
        start += 1;
        // A changed parameter of every kind travels too.
        for (const auto& [name, v] : n->getVariables()) {
            // Every string becomes "name of" plus its variable's name, every integer becomes 7
            // (DrawMode included), and every float becomes 0.25. Non-default values of all three
            // kinds are therefore written.
            if (auto s = Core::dynamicRef<Core::StringVariable>(v)) s->setValue("name of " + name);
            if (auto i = Core::dynamicRef<Core::IntegerVariable>(v)) i->setValue(7);
            if (auto f = Core::dynamicRef<Core::FloatVariable>(v)) f->setValue(0.25f);
        }
        track->addChild(n);
    }
    Ref<EFX::TrackResource> out(new EFX::TrackResource);
    out->setTrack(track);
    std::ostringstream first;
    // The track travels inside a resource, which is the type readObject is asked for below.
    Core::writeObject(first, Ref<Core::Resource>(out));

    std::istringstream in(first.str());
    Ref<EFX::TrackResource> back = Core::dynamicRef<EFX::TrackResource>(Core::readObject<Core::Resource>(in));
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->getTrack());
    // The children must come back in the order they were written, one per kind, each with its
    // original dynamic type.
    ASSERT_EQ(back->getTrack()->getChildren().size(), kinds().size());
    for (size_t i = 0; i < kinds().size(); ++i) {
        const Core::Node& child = *back->getTrack()->getChildren()[i];
        EXPECT_TRUE(typeid(child) == kinds()[i].type) << kinds()[i].name;
    }
    // The read re-initialised every effect: the image took draw mode 7.
    EXPECT_EQ(Core::dynamicRef<EFX::Node>(back->getTrack()->getChildren()[0])->getDrawMode(), 7);
    std::ostringstream second;
    Core::writeObject(second, Ref<Core::Resource>(back));
    // Writing the read-back resource must reproduce the first stream byte for byte, so the round
    // trip loses, adds and reorders nothing.
    EXPECT_EQ(first.str(), second.str());
    // The written tree and the read tree each hold counted cycles, so each is released on its own.
    release(track);
    release(back->getTrack());
    Core::CreatorRegistry::destroy();
}
