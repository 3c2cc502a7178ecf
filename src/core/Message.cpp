#include "core/Message.h"

namespace Core {

namespace {

// How one byte is shown.
std::string shown(unsigned char c) {
    switch (c) {
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\\': return "\\\\";
    default: break;
    }
    if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
    static const char hex[] = "0123456789abcdef";
    return std::string{'\\', 'x', hex[c >> 4], hex[c & 15]};
}

} // namespace

std::string quoted(const std::string& text) { return quoted(text, kQuotedLength); }

std::string quoted(const std::string& text, size_t most) {
    static const std::string kCut = "...";
    std::string out;
    // The length up to the last whole piece that still leaves room for the
    // cut marker: an escape is never split.
    size_t beforeCut = 0;
    for (char c : text) {
        const std::string piece = shown(static_cast<unsigned char>(c));
        if (out.size() + piece.size() > most) {
            out.resize(beforeCut);
            return out + kCut;
        }
        out += piece;
        if (out.size() + kCut.size() <= most) beforeCut = out.size();
    }
    return out;
}

std::string memoryText(const std::bad_alloc& e, const std::string& otherwise) {
    return dynamic_cast<const OutOfMemory*>(&e) ? std::string(e.what()) : otherwise;
}

} // namespace Core
