#pragma once

#include "core/CreatorRegistry.h"
#include "core/Envelope.h"
#include "core/TimeFunctions.h"

namespace Math {

using EnvelopeCreator = Core::CreatorOf<Envelope>;
using Vector2EnvelopeCreator = Core::CreatorOf<Vector2Envelope>;
using Vector3EnvelopeCreator = Core::CreatorOf<Vector3Envelope>;
using Vector4EnvelopeCreator = Core::CreatorOf<Vector4Envelope>;
using RandomFunctionCreator = Core::CreatorOf<RandomFunction>;
using SinusFunctionCreator = Core::CreatorOf<SinusFunction>;
using SawToothFunctionCreator = Core::CreatorOf<SawToothFunction>;
using InvSawToothFunctionCreator = Core::CreatorOf<InvSawToothFunction>;
using TriangleFunctionCreator = Core::CreatorOf<TriangleFunction>;
using QuadFunctionCreator = Core::CreatorOf<QuadFunction>;
using FFTFunctionCreator = Core::CreatorOf<FFTFunction>;

// Registers the envelopes and time functions with the object factory.
void registerCreators();

} // namespace Math
