#pragma once
// The text of a GLSL program resource: "#vertexprogram" begins the vertex
// part and "#fragmentprogram" the fragment part. A part is either source code
// or, when its marker is followed by "(", the name of an earlier program whose
// compiled shader of that kind it shares: "#vertexprogram( blur.glsl)". The
// character right after "(" is skipped, so "(name)" names "ame".
//
// Parsing needs nothing but the text: it gives the two parts or throws.

#include <string>

namespace Rend {

struct GLSLText {
    // Source code, or the name of the program whose shader is shared.
    std::string vertex, fragment;
    bool vertexNamed = false, fragmentNamed = false;

    // Both parts hold something: only then is a program built.
    bool complete() const { return !vertex.empty() && !fragment.empty(); }
};

// Throws std::runtime_error:
//   "Malformed GLSL shader.\nVertex Shader not terminated."   (a name without ")")
//   "Malformed GLSL shader.\nFragment Shader not terminated."
//   "Malformed GLSL shader.\nFragment Shader before Vertex Shader."
// with `program`'s label (programLabel) before the second line's words when
// a name is given. The vertex source runs from right after its marker to the
// first "#fragmentprogram" (or the end); the fragment source starts one
// character after its marker (normally the line break), clamped to the end.
GLSLText parseGLSLText(const std::string& text, const std::string& program = std::string());

// How a GLSL program's messages name it: `program "NAME", ` (the name quoted
// as stored text is), or nothing for a program without a name.
std::string programLabel(const std::string& program);

} // namespace Rend
