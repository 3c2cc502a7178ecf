#pragma once
// The sample demo's rendering content: two images made here (a PNG and a
// JPEG), textures of each kind and named render-state sets.

#include <cstdint>
#include <string>
#include <vector>

#include "core/KXCFormat.h"
#include "render/TextureKinds.h"

namespace mkdemo {

// PNG bytes of RGBA pixels, top row first.
std::vector<uint8_t> encodePNG(const std::vector<uint8_t>& rgba, int width, int height);
// The checker's RGBA pixels, 64 x 64: squares of 8 texels in its two colours,
// the light ones where (x + shift) / 8 + (y + shift) / 8 is even; the alpha
// falling from 255 by 3 a row when `ramp`, opaque otherwise.
std::vector<uint8_t> checkerRGBA(int shift, bool ramp);
// JPEG bytes (quality 90) of RGB pixels, top row first.
std::vector<uint8_t> encodeJPEG(const std::vector<uint8_t>& rgb, int width, int height);
// The RGB pixels of "sample.jpg"'s gradient at side x side texels: red
// rising to the right, green downwards, blue falling along both.
std::vector<uint8_t> gradientRGB(int side);
// An image resource of encoded bytes with its format code and alias.
Core::Ref<Core::Resource> imageResource(const std::string& name, const std::vector<uint8_t>& data, int format,
                                        const std::string& alias);
// A texture image naming the image by its name, with a filter code.
Core::Ref<Rend::TextureImage> textureImage(const std::string& imageName, int filter);

// Adds to the container:
//   "sample.png"     image resource, 2D, format 8 (RGBA), alias "checker":
//                    a 64 x 64 checkerboard with an alpha ramp;
//   "sample.jpg"     image resource, 2D, format 7 (RGB), alias "gradient":
//                    a 64 x 64 colour gradient;
//   "brush.png"      image resource, 2D, format 8 (RGBA), alias "brush":
//                    a 64 x 64 soft round brush (white, alpha falling off);
//   "renderer.rend"  the renderer resource with the textures
//                    "sample.png" (TextureImage, filter 5: mipmapped),
//                    "sample.jpg" (TextureImage, filter 1),
//                    "brush.png" (TextureImage, filter 1),
//                    "screen.copy" (InternalTexture 256 x 256 RGBA),
//                    "shadow.depth" (DepthTexture 256 x 256),
//                    "offscreen" (PBufferTexture 256 x 256, no mipmaps),
//                    "blur.box", "blur.radial", "blur.spiral" (InternalTexture
//                    256 x 256 RGB, the blurs' destinations: opaque when read)
//                    and the shaders "sample.textured" (the checker on unit
//                    0, material, depth test), "sample.additive" (the
//                    gradient added with blending, no depth writes, no
//                    culling) and "sample.sparks" (the brush added, weighed by
//                    its alpha, no depth writes, no culling: the particles).
// The renderer resource writes the texture and shader registries, which this
// fills (after emptying them): keep them as they are until the container is
// written. Registers the renderer's classes and the image resource.
void addRenderContent(Core::KXCFormat& kxc);

// In the texture registry, in place of its pbuffer textures: `count`
// pbuffers "p0", "p1", ... of width x height without mipmaps.
void usePBuffers(int count, int width, int height);

} // namespace mkdemo
