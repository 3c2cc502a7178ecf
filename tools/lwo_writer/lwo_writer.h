#pragma once
// Writes LWO2 objects ("FORM" of type "LWO2") byte by byte: chunks and
// sub-chunks get their sizes and pad bytes when closed, or the size given
// instead, so that tests can write objects that lie about themselves.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lwow {

using P3 = std::array<float, 3>;

class Writer {
 public:
  std::vector<uint8_t> bytes;

  Writer& id(const char* four);
  Writer& u1(uint8_t v);
  Writer& u2(uint16_t v);
  Writer& u4(uint32_t v);
  Writer& f4(float v);
  Writer& f4s(std::initializer_list<float> vs);
  // Two bytes below 0xFF00, else (or when wide) 0xFF and three bytes.
  Writer& vx(uint32_t v, bool wide = false);
  // The string, a zero byte and the pad byte of an even length.
  Writer& s0(const std::string& s);
  Writer& raw(const std::vector<uint8_t>& b);

  // Opens a chunk (4-byte size) or a sub-chunk (2-byte size).
  Writer& chunk(const char* id);
  Writer& sub(const char* id);
  // Closes the innermost one: its size is what was written (or `size` when
  // not negative); a pad byte follows odd data unless `pad` is false.
  Writer& close(long long size = -1, bool pad = true);

  // "FORM" and "LWO2" opened; finish() closes the FORM and gives the bytes.
  static Writer object();
  std::vector<uint8_t> finish();

 private:
  struct Open {
    size_t at;  // where the size field starts
    bool wide;
  };
  std::vector<Open> open_;
};

// Chunks of the geometry.
void layr(Writer& w, uint16_t number, const std::string& name, int parent = -1, P3 pivot = {0, 0, 0});
void pnts(Writer& w, const std::vector<P3>& points);
void pols(Writer& w, const std::vector<std::vector<uint32_t>>& polygons, bool wide = false);
void tags(Writer& w, const std::vector<std::string>& strings);
// Entries of (polygon, tag).
void ptag(Writer& w, const char* type, const std::vector<std::array<uint32_t, 2>>& entries, bool wide = false);

struct MapEntry {
  uint32_t point;
  uint32_t polygon;  // VMAD only
  std::vector<float> values;
};
void vmap(Writer& w, const char* type, uint16_t dimension, const std::string& name, const std::vector<MapEntry>& entries,
          bool wide = false);
void vmad(Writer& w, const char* type, uint16_t dimension, const std::string& name, const std::vector<MapEntry>& entries,
          bool wide = false);

// An image-map block: projection, axis, and a texture mapping when `mapping`.
struct ImageBlock {
  uint16_t projection = 5;
  uint16_t axis = 3;
  std::string vmap;  // written when not empty
  bool mapping = true;
  P3 center = {0, 0, 0};
  P3 size = {1, 1, 1};
  uint32_t image = 1;
};
void image_block(Writer& w, const ImageBlock& b);
// "SURF" with a colour, transparency when not 0, and the given blocks.
void surf(Writer& w, const std::string& name, P3 color, float transparency = 0.0f,
          const std::vector<ImageBlock>& blocks = {});
void clip(Writer& w, uint32_t index, const std::string& path);

// Whole objects.
// The cube of the format's own example: "TAGS" first, an 18-byte "LAYR"
// without a parent, 8 points (box +-0.5), 6 quads of surface "Default".
std::vector<uint8_t> cube();
// One quad (0,0,0) (1,0,0) (1,1,0) (0,1,0) of surface "tex" with a planar
// image block about Z (centre (0.5, 0.5, 0), size 1) and a clip "a/b/c.png".
std::vector<uint8_t> textured_quad();
// The sample demo's object: layer 1 of quads and a hexagon with a UV map
// "uv" and a VMAD seam, surfaces "sample.textured" and the transparent
// "sample.additive" with a planar block, a clip and an envelope; a second
// layer of one triangle.
std::vector<uint8_t> sample_object();
// The geometry of grid(side): "PNTS" with its (side + 1)^2 points (i, j, 0),
// row by row, and "POLS" with its side x side quads, 4-byte indices.
void grid_points_and_quads(Writer& w, uint32_t side);
// A grid of side x side quads in the z = 0 plane, with 4-byte indices, a UV
// map "uv", a VMAD seam on the first column, and two surfaces: "grid.solid"
// and the transparent "grid.glass" for the second half of the rows.
std::vector<uint8_t> grid(uint32_t side);

}  // namespace lwow
