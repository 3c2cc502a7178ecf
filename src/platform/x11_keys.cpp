/*
 * Maps an X keysym to a virtual-key code. Contiguous keysym ranges are tried first: letters,
 * digits, keypad digits and function keys. Then a switch handles the named keys. Every keysym not
 * listed gives 0.
 */
#include "platform/x11_keys.h"

#include <X11/keysym.h>

namespace Platform {

int virtualKeyFromKeysym(unsigned long ks) {
    // Lower- and upper-case keysyms both give the upper-case ASCII code, so 'a' and 'A' are one
    // key.
    if (ks >= XK_a && ks <= XK_z) return static_cast<int>(ks - XK_a) + 'A';
    if (ks >= XK_A && ks <= XK_Z) return static_cast<int>(ks - XK_A) + 'A';
    if (ks >= XK_0 && ks <= XK_9) return static_cast<int>(ks - XK_0) + '0';
    // Keypad digits give 96 to 105; XK_KP_5, for example, gives 101.
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return static_cast<int>(ks - XK_KP_0) + 96;
    // F1 gives 112 and F24 gives 135.
    if (ks >= XK_F1 && ks <= XK_F24) return static_cast<int>(ks - XK_F1) + 112;
    switch (ks) {
    case XK_Cancel: case XK_Break: return 3;
    case XK_BackSpace: return 8;
    case XK_Tab: case XK_ISO_Left_Tab: return 9;
    case XK_Clear: case XK_KP_Begin: return 12;
    case XK_Return: case XK_KP_Enter: return 13;
    case XK_Pause: return 19;
    // Codes used by the window layer come from VirtualKey; the rest are written as plain numbers.
    case XK_Caps_Lock: return VkCapital;
    case XK_Escape: return 27;
    case XK_space: case XK_KP_Space: return 32;
    case XK_Prior: case XK_KP_Prior: return 33;
    case XK_Next: case XK_KP_Next: return 34;
    case XK_End: case XK_KP_End: return 35;
    case XK_Home: case XK_KP_Home: return 36;
    case XK_Left: case XK_KP_Left: return 37;
    case XK_Up: case XK_KP_Up: return 38;
    case XK_Right: case XK_KP_Right: return 39;
    case XK_Down: case XK_KP_Down: return 40;
    case XK_Print: case XK_Sys_Req: return 44;
    case XK_Insert: case XK_KP_Insert: return 45;
    case XK_Delete: case XK_KP_Delete: return 46;
    case XK_Help: return 47;
    case XK_Super_L: return 91;
    case XK_Super_R: return 92;
    case XK_Menu: return 93;
    case XK_KP_Multiply: return 106;
    case XK_KP_Add: return 107;
    case XK_KP_Separator: return 108;
    case XK_KP_Subtract: return 109;
    case XK_KP_Decimal: return 110;
    case XK_KP_Divide: return 111;
    case XK_Num_Lock: return 144;
    case XK_Scroll_Lock: return 145;
    case XK_Shift_L: return VkLShift;
    case XK_Shift_R: return VkRShift;
    case XK_Control_L: return VkLControl;
    case XK_Control_R: return VkRControl;
    // Alt and Meta on the left share one code; on the right, AltGr (ISO_Level3_Shift) and
    // Mode_switch count as the right one too.
    case XK_Alt_L: case XK_Meta_L: return VkLMenu;
    case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: case XK_Mode_switch: return VkRMenu;
    // Both keysyms of a punctuation key give the same code, so the code does not change with
    // Shift.
    case XK_semicolon: case XK_colon: return 186;
    case XK_equal: case XK_plus: return 187;
    case XK_comma: case XK_less: return 188;
    case XK_minus: case XK_underscore: return 189;
    case XK_period: case XK_greater: return 190;
    case XK_slash: case XK_question: return 191;
    case XK_grave: case XK_asciitilde: return 192;
    case XK_bracketleft: case XK_braceleft: return 219;
    case XK_backslash: case XK_bar: return 220;
    case XK_bracketright: case XK_braceright: return 221;
    case XK_apostrophe: case XK_quotedbl: return 222;
    default: return 0;
    }
}

} // namespace Platform
