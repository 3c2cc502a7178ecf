#include "render/GLSLText.h"

#include <stdexcept>

#include "core/Message.h"

namespace Rend {

namespace {

const std::string kVertexMarker = "#vertexprogram";
const std::string kFragmentMarker = "#fragmentprogram";

// The name of a named part whose "(" is at `open`: from two characters after
// it to the first ")" at or after it. Empty when the name would start past
// its ")" ("()"). False when there is no ")".
bool takeName(const std::string& text, size_t open, std::string& name) {
    const size_t close = text.find(')', open);
    if (close == std::string::npos) return false;
    const size_t start = open + 2;
    name = start < close ? text.substr(start, close - start) : std::string();
    return true;
}

} // namespace

std::string programLabel(const std::string& program) {
    return program.empty() ? std::string() : "program \"" + Core::quoted(program) + "\", ";
}

GLSLText parseGLSLText(const std::string& text, const std::string& program) {
    const auto malformed = [&program](const char* what) {
        throw std::runtime_error("Malformed GLSL shader.\n" + programLabel(program) + what);
    };
    GLSLText out;
    const size_t vertexAt = text.find(kVertexMarker);
    const size_t fragmentAt = text.find(kFragmentMarker);
    if (vertexAt != std::string::npos && fragmentAt != std::string::npos && fragmentAt < vertexAt)
        malformed("Fragment Shader before Vertex Shader.");

    if (vertexAt != std::string::npos) {
        const size_t after = vertexAt + kVertexMarker.size();
        if (after < text.size() && text[after] == '(') {
            out.vertexNamed = true;
            if (!takeName(text, after, out.vertex)) malformed("Vertex Shader not terminated.");
        } else {
            const size_t end = fragmentAt == std::string::npos ? text.size() : fragmentAt;
            out.vertex = text.substr(after, end - after);
        }
    }

    if (fragmentAt != std::string::npos) {
        const size_t after = fragmentAt + kFragmentMarker.size();
        if (after < text.size() && text[after] == '(') {
            out.fragmentNamed = true;
            if (!takeName(text, after, out.fragment)) malformed("Fragment Shader not terminated.");
        } else {
            // The marker and the one character after it (the line break).
            const size_t start = after + 1 < text.size() ? after + 1 : text.size();
            out.fragment = text.substr(start);
        }
    }
    return out;
}

} // namespace Rend
