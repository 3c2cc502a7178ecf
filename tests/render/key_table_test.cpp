// X keysyms through the window layer's virtual-key codes to the codes the
// application hooks receive.

#include <gtest/gtest.h>
#include <X11/keysym.h>

#include "platform/x11_keys.h"
#include "render/KeyTable.h"

namespace {

// One keysym, whether the key counts as upper case, and the application code expected, where 0
// means none.
struct KeyCase {
    unsigned long keysym;
    bool upper;
    int code;
};

// Letters give lower-case codes unless upper is set, even for XK_Z. Digits ignore upper. Keypad Up
// gives the same code as Up, and ISO Level3 Shift the same as right Alt. Separator, F16 and eacute
// give 0.
TEST(KeyTable, KeysymsGiveTheApplicationCodes) {
    const KeyCase cases[] = {
        {XK_Escape, false, 27},      {XK_Return, false, 13},      {XK_BackSpace, false, 8},
        {XK_Tab, false, 9},          {XK_space, false, 32},       {XK_Pause, false, 19},
        {XK_Break, false, 318},      {XK_Clear, false, 12},       {XK_Caps_Lock, false, 301},
        {XK_a, false, 97},           {XK_a, true, 65},            {XK_z, false, 122},
        {XK_Z, false, 122},          {XK_0, false, 48},           {XK_9, true, 57},
        {XK_KP_5, false, 261},       {XK_KP_0, false, 256},       {XK_KP_Multiply, false, 268},
        {XK_KP_Add, false, 270},     {XK_KP_Subtract, false, 269}, {XK_KP_Decimal, false, 266},
        {XK_KP_Divide, false, 267},  {XK_KP_Separator, false, 0}, {XK_F1, false, 282},
        {XK_F12, false, 293},        {XK_F15, false, 296},        {XK_F16, false, 0},
        {XK_Prior, false, 280},      {XK_Next, false, 281},       {XK_End, false, 279},
        {XK_Home, false, 278},       {XK_Left, false, 276},       {XK_Up, false, 273},
        {XK_Right, false, 275},      {XK_Down, false, 274},       {XK_KP_Up, false, 273},
        {XK_Print, false, 316},      {XK_Insert, false, 277},     {XK_Delete, false, 127},
        {XK_Help, false, 315},       {XK_Super_L, false, 311},    {XK_Super_R, false, 312},
        {XK_Menu, false, 319},       {XK_Num_Lock, false, 300},   {XK_Scroll_Lock, false, 302},
        {XK_Shift_L, false, 304},    {XK_Shift_R, false, 303},    {XK_Control_L, false, 306},
        {XK_Control_R, false, 305},  {XK_Alt_L, false, 308},      {XK_Alt_R, false, 307},
        {XK_ISO_Level3_Shift, false, 307},
        {XK_semicolon, false, 59},   {XK_equal, false, 61},       {XK_comma, false, 44},
        {XK_minus, false, 45},       {XK_period, false, 46},      {XK_slash, false, 47},
        {XK_grave, false, 96},       {XK_bracketleft, false, 91}, {XK_backslash, false, 92},
        {XK_bracketright, false, 93}, {XK_apostrophe, false, 39}, {XK_eacute, false, 0},
    };
    for (const KeyCase& c : cases) {
        // Each keysym goes first to the window layer's virtual key and then to the application
        // code, so a failure message shows both values.
        int vk = Platform::virtualKeyFromKeysym(c.keysym);
        EXPECT_EQ(Rend::translateVirtualKey(vk, c.upper), c.code)
            << "keysym 0x" << std::hex << c.keysym << " (virtual key " << std::dec << vk << ")";
    }
}

TEST(KeyTable, VirtualKeysWithoutAnApplicationCode) {
    // The generic modifier codes, the extra OEM key and codes past the table.
    const int vks[] = {0, 16, 17, 18, 108, 127, 146, 159, 166, 255, -1, 1000};
    // Codes below 0 or past the table give 0, as do the listed codes inside it.
    for (int vk : vks) EXPECT_EQ(Rend::translateVirtualKey(vk, false), 0) << vk;
    // Two virtual keys that do map are checked directly, with no keysym in between.
    EXPECT_EQ(Rend::translateVirtualKey(42, false), 316);
    EXPECT_EQ(Rend::translateVirtualKey(223, false), 96);
}

} // namespace
