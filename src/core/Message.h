#pragma once
// Pieces of the messages that tell the user why something could not be read.

#include <cstddef>
#include <new>
#include <string>

namespace Core {

// The longest form of a stored string that a message quotes.
constexpr size_t kQuotedLength = 64;

// `text`, read from a file, as a message quotes it: bytes outside printable
// ASCII written as escapes ("\n", "\t", "\r", "\\", else "\xHH"), and the
// whole cut to at most kQuotedLength characters, the cut marked by a final
// "...". Whatever the file holds, the result is one short line.
std::string quoted(const std::string& text);
// The same, cut to at most `most` characters (at least 4).
std::string quoted(const std::string& text, size_t most);

// An allocation that failed, with what it was for: a std::bad_alloc whose
// text says what was too large for memory.
class OutOfMemory : public std::bad_alloc {
public:
    explicit OutOfMemory(std::string what) : what_(std::move(what)) {}
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

// What a failed allocation tells the user: its own text when it is an
// OutOfMemory, else `otherwise` (the library's own text says nothing).
std::string memoryText(const std::bad_alloc& e, const std::string& otherwise);

} // namespace Core
