#pragma once
// The window renderer with empty application hooks: an application derives
// from it and overrides what it needs (update it must define).

#include "render/RendererWIN.h"

namespace Rend {

class ApplicationAdapter : public RendererWIN {
public:
    ~ApplicationAdapter() override = default;
    void init() override {}
    void shutdown() override {}
    void render() override {}
    void handleMouseMove(int, int) override {}
    void handleMouseDown(int, int, int) override {}
    void handleMouseUp(int, int, int) override {}
    void handleKeyDown(int) override {}
    void handleKeyUp(int) override {}
    void handleActivate() override {}
    void handleDeactivate() override {}
    void handleResize(int, int) override {}
};

} // namespace Rend
