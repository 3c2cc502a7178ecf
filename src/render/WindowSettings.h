#pragma once
// The window and pixel-format request the renderer opens its window with.

#include <cstdint>
#include <string>

namespace Rend {

struct WindowSettings {
    WindowSettings() { setDefaults(); }
    void setDefaults() {
        title = "Quarn";
        width = 640;
        height = 480;
        colourBits = 32;
        depthBits = 24;
        stencilBits = 8;
        accumBits = 0;
        fullscreen = false;
        waitForEvents = false;
        refreshRate = -1;
    }
    WindowSettings& operator=(const WindowSettings&) = default;
    WindowSettings(const WindowSettings&) = default;

    std::string title;
    int32_t width;
    int32_t height;
    int32_t colourBits;
    int32_t depthBits;
    int32_t stencilBits;
    int32_t accumBits;
    bool fullscreen;
    // Block in the message pump and never call update.
    bool waitForEvents;
    // Display frequency for the fullscreen mode; -1 keeps the current one.
    int32_t refreshRate;
};

} // namespace Rend
