#pragma once
// X keysyms to the virtual-key codes the renderer's key table starts from,
// with the left and right modifier keys told apart.

namespace Platform {

// Virtual-key codes with a meaning of their own in the window layer.
enum VirtualKey {
    VkShift = 16, VkControl = 17, VkMenu = 18, VkCapital = 20,
    VkLShift = 160, VkRShift = 161, VkLControl = 162, VkRControl = 163, VkLMenu = 164, VkRMenu = 165,
};

// The virtual-key code of a keysym; 0 for keysyms without one. Keypad digits
// and the keypad decimal point give their keypad codes; the keypad's cursor
// keys (Num Lock off) give the plain cursor-key codes.
int virtualKeyFromKeysym(unsigned long keysym);

} // namespace Platform
