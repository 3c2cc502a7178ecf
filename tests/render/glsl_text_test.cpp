// GLSL program text without a context: the parts the parser takes from a
// text, its errors, named parts resolved against the renderer's list, and the
// program resource's stream form.

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "core/CreatorRegistry.h"
#include "fakes.h"
#include "render/GLSLResource.h"
#include "render/GLSLText.h"
#include "render/Registration.h"

namespace {

using Core::Ref;

// One parser case: a label, the input text, the expected vertex and fragment parts, and whether
// each part is a name rather than source.
struct TextCase {
    const char* what;
    std::string text;
    std::string vertex, fragment;
    bool vertexNamed, fragmentNamed;
};

// The vertex part starts right after its marker, so it keeps the line break; the fragment part
// skips exactly one character after its marker, and a name skips one character after its "(". In
// the last case the lengths 18 and 20 count the embedded NULs, so the strings keep them; skipping
// one byte after the fragment marker removes only the \r, leaving "\nf\0".
const TextCase kTexts[] = {
    {"the usual layout: the vertex source keeps its line break",
     "#vertexprogram\nvoid main(){}\n#fragmentprogram\nvoid f(){}\n", "\nvoid main(){}\n", "void f(){}\n", false, false},
    {"vertex part only", "#vertexprogram\nvoid main(){}\n", "\nvoid main(){}\n", "", false, false},
    {"fragment part only", "#fragmentprogram\nvoid f(){}", "", "void f(){}", false, false},
    {"neither marker", "void main(){}", "", "", false, false},
    {"a space after the parenthesis is skipped", "#vertexprogram( base)\n#fragmentprogram\nf", "base", "f", true, false},
    {"without the space the first letter is lost", "#vertexprogram(base)\n#fragmentprogram\nf", "ase", "f", true, false},
    {"named fragment part", "#vertexprogram\nv\n#fragmentprogram( base)", "\nv\n", "base", false, true},
    {"both parts named", "#vertexprogram( a)#fragmentprogram( b)", "a", "b", true, true},
    {"the vertex marker need not be at the start", "// header\n#vertexprogram\nv\n#fragmentprogram\nf", "\nv\n", "f",
     false, false},
    {"\"()\" names nothing", "#vertexprogram()#fragmentprogram\nf", "", "f", true, false},
    {"one character in parentheses names nothing", "#vertexprogram(x)#fragmentprogram\nf", "", "f", true, false},
    {"the text ends at the fragment marker", "#vertexprogram\nv\n#fragmentprogram", "\nv\n", "", false, false},
    {"the text ends one past the fragment marker", "#vertexprogram\nv\n#fragmentprogram\n", "\nv\n", "", false, false},
    {"the fragment part is cut at the first marker only",
     "#vertexprogram\nv\n#fragmentprogram\nf\n#fragmentprogram\ng", "\nv\n", "f\n#fragmentprogram\ng", false, false},
    {"every byte is kept", std::string("#vertexprogram\r\n\0v", 18) + std::string("#fragmentprogram\r\nf\0", 20), std::string("\r\n\0v", 4),
     std::string("\nf\0", 3), false, false},
};

TEST(GLSLText, PartsTakenFromTheText) {
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.what);
        Rend::GLSLText t = Rend::parseGLSLText(c.text);
        EXPECT_EQ(t.vertex, c.vertex);
        EXPECT_EQ(t.fragment, c.fragment);
        EXPECT_EQ(t.vertexNamed, c.vertexNamed);
        EXPECT_EQ(t.fragmentNamed, c.fragmentNamed);
        // complete() is true only when both parts are non-empty, whether they hold source or
        // names.
        EXPECT_EQ(t.complete(), !c.vertex.empty() && !c.fragment.empty());
    }
}

