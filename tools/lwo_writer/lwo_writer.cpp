/*
 * Builds LWO2 object files as byte vectors. Writer appends big-endian numbers, four-character IDs,
 * padded strings and variable-length indices, and keeps a stack of open chunks and subchunks whose
 * size fields are filled in as each one closes. The free functions each write one chunk onto a
 * Writer, and cube, textured_quad, sample_object and grid combine them into whole objects. An
 * object starts with Writer::object, which leaves FORM open. Chunks close innermost first, and
 * finish closes whatever is still open and returns the bytes.
 */
#include "lwo_writer.h"

#include <cmath>
#include <cstring>

namespace lwow {

// Copies exactly four bytes, so the ID must have at least four characters; there is no terminator.
Writer& Writer::id(const char* four) {
  bytes.insert(bytes.end(), four, four + 4);
  return *this;
}

Writer& Writer::u1(uint8_t v) {
  bytes.push_back(v);
  return *this;
}

// Big-endian, high byte first: 0x1234 is written as 12 34.
Writer& Writer::u2(uint16_t v) {
  bytes.push_back(uint8_t(v >> 8));
  bytes.push_back(uint8_t(v));
  return *this;
}

Writer& Writer::u4(uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) bytes.push_back(uint8_t(v >> s));
  return *this;
}

// Writes the float's bit pattern through u4, so it too is big-endian.
Writer& Writer::f4(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u4(u);
}

Writer& Writer::f4s(std::initializer_list<float> vs) {
  for (float v : vs) f4(v);
  return *this;
}

// An index below 0xFF00 takes two bytes unless wide is set. Any other index takes four, with 0xFF
// in the top byte and only the low 24 bits of v kept. Example: 0xFF00 is written as FF 00 FF 00.
Writer& Writer::vx(uint32_t v, bool wide) {
  if (!wide && v < 0xFF00) return u2(uint16_t(v));
  return u4(0xFF000000u | (v & 0xFFFFFF));
}

// The terminator plus one pad byte keep the total even: "uv" becomes four bytes, "tex" four, and
// "" two zeros.
Writer& Writer::s0(const std::string& s) {
  bytes.insert(bytes.end(), s.begin(), s.end());
  bytes.push_back(0);
  if (s.size() % 2 == 0) bytes.push_back(0);
  return *this;
}

Writer& Writer::raw(const std::vector<uint8_t>& b) {
  bytes.insert(bytes.end(), b.begin(), b.end());
  return *this;
}

// Records where the 4-byte size placeholder starts, so close can patch it once the data is known.
Writer& Writer::chunk(const char* name) {
  id(name);
  open_.push_back({bytes.size(), true});
  return u4(0);
}

Writer& Writer::sub(const char* name) {
  id(name);
  open_.push_back({bytes.size(), false});
  return u2(0);
}

// Patches the innermost open size field with the bytes written after it, or with size when that is
// not negative. A 2-byte subchunk field keeps only the low 16 bits. A pad byte after odd data is
// added after the count, so it is not counted in the size.
Writer& Writer::close(long long size, bool pad) {
  const Open o = open_.back();
  open_.pop_back();
  const size_t data = o.at + (o.wide ? 4 : 2);
  const uint64_t written = bytes.size() - data;
  const uint64_t n = size >= 0 ? uint64_t(size) : written;
  if (o.wide) {
    for (int i = 0; i < 4; ++i) bytes[o.at + i] = uint8_t(n >> (24 - 8 * i));
  } else {
    bytes[o.at] = uint8_t(n >> 8);
    bytes[o.at + 1] = uint8_t(n);
  }
  if (pad && (written & 1)) bytes.push_back(0);
  return *this;
}

// FORM stays open, and "LWO2" counts as part of its data.
Writer Writer::object() {
  Writer w;
  w.chunk("FORM").id("LWO2");
  return w;
}

// FORM is closed last, so its size covers every chunk written.
std::vector<uint8_t> Writer::finish() {
  while (!open_.empty()) close();
  return bytes;
}

// Writes the fields in this order: number, a zero flags word, the pivot, then the name. The parent
// index is written only when parent is not negative.
void layr(Writer& w, uint16_t number, const std::string& name, int parent, P3 pivot) {
  w.chunk("LAYR").u2(number).u2(0).f4s({pivot[0], pivot[1], pivot[2]}).s0(name);
  if (parent >= 0) w.u2(uint16_t(parent));
  w.close();
}

void pnts(Writer& w, const std::vector<P3>& points) {
  w.chunk("PNTS");
  for (const P3& p : points) w.f4s({p[0], p[1], p[2]});
  w.close();
}

// Each polygon's vertex count goes into a u2, so only its low 16 bits are kept.
void pols(Writer& w, const std::vector<std::vector<uint32_t>>& polygons, bool wide) {
  w.chunk("POLS").id("FACE");
  for (const auto& p : polygons) {
    w.u2(uint16_t(p.size()));
    for (uint32_t i : p) w.vx(i, wide);
  }
  w.close();
}

void tags(Writer& w, const std::vector<std::string>& strings) {
  w.chunk("TAGS");
  for (const std::string& s : strings) w.s0(s);
  w.close();
}

