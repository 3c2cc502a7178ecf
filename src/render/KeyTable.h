#pragma once
// Virtual-key codes to the key codes the application hooks receive.

namespace Rend {

// The application's code for a virtual-key code; 0 for codes without one.
// Letters are lower case unless `upperCase` (Shift or the Caps Lock key held).
int translateVirtualKey(int virtualKey, bool upperCase);

} // namespace Rend