// Every message shares the first line "Malformed GLSL shader." and puts the specific fault on the
// second.
TEST(GLSLText, MalformedTextsFailWithTheirMessages) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"#vertexprogram( base\n#fragmentprogram\nf", "Malformed GLSL shader.\nVertex Shader not terminated."},
        {"#vertexprogram(", "Malformed GLSL shader.\nVertex Shader not terminated."},
        {"#vertexprogram\nv\n#fragmentprogram( base", "Malformed GLSL shader.\nFragment Shader not terminated."},
        {"#fragmentprogram\nf\n#vertexprogram\nv", "Malformed GLSL shader.\nFragment Shader before Vertex Shader."},
        {"#fragmentprogram( b)#vertexprogram( a)", "Malformed GLSL shader.\nFragment Shader before Vertex Shader."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Rend::parseGLSLText(c.text);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// A renderer without a window: programs are parsed and looked up, and
// nothing is built (no shader extension answers without a context).
class GLSLNoContext : public ::testing::Test {
protected:
    // Registered per test and destroyed in TearDown, so each test starts with a fresh creator
    // registry.
    void SetUp() override { Rend::registerCreators(); }
    void TearDown() override { Core::CreatorRegistry::destroy(); }

    // Returns the exception's text, or "" when loading succeeds; p keeps whatever loadText set
    // before throwing.
    static std::string message(Rend::GLSLProgram& p, const std::string& text, Rend::Renderer* r) {
        try {
            p.loadText(text, r);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(GLSLNoContext, NamedPartsResolveAgainstTheRenderersList) {
    kxtest::RecordingApp app;
    Ref<Rend::GLSLProgram> base(new Rend::GLSLProgram());
    base->loadText("#vertexprogram\nv\n#fragmentprogram\nf", &app);
    base->setName("base");
    app.addGLSLProgram(base);
    EXPECT_EQ(base->getVertexSource(), "\nv\n");
    EXPECT_EQ(base->getFragmentSource(), "f");
    // Parsing still stores both sources when no program is built.
    EXPECT_EQ(base->getHandle(), 0u) << "nothing builds without the extensions";

    Rend::GLSLProgram shared;
    // Both named parts resolve to base, and loading succeeds even though base has no handle.
    EXPECT_EQ(message(shared, "#vertexprogram( base)#fragmentprogram( base)", &app), "");
    EXPECT_EQ(shared.getVertexSource(), "") << "a shared shader's source is not taken";
    // Named parts are not empty, so the program is not inert.
    EXPECT_FALSE(shared.isInert());

    Rend::GLSLProgram unknown;
    EXPECT_EQ(message(unknown, "#vertexprogram( other)#fragmentprogram\nf", &app),
              "Malformed GLSL shader.\nVertex Shader program other not found.");
    // "ase" finds nothing even though "base" is listed: the look-up matches whole names only.
    EXPECT_EQ(message(unknown, "#vertexprogram\nv\n#fragmentprogram( ase)", &app),
              "Malformed GLSL shader.\nFragment Shader program ase not found.");
    // The name the text gives is quoted as one short line.
    EXPECT_EQ(message(unknown, "#vertexprogram( a\tb" + std::string(100, 'n') + ")#fragmentprogram\nf", &app),
              "Malformed GLSL shader.\nVertex Shader program a\\tb" + std::string(57, 'n') + "... not found.");
    // A program of another kind in the list is no GLSL program to share with.
    Ref<kxtest::FakeVertexProgram> other(new kxtest::FakeVertexProgram());
    other->setName("asm");
    // Added to the same list under the name "asm", yet the look-up does not treat it as a GLSL
    // program.
    app.addGLSLProgram(other);
    EXPECT_EQ(message(unknown, "#vertexprogram( asm)#fragmentprogram\nf", &app),
              "Malformed GLSL shader.\nVertex Shader program asm not found.");
    // An empty part stops the load before any name is looked up.
    Rend::GLSLProgram inert;
    // The fragment part ends one past its marker and is empty, so loading stops as inert without
    // looking for "other" and without error.
    EXPECT_EQ(message(inert, "#vertexprogram( other)#fragmentprogram\n", &app), "");
    EXPECT_TRUE(inert.isInert());
}

TEST_F(GLSLNoContext, ResourceRoundTripsAndAddsItsProgram) {
    Ref<Rend::GLSLResource> written(new Rend::GLSLResource());
    written->setName("blur.glsl");
    const std::string text = "#vertexprogram\nv\n#fragmentprogram\nf";
    written->setData(text.data(), static_cast<uint32_t>(text.size()));
    // Key 0 is what the container test relies on to read the program before the set that names it.
    EXPECT_EQ(written->getKey(), 0);
    std::ostringstream os;
    Core::writeObject(os, written);
    const std::string bytes = os.str();
    // The stream starts with the class name and its terminating NUL, 13 bytes.
    EXPECT_EQ(bytes.rfind(std::string("GLSLResource\0", 13), 0), 0u);

    // The container tools read it with no renderer: the text stays, no program.
    {
        // No renderer exists here, so the read keeps the text and makes no program.
        std::istringstream is(bytes);
        auto back = Core::readObject<Rend::GLSLResource>(is);
        ASSERT_TRUE(back);
        EXPECT_EQ(Rend::resourceText(*back), text);
        EXPECT_FALSE(back->getProgram());
        std::ostringstream again;
        Core::writeObject(again, back);
        // Rewriting gives the same bytes, so nothing is lost or added by a read without a
        // renderer.
        EXPECT_EQ(again.str(), bytes);
    }
    {
        // With a renderer alive, reading adds a program named after the resource to its list.
        kxtest::RecordingApp app;
        std::istringstream is(bytes);
        auto back = Core::readObject<Rend::GLSLResource>(is);
        ASSERT_TRUE(back);
        Ref<Rend::Program> found = app.findGLSLProgram("blur.glsl");
        ASSERT_TRUE(found);
        // The program in the list is the very object the resource holds.
        EXPECT_EQ(found.get(), back->getProgram().get());
        EXPECT_EQ(back->getProgram()->getFragmentSource(), "f");
        std::ostringstream again;
        Core::writeObject(again, back);
        EXPECT_EQ(again.str(), bytes);
    }
}

// Each error of a resource's text names its program (the resource's name,
// quoted as stored text is) after the message's first line.
TEST_F(GLSLNoContext, ResourceErrorsAbortTheRead) {
    // Each expected message inserts the quoted resource name at the start of its second line; a
    // tab in the name is written as \t.
    const struct {
        const char* what;
        std::string name, text, message;
    } cases[] = {
        {"a program cannot name itself", "self.glsl", "#vertexprogram( self.glsl)#fragmentprogram\nf",
         "Malformed GLSL shader.\nprogram \"self.glsl\", Vertex Shader program self.glsl not found."},
        {"a shared fragment shader not found", "frag.glsl", "#vertexprogram\nv\n#fragmentprogram( none)",
         "Malformed GLSL shader.\nprogram \"frag.glsl\", Fragment Shader program none not found."},
        {"fragment before vertex", "order\tglsl", "#fragmentprogram\nf\n#vertexprogram\nv",
         "Malformed GLSL shader.\nprogram \"order\\tglsl\", Fragment Shader before Vertex Shader."},
        {"vertex name unterminated", "open.glsl", "#vertexprogram( base\n#fragmentprogram\nf",
         "Malformed GLSL shader.\nprogram \"open.glsl\", Vertex Shader not terminated."},
        {"fragment name unterminated", "open.glsl", "#vertexprogram\nv\n#fragmentprogram( base",
         "Malformed GLSL shader.\nprogram \"open.glsl\", Fragment Shader not terminated."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kxtest::RecordingApp app;
        Rend::GLSLResource r;
        r.setName(c.name);
        r.setData(c.text.data(), static_cast<uint32_t>(c.text.size()));
        std::ostringstream os;
        // Written with a valid name and text; only the read parses the text, and that is where it
        // throws.
        r.write(os);
        Rend::GLSLResource back;
        std::istringstream is(os.str());
        try {
            back.read(is);
            ADD_FAILURE() << "read without an error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // A failed read leaves no program of that name in the renderer's list.
        EXPECT_FALSE(app.findGLSLProgram(c.name));
    }
}

TEST_F(GLSLNoContext, CreatorMakesTheResource) {
    // The creator registry makes an object from its class name and reports the same name back for
    // it.
    Ref<Core::Streamable> obj = Core::CreatorRegistry::instance().create("GLSLResource");
    ASSERT_TRUE(Core::dynamicRef<Rend::GLSLResource>(obj));
    EXPECT_EQ(Core::CreatorRegistry::instance().className(*obj), "GLSLResource");
}

} // namespace