// Each entry is a polygon index followed by a tag value.
void ptag(Writer& w, const char* type, const std::vector<std::array<uint32_t, 2>>& entries, bool wide) {
  w.chunk("PTAG").id(type);
  for (const auto& e : entries) w.vx(e[0], wide).u2(uint16_t(e[1]));
  w.close();
}

namespace {

// Each entry writes a point index, then a polygon index when polygons is set, then exactly
// dimension floats. Missing values are written as 0 and extra ones are dropped.
void map_chunk(Writer& w, const char* chunk, const char* type, uint16_t dimension, const std::string& name,
               const std::vector<MapEntry>& entries, bool polygons, bool wide) {
  w.chunk(chunk).id(type).u2(dimension).s0(name);
  for (const MapEntry& e : entries) {
    w.vx(e.point, wide);
    if (polygons) w.vx(e.polygon, wide);
    for (uint16_t k = 0; k < dimension; ++k) w.f4(k < e.values.size() ? e.values[k] : 0.0f);
  }
  w.close();
}

}  // namespace

void vmap(Writer& w, const char* type, uint16_t dimension, const std::string& name, const std::vector<MapEntry>& entries,
          bool wide) {
  map_chunk(w, "VMAP", type, dimension, name, entries, false, wide);
}

void vmad(Writer& w, const char* type, uint16_t dimension, const std::string& name, const std::vector<MapEntry>& entries,
          bool wide) {
  map_chunk(w, "VMAD", type, dimension, name, entries, true, wide);
}

// The IMAP header holds CHAN and ENAB and is closed before TMAP, which is written only when
// mapping is set. PROJ, AXIS, IMAG and an optional VMAP follow directly inside BLOK.
void image_block(Writer& w, const ImageBlock& b) {
  w.sub("BLOK");
  w.sub("IMAP").s0("\x80");
  w.sub("CHAN").id("COLR").close();
  w.sub("ENAB").u2(1).close();
  w.close();
  if (b.mapping) {
    w.sub("TMAP");
    w.sub("CNTR").f4s({b.center[0], b.center[1], b.center[2]}).vx(0).close();
    w.sub("SIZE").f4s({b.size[0], b.size[1], b.size[2]}).vx(0).close();
    w.sub("ROTA").f4s({0, 0, 0}).vx(0).close();
    w.sub("CSYS").u2(0).close();
    w.close();
  }
  w.sub("PROJ").u2(b.projection).close();
  w.sub("AXIS").u2(b.axis).close();
  w.sub("IMAG").vx(b.image).close();
  if (!b.vmap.empty()) w.sub("VMAP").s0(b.vmap).close();
  w.close();
}

// The name is followed by an empty source name. TRAN is written only for a nonzero transparency.
void surf(Writer& w, const std::string& name, P3 color, float transparency, const std::vector<ImageBlock>& blocks) {
  w.chunk("SURF").s0(name).s0("");
  w.sub("COLR").f4s({color[0], color[1], color[2]}).vx(0).close();
  w.sub("DIFF").f4(1.0f).vx(0).close();
  if (transparency != 0.0f) w.sub("TRAN").f4(transparency).vx(0).close();
  for (const ImageBlock& b : blocks) image_block(w, b);
  w.close();
}

void clip(Writer& w, uint32_t index, const std::string& path) {
  w.chunk("CLIP").u4(index);
  w.sub("STIL").s0(path).close();
  w.close();
}

// The cube has eight corners at ±0.5 and six quads, all on tag 0.
std::vector<uint8_t> cube() {
  Writer w = Writer::object();
  tags(w, {"Default"});
  layr(w, 0, "");  // 18 bytes: no parent
  pnts(w, {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f},
           {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}});
  w.chunk("BBOX").f4s({-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}).close();
  // Outward faces, counter-clockwise seen from outside.
  pols(w, {{0, 1, 2, 3}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}, {4, 7, 6, 5}});
  ptag(w, "SURF", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
  surf(w, "Default", {0.78f, 0.78f, 0.78f});
  return w.finish();
}

