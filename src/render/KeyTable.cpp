/*
 * Turns a virtual-key code into the application's key code. Four contiguous ranges are mapped by
 * arithmetic, the remaining codes one by one in a switch, and every code not listed gives 0.
 */
#include "render/KeyTable.h"

namespace Rend {

int translateVirtualKey(int vk, bool upperCase) {
    if (vk >= 48 && vk <= 57) return vk;
    // Only this range depends on upperCase: 65 stays 65 when it is set and becomes 97 otherwise.
    if (vk >= 65 && vk <= 90) return upperCase ? vk : vk + 32;
    // These two ranges are moved by an offset, so 100 gives 260 and 115 gives 285.
    if (vk >= 96 && vk <= 105) return vk - 96 + 256;
    if (vk >= 112 && vk <= 126) return vk - 112 + 282;
    switch (vk) {
    case 3: return 318;
    case 8: return 8;
    case 9: return 9;
    case 12: return 12;
    case 13: return 13;
    case 19: return 19;
    case 20: return 301;
    case 27: return 27;
    case 32: return 32;
    case 33: return 280;
    case 34: return 281;
    case 35: return 279;
    case 36: return 278;
    case 37: return 276;
    case 38: return 273;
    case 39: return 275;
    case 40: return 274;
    // Two codes share a result here, as 192 and 223 do below.
    case 42: case 44: return 316;
    case 45: return 277;
    case 46: return 127;
    case 47: return 315;
    case 91: return 311;
    case 92: return 312;
    case 93: return 319;
    case 106: return 268;
    case 107: return 270;
    case 109: return 269;
    case 110: return 266;
    case 111: return 267;
    case 144: return 300;
    case 145: return 302;
    case 160: return 304;
    case 161: return 303;
    case 162: return 306;
    case 163: return 305;
    case 164: return 308;
    case 165: return 307;
    case 186: return 59;
    case 187: return 61;
    case 188: return 44;
    case 189: return 45;
    case 190: return 46;
    case 191: return 47;
    case 192: case 223: return 96;
    case 219: return 91;
    case 220: return 92;
    case 221: return 93;
    case 222: return 39;
    default: return 0;
    }
}

} // namespace Rend
