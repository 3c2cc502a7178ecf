#pragma once
// The process-wide gradient-noise tables: smooth pseudo-random values in one,
// two and three dimensions and a turbulence sum. Lattice cells repeat every
// 256 units.

#include <cstdint>

namespace Math {

class Perlin {
public:
    static constexpr int kTableSize = 4096;
    static constexpr int kEntries = kTableSize + kTableSize + 2;

    // The single object, created on first use with zeroed tables.
    static Perlin& instance();
    static void destroy();

    virtual ~Perlin() = default;

    // Fills the tables from the process-wide generator; a non-zero seed
    // reseeds the generator first.
    void init(uint32_t seed);

    float noise1(float x) const;
    float noise2(float x, float y) const;
    float noise3(float x, float y, float z) const;
    float turbulence(float x, float y, float z, float frequency) const;

    // One coordinate's lattice cell: its two corner indices and the offsets from them.
    struct Lattice {
        int b0 = 0, b1 = 0;
        float r0 = 0, r1 = 0;
    };

private:
    Perlin() = default;
    // The permutation entries of the four x-y corners of a cell.
    void corners(const Lattice& lx, const Lattice& ly, int& b00, int& b10, int& b01, int& b11) const;

    int32_t permutation_[kEntries] = {};
    float g3_[kEntries][3] = {};
    float g2_[kEntries][2] = {};
    float g1_[kEntries] = {};
};

} // namespace Math
