#pragma once
// The fixed tables that turn the small codes stored in render states and
// texture environments into OpenGL enumerations.

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/Stream.h"

namespace Rend {
namespace Tables {

inline constexpr GLenum alphaCompare[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                          GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
inline constexpr GLenum depthCompare[] = {GL_NEVER, GL_LESS, GL_LEQUAL, GL_GREATER,
                                          GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS};
inline constexpr GLenum blendSource[] = {
    GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_CONSTANT_COLOR,
    GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA};
inline constexpr GLenum blendDestination[] = {
    GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR,
    GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA};
// Entry 0: leave the current equation.
inline constexpr GLenum blendEquation[] = {0, GL_FUNC_ADD_EXT, GL_MIN_EXT, GL_MAX_EXT,
                                           GL_FUNC_SUBTRACT_EXT, GL_FUNC_REVERSE_SUBTRACT_EXT};
inline constexpr GLenum cullFace[] = {GL_BACK, GL_FRONT, GL_FRONT_AND_BACK};
inline constexpr GLenum frontFace[] = {GL_CW, GL_CCW};
inline constexpr GLenum hint[] = {GL_FASTEST, GL_NICEST};
inline constexpr GLenum fogMode[] = {GL_LINEAR, GL_EXP, GL_EXP2};
inline constexpr GLenum logicOp[] = {GL_CLEAR, GL_SET, GL_COPY, GL_COPY_INVERTED, GL_NOOP, GL_INVERT,
                                     GL_AND, GL_NAND, GL_OR, GL_NOR, GL_XOR, GL_EQUIV,
                                     GL_AND_REVERSE, GL_AND_INVERTED, GL_OR_REVERSE, GL_OR_INVERTED};
inline constexpr GLenum materialFace[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
// Entry 0: no colour material, the material colours are set instead.
inline constexpr GLenum colourMaterial[] = {0, GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_AMBIENT_AND_DIFFUSE};
inline constexpr GLenum polygonFace[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
inline constexpr GLenum polygonMode[] = {GL_POINT, GL_LINE, GL_FILL};
inline constexpr GLenum shadeModel[] = {GL_FLAT, GL_SMOOTH};
inline constexpr GLenum stencilOp[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR,
                                       GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};

inline constexpr GLenum envMode[] = {GL_REPLACE, GL_DECAL, GL_MODULATE, GL_BLEND, GL_ADD, GL_COMBINE_ARB};
inline constexpr GLenum combineFunction[] = {GL_REPLACE, GL_MODULATE, GL_ADD, GL_ADD_SIGNED_ARB,
                                             GL_SUBTRACT_ARB, GL_INTERPOLATE_ARB, GL_DOT3_RGB_EXT,
                                             GL_DOT3_RGBA_EXT};
inline constexpr GLenum combineSource[] = {
    GL_TEXTURE, GL_TEXTURE0_ARB, GL_TEXTURE1_ARB, GL_TEXTURE2_ARB, GL_TEXTURE3_ARB, GL_TEXTURE4_ARB,
    GL_TEXTURE5_ARB, GL_TEXTURE6_ARB, GL_TEXTURE7_ARB, GL_PRIMARY_COLOR_ARB, GL_CONSTANT_ARB,
    GL_PREVIOUS_ARB};
inline constexpr GLenum combineOperand[] = {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                            GL_ONE_MINUS_SRC_ALPHA};
inline constexpr GLint colourScale[] = {1, 2, 4};

// The OpenGL names of texture units 0 to 7.
inline constexpr GLenum textureUnit[] = {GL_TEXTURE0_ARB, GL_TEXTURE1_ARB, GL_TEXTURE2_ARB,
                                         GL_TEXTURE3_ARB, GL_TEXTURE4_ARB, GL_TEXTURE5_ARB,
                                         GL_TEXTURE6_ARB, GL_TEXTURE7_ARB};

template <class T, size_t N>
constexpr int32_t size(const T (&)[N]) { return static_cast<int32_t>(N); }

// Entry `code` of a table; codes are checked when they are read, so an
// out-of-range code here is a programming error and reports as one.
template <class T, size_t N>
T at(const T (&table)[N], int32_t code) {
    if (code < 0 || static_cast<size_t>(code) >= N)
        throw std::logic_error("render state code " + std::to_string(code) + " is outside its table");
    return table[code];
}

// Reads a 4-byte table code. A code that arrived but lies outside its table
// ends the read with a runtime error naming the class and the field; a stream
// that ends first leaves the field as it was.
inline void readCode(std::istream& is, int32_t& field, int32_t tableSize, const char* owner,
                     const char* what) {
    int32_t v = 0;
    if (!Core::readI32(is, v)) return;
    if (v < 0 || v >= tableSize)
        throw std::runtime_error(std::string(owner) + ": " + what + " code " + std::to_string(v) +
                                 " is outside its table (0 to " + std::to_string(tableSize - 1) + ")");
    field = v;
}

} // namespace Tables
} // namespace Rend
