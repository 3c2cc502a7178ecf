#pragma once
// Plain result holders that receive the value of a variable.

#include <cstdint>
#include <string>

#include "core/Math.h"

namespace Core {

class Value {
public:
    virtual ~Value() = default;
};

class IntegerValue : public Value {
public:
    int32_t value = 0;
};

class FloatValue : public Value {
public:
    float value = 0.0f;
};

class Vector2Value : public Value {
public:
    Math::Vector2 value;
};

class Vector3Value : public Value {
public:
    Math::Vector3 value;
};

class Vector4Value : public Value {
public:
    Math::Vector4 value;
};

class StringValue : public Value {
public:
    std::string value;
};

} // namespace Core