std::vector<uint8_t> textured_quad() {
  Writer w = Writer::object();
  tags(w, {"tex"});
  layr(w, 1, "quad", 0);
  pnts(w, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  pols(w, {{0, 1, 2, 3}});
  ptag(w, "SURF", {{0, 0}});
  clip(w, 1, "a/b/c.png");
  ImageBlock b;
  b.projection = 1;
  b.axis = 3;
  b.center = {0.5f, 0.5f, 0.0f};
  surf(w, "tex", {1, 1, 1}, 0.0f, {b});
  return w.finish();
}

std::vector<uint8_t> sample_object() {
  Writer w = Writer::object();
  tags(w, {"sample.textured", "sample.additive"});
  layr(w, 1, "sample", 0);
  std::vector<P3> pts = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
  // Adds six points on a circle of radius 0.5 centred at (3.5, 0.5), indices 6 to 11, which form
  // the third polygon.
  for (int i = 0; i < 6; ++i) {
    const float a = float(i) * 1.0471976f;
    pts.push_back({3.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a), 0.0f});
  }
  pnts(w, pts);
  pols(w, {{0, 1, 4, 3}, {1, 2, 5, 4}, {6, 7, 8, 9, 10, 11}});
  ptag(w, "SURF", {{0, 0}, {1, 0}, {2, 1}});
  vmap(w, "TXUV", 2, "uv",
       {{0, 0, {0, 0}}, {1, 0, {0.5f, 0}}, {2, 0, {1, 0}}, {3, 0, {0, 1}}, {4, 0, {0.5f, 1}}, {5, 0, {1, 1}}});
  // The seam: the second quad starts its texture over at its left edge.
  vmad(w, "TXUV", 2, "uv", {{1, 1, {0, 0}}, {4, 1, {0, 1}}});
  clip(w, 1, "images/sample.png");
  // This envelope chunk is built by hand: its index comes first, then TYPE, PRE, two keys each
  // followed by SPAN, and POST.
  w.chunk("ENVL").vx(1);
  w.sub("TYPE").u1(0).u1(3).close();
  w.sub("PRE ").u2(1).close();
  w.sub("KEY ").f4(0).f4(0).close();
  w.sub("SPAN").id("TCB ").f4s({0.5f, 0, 0}).close();
  w.sub("KEY ").f4(1).f4(1).close();
  w.sub("SPAN").id("LINE").close();
  w.sub("POST").u2(1).close();
  w.close();
  ImageBlock uv;
  uv.vmap = "uv";
  uv.mapping = false;
  surf(w, "sample.textured", {1, 1, 1}, 0.0f, {uv});
  // This surface is written directly rather than through surf, so that ADTR takes the place of
  // DIFF.
  w.chunk("SURF").s0("sample.additive").s0("");
  w.sub("COLR").f4s({1.0f, 0.5f, 0.2f}).vx(0).close();
  w.sub("ADTR").f4(1.0f).vx(0).close();
  ImageBlock planar;
  planar.projection = 1;
  planar.axis = 3;
  planar.center = {3.5f, 0.5f, 0.0f};
  image_block(w, planar);
  w.close();
  // A second layer with parent 1. Its point indices start again from 0.
  layr(w, 2, "second", 1);
  pnts(w, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
  pols(w, {{0, 1, 2}});
  ptag(w, "SURF", {{0, 0}});
  return w.finish();
}

// Writes (side+1)² points row by row, then one quad per cell with wide indices. For side 4 the row
// is 5, so cell j=1, i=2 has p=7 and the quad 7, 8, 13, 12.
void grid_points_and_quads(Writer& w, uint32_t side) {
  const uint32_t row = side + 1;
  w.chunk("PNTS");
  for (uint32_t j = 0; j <= side; ++j)
    for (uint32_t i = 0; i <= side; ++i) w.f4s({float(i), float(j), 0.0f});
  w.close();
  w.chunk("POLS").id("FACE");
  for (uint32_t j = 0; j < side; ++j)
    for (uint32_t i = 0; i < side; ++i) {
      const uint32_t p = j * row + i;
      w.u2(4).vx(p, true).vx(p + 1, true).vx(p + 1 + row, true).vx(p + row, true);
    }
  w.close();
}

std::vector<uint8_t> grid(uint32_t side) {
  Writer w = Writer::object();
  tags(w, {"grid.solid", "grid.glass"});
  layr(w, 1, "grid", 0);
  const uint32_t row = side + 1;
  grid_points_and_quads(w, side);
  w.chunk("PTAG").id("SURF");
  // Quads in the lower half of the rows get tag 0 and the rest get tag 1. For side 4, quads 0 to 7
  // get 0 and 8 to 15 get 1.
  for (uint32_t q = 0; q < side * side; ++q) w.vx(q, true).u2(q / side < side / 2 ? 0 : 1);
  w.close();
  w.chunk("VMAP").id("TXUV").u2(2).s0("uv");
  for (uint32_t j = 0; j <= side; ++j)
    for (uint32_t i = 0; i <= side; ++i) w.vx(j * row + i, true).f4(float(i) / float(side)).f4(float(j) / float(side));
  w.close();
  // Gives the left-edge points of the first quad in each row a u of 1 for that quad only. For side
  // 4 and j=1, points 5 and 10 on polygon 4 get v values of 0.25 and 0.5.
  w.chunk("VMAD").id("TXUV").u2(2).s0("uv");
  for (uint32_t j = 0; j < side; ++j) {
    const uint32_t p = j * row;
    w.vx(p, true).vx(j * side, true).f4(1.0f).f4(float(j) / float(side));
    w.vx(p + row, true).vx(j * side, true).f4(1.0f).f4(float(j + 1) / float(side));
  }
  w.close();
  ImageBlock uv;
  uv.vmap = "uv";
  uv.mapping = false;
  surf(w, "grid.solid", {0.8f, 0.8f, 0.8f}, 0.0f, {uv});
  surf(w, "grid.glass", {0.5f, 0.7f, 1.0f}, 0.5f, {uv});
  return w.finish();
}

}  // namespace lwow
