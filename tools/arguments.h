#pragma once
// A tool's command line, read alike by every tool, before the tool does any
// work:
// - "--help" or "-h" anywhere: the usage on standard output, status 0,
//   whatever else the line holds. The usage is the synopsis and a line for
//   each option.
// - An argument that begins with "-" is an option wherever it stands, so it
//   is never taken for a file: options may come before, between or after the
//   operands. "-" alone and a negative number ("-" then a digit or ".") are
//   operands.
// - An unknown option, or one without the value it takes, is refused: status
//   2 and one line on standard error naming it. So are values and operands
//   the tool finds bad (refuse()), and places it cannot write
//   (unwritableFolder(), unwritableFile()).
// - Numbers are read by parseDecimal(), whole and in decimal alone.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Message.h"

namespace kxtool {

struct Option {
    const char* name;  // "--size"
    const char* value; // what follows it, "WxH"; null when nothing does
    const char* help;  // what it does, its range and its default
};

// An argument as read: an option with its value, or an operand.
struct Argument {
    const Option* option = nullptr; // null for an operand
    std::string text;               // the operand, or the option's value

    bool is(const char* name) const { return option && std::strcmp(option->name, name) == 0; }
};

// `text` as the tools' lines show what they were given: between double
// quotes, escaped and cut as the player's messages quote stored text.
inline std::string shown(const std::string& text) { return "\"" + Core::quoted(text) + "\""; }

class CommandLine {
public:
    // What read() returns when the tool goes on.
    static constexpr int kGoOn = -1;

    // `synopsis`: the usage's first lines without "usage: ", each line after
    // the first one indented to match.
    CommandLine(const char* tool, std::string synopsis, std::vector<Option> options)
        : tool_(tool), synopsis_(std::move(synopsis)), options_(std::move(options)) {}

    // Reads the whole line. kGoOn, the arguments in arguments(); otherwise
    // the status to end with, the usage or the refusal written.
    int read(int argc, char** argv) {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
                std::fputs(usage().c_str(), stdout);
                return 0;
            }
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (!isOption(a)) {
                arguments_.push_back({nullptr, a});
                continue;
            }
            const Option* option = find(a);
            if (!option) return refuse("unknown option " + shown(a));
            if (option->value && i + 1 >= argc)
                return refuse(a + " is missing its value, " + option->value);
            arguments_.push_back({option, option->value ? argv[++i] : ""});
        }
        return kGoOn;
    }

    const std::vector<Argument>& arguments() const { return arguments_; }
    std::vector<std::string> operands() const {
        std::vector<std::string> out;
        for (const Argument& a : arguments_)
            if (!a.option) out.push_back(a.text);
        return out;
    }

    // "TOOL: LINE" on standard error; the status of a bad argument, 2.
    int refuse(const std::string& line) const {
        std::fprintf(stderr, "%s: %s\n", tool_, line.c_str());
        return 2;
    }
    // A value refused: the option, the value and what it must be.
    int refuse(const Argument& a, const std::string& mustBe) const {
        return refuse(std::string(a.option->name) + " " + shown(a.text) + " is not " + mustBe);
    }

    std::string usage() const {
        size_t width = std::strlen("-h, --help");
        for (const Option& o : options_) width = std::max(width, label(o).size());
        std::string out = "usage: " + synopsis_ + "\n";
        auto line = [&](const std::string& name, const char* help) {
            out += "  " + name + std::string(width - name.size() + 2, ' ') + help + "\n";
        };
        for (const Option& o : options_) line(label(o), o.help);
        line("-h, --help", "this usage, on standard output");
        return out;
    }

private:
    static bool isOption(const std::string& a) {
        if (a.size() < 2 || a[0] != '-') return false;
        return !(std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.');
    }
    static std::string label(const Option& o) { return std::string(o.name) + (o.value ? std::string(" ") + o.value : ""); }
    const Option* find(const std::string& name) const {
        for (const Option& o : options_)
            if (name == o.name) return &o;
        return nullptr;
    }

    const char* tool_;
    std::string synopsis_;
    std::vector<Option> options_;
    std::vector<Argument> arguments_;
};

// The whole text as a decimal number from `lo` to `hi`: an optional sign and
// digits; for a floating type also a fraction and an exponent ("e", an
// optional sign, digits). No blank, hexadecimal form, infinity or NaN. Any
// number of digits is read whole: one beyond the type's range is refused, as
// is one so small that it rounds to zero (a value among a float's subnormals
// is the nearest one).
template <class T>
bool parseDecimal(const std::string& text, T lo, T hi, T& out) {
    constexpr bool kFloating = std::is_floating_point_v<T>;
    static_assert(kFloating || std::numeric_limits<T>::max() <= LLONG_MAX, "read through long long");
    auto digits = [&](size_t& i) {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t mantissa = digits(i);
    if (kFloating && i < text.size() && text[i] == '.') mantissa += digits(++i);
    if (mantissa == 0) return false;
    if (kFloating && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        if (++i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits(i) == 0) return false;
    }
    if (i != text.size()) return false;
    errno = 0;
    T v;
    if constexpr (std::is_same_v<T, float>) {
        v = std::strtof(text.c_str(), nullptr);
    } else if constexpr (kFloating) {
        v = static_cast<T>(std::strtod(text.c_str(), nullptr));
    } else {
        const long long n = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == ERANGE || n < static_cast<long long>(lo) || n > static_cast<long long>(hi)) return false;
        v = static_cast<T>(n);
    }
    if constexpr (kFloating)
        if (errno == ERANGE && (v == 0 || std::isinf(v))) return false;
    if (!(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

// Why frames or files cannot be written into the folder `dir`, or "" when
// they can: the system's reason, told before any work.
inline std::string unwritableFolder(const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return "";
}

// Why a file cannot be written at `path`, or "" when it can: its folder must
// take files, and the path must not be a folder or a file this process may
// not write.
inline std::string unwritableFile(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string why = unwritableFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
    if (!why.empty()) return why;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "";
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (::access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    return "";
}

} // namespace kxtool
