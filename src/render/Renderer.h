#pragma once
// The one OpenGL renderer of the process, and the application's hook set: a
// virtual interface through which the run loop drives a window, a timer and
// an application (RendererWIN fills the window part, ApplicationAdapter gives
// empty application hooks).

#include <cstdint>
#include <string>
#include <vector>

#include "core/Bounds.h"
#include "core/Countable.h"
#include "render/PBuffer.h"
#include "render/Program.h"
#include "render/State.h"
#include "render/Texture.h"
#include "render/TextureEnv.h"
#include "render/WindowSettings.h"

namespace SG {
class Camera;
class Light;
class Billboard;
class Mesh;
class Model;
class Node;
class PointLight;
class Particles;
struct Particle;
} // namespace SG

namespace Rend {

class Renderer {
public:
    // Bits of clear().
    enum { ClearColour = 1, ClearDepth = 2, ClearStencil = 4, ClearAccum = 8 };
    // Bits of the active-program mask.
    enum { VertexProgramBit = 1, FragmentProgramBit = 2, GLSLProgramBit = 4 };
    static constexpr uint32_t kAllStates = 0x3fff;
    static constexpr int kMaxTextureUnits = 8;

    Renderer();
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The window and run-loop interface, in slot order.
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool pumpMessages() = 0;
    virtual void swapBuffers() = 0;
    virtual void requestClose() = 0;
    virtual void redraw() = 0;
    virtual void setTitle(const std::string& title) { (void)title; }
    virtual void init() = 0;
    virtual void shutdown() = 0;
    virtual void update(float time) = 0;
    virtual void render() = 0;
    virtual void handleMouseMove(int x, int y) = 0;
    virtual void handleMouseDown(int x, int y, int button) = 0;
    virtual void handleMouseUp(int x, int y, int button) = 0;
    virtual void handleKeyDown(int key) = 0;
    virtual void handleKeyUp(int key) = 0;
    virtual void handleActivate() = 0;
    virtual void handleDeactivate() = 0;
    virtual void handleResize(int width, int height) = 0;
    virtual double getTime() = 0;
    virtual double getFrameTime() = 0;
    virtual void resetTimer() = 0;
    virtual void tickTimer() = 0;

    // The main loop: returns once the window is gone and the quit message came.
    void run();
    void setWindowSettings(const WindowSettings& settings) { settings_ = settings; }
    const WindowSettings& getWindowSettings() const { return settings_; }

    // The renderer made last; through it resources read from the container
    // reach the renderer.
    static Renderer* current();

    // Light and texture-unit counts from the current context (the run loop
    // does this right after opening).
    void queryLimits();
    int getLightCount() const { return lightCount_; }
    int getTextureUnitCount() const { return unitCount_; }

    // Clear end of life: called by the window's close path after the
    // application's shutdown, with the context still current.
    void cleanup();

    // Clearing.
    void setClearColor(float r, float g, float b, float a);
    void setClearDepth(float depth);
    void setClearStencil(int stencil);
    void setClearAccum(float r, float g, float b, float a);
    void clear(int bits);

    // Viewport.
    void setViewportSize(int width, int height);
    void resetViewport();
    int getWindowWidth() const { return records_.windowWidth; }
    int getWindowHeight() const { return records_.windowHeight; }
    void getViewport(int v[4]) const;

    // Render-state kinds.
    void enableAllStates() { records_.stateMask = kAllStates; }
    uint32_t getStateMask() const { return records_.stateMask; }

    // Statistics.
    struct Statistics {
        int32_t triangles = 0, particles = 0, meshes = 0, models = 0, billboards = 0, pointLights = 0;
    };
    void resetStatistics() { records_.stats = Statistics(); }
    Statistics& statistics() { return records_.stats; }

    // The view frustum from the matrices OpenGL holds now.
    const Vis::Frustum& updateFrustum();
    const Vis::Frustum& getFrustum() const { return records_.frustum; }
    SG::Camera* getCamera() const { return records_.camera; }
    // Replaces the frustum without OpenGL (tests and benchmarks collect with it).
    void setFrustum(const Vis::Frustum& frustum) { records_.frustum = frustum; }

    // Scene-graph drawing. The camera (not counted; null for none) sets up
    // both matrices and the frustum and stays current: viewport changes set
    // it up again.
    void setCamera(SG::Camera* camera);
    // glPushMatrix, then the transposed row-major matrix onto the modelview;
    // the caller pops.
    void pushTransform(const Math::Matrix4& matrix);
    // The flare sprite of a point light.
    void drawPointLight(SG::PointLight* light);

    // Light slots (the lights themselves are not counted).
    void addLight(SG::Light* light);
    void removeLight(SG::Light* light);
    void removeAllLights();
    void setupLight(int slot, SG::Light* light);
    int getEnabledLightMask() const { return records_.lightMask; }
    SG::Light* getLightSlot(int slot) const;
    int getLightSlotCount() const { return static_cast<int>(records_.lights.size()); }

    // Texture units 0 to 7.
    void bindTexture(int unit, const Core::Ref<Texture>& texture);
    void unbindTexture(int unit, const Core::Ref<Texture>& texture);
    void bindTextureToSampler(const std::string& sampler, const Core::Ref<Texture>& texture);
    void unbindTextureFromSampler(const std::string& sampler, const Core::Ref<Texture>& texture);
    void unbindAllTextures();
    Core::Ref<Texture> getUnitTexture(int unit) const;

    // Render targets by name: "screen" is the window, any other name a
    // pbuffer of the renderer's list.
    Core::Ref<PBuffer> createPBuffer(const std::string& name, int width, int height, bool mipmap);
    Core::Ref<PBuffer> findPBuffer(const std::string& name) const;
    void setRenderTarget(const std::string& name);
    Core::Ref<PBuffer> getRenderTarget() const { return records_.renderTarget; }
    const std::vector<Core::Ref<PBuffer>>& getPBuffers() const { return pbuffers_; }

    // The two parameters of a texture filter code on the bound texture of a target.
    void setTextureFilter(int target, int code);

    // Programs.
    void addGLSLProgram(const Core::Ref<Program>& program);
    Core::Ref<Program> findGLSLProgram(const std::string& name) const;
    const std::vector<Core::Ref<Program>>& getGLSLPrograms() const { return glslPrograms_; }
    Core::Ref<Program> findVertexProgram(const std::string& name) const;
    Core::Ref<Program> findFragmentProgram(const std::string& name) const;
    void bindGLSLProgram(const Core::Ref<Program>& program);
    void unbindGLSLProgram(const Core::Ref<Program>& program);
    void bindVertexProgram(const Core::Ref<Program>& program);
    void unbindVertexProgram(const Core::Ref<Program>& program);
    void bindFragmentProgram(const Core::Ref<Program>& program);
    void unbindFragmentProgram(const Core::Ref<Program>& program);
    int getActiveProgramMask() const { return records_.activePrograms; }
    Core::Ref<Program> getCurrentGLSLProgram() const { return records_.currentGLSL; }

    // Default states of kinds 0 to 10, then textures, lights and programs.
    void resetStates();

    // What the renderer keeps beside OpenGL's own state: taken and put back
    // whole around drawing that must leave no trace. Putting it back makes no
    // OpenGL call.
    struct Records {
        uint32_t stateMask = kAllStates;
        SG::Camera* camera = nullptr;
        Vis::Frustum frustum;
        std::vector<SG::Light*> lights;
        int32_t lightMask = 0;
        int32_t windowWidth = 0, windowHeight = 0;
        int32_t viewport[4] = {0, 0, 0, 0};
        float clearColour[4] = {0, 0, 0, 1};
        float clearAccum[4] = {0, 0, 0, 1};
        float clearDepth = 0.0f;
        int32_t clearStencil = 0;
        Core::Ref<Texture> unitTextures[kMaxTextureUnits];
        int32_t activePrograms = 0;
        Core::Ref<Program> currentVertex, currentFragment, currentGLSL;
        Statistics stats;
        Core::Ref<PBuffer> renderTarget;
    };
    Records getRecords() const;
    void setRecords(const Records& records);

    // One apply operation per state kind; a null state does nothing except
    // for cull, which then sets OpenGL's defaults.
    void applyAlphaState(AlphaState* s);
    void applyBlendState(BlendState* s);
    void applyCullState(CullState* s);
    void applyDitherState(DitherState* s);
    void applyFogState(FogState* s);
    void applyLogicOpState(LogicOpState* s);
    void applyMaterialState(MaterialState* s);
    void applyPolygonState(PolygonState* s);
    void applyStencilState(StencilState* s);
    void applyTextureState(TextureState* s);
    void applyZBufferState(ZBufferState* s);
    void applyProgramState(ProgramState* s);
    void restoreTextureState(TextureState* s);
    // The apply operation of `kind` with the given state, taken as that
    // kind's class.
    void applyState(int kind, State* state);
    // The apply operation of `kind` with the renderer's default state of it.
    void applyDefaultState(int kind);
    // The default state of a kind (null for the program kind, or after cleanup).
    State* getDefaultState(int kind) const;

    // A mesh group by group with its arrays bound; a model's mesh; a
    // billboard's camera-facing quad (mode 0, 1, 2; half-sizes). A node whose
    // lit flag is 0 draws with OpenGL lighting off while lights are enabled.
    void drawMesh(SG::Mesh* mesh);
    void drawModel(SG::Model* model);
    void drawBillboard(SG::Billboard* billboard);
    // A particle system: every record counted (2 triangles each), the alive
    // ones drawn once per draw-mode bit (1 points, 2 streaks, 4 camera-facing
    // quads, 8 a line loop), under the system's shader.
    void drawParticles(SG::Particles* system);
    // One record's colour and its quad spanned by X and Y, half-size its size,
    // among the camera-facing quads drawParticles sends (from arrays, in one
    // primitive: see RendererParticles.cpp).
    void drawParticleQuad(const SG::Particle& p, const Math::Vector3& X, const Math::Vector3& Y);

    // Texture environments on the active unit.
    void applyTextureEnv(int target, const Core::Ref<TextureEnv>& env);
    void restoreTextureEnv(int target, const Core::Ref<TextureEnv>& env);

protected:
    int32_t lightCount_ = 0;
    int32_t unitCount_ = 0;
    WindowSettings settings_;

private:
    // Lighting off around an unlit node while lights are enabled; whether it was.
    bool beginUnlit(const SG::Node* node);
    void endUnlit(bool wasTurnedOff);
    bool stateOn(int kind) const { return (records_.stateMask & (1u << kind)) != 0; }
    bool unitUsable(int unit) const;
    // Light slots that loops visit: below the light count and inside the table.
    int usableLightSlots() const;
    void selectUnit(int unit);

    Records records_;
    std::vector<Core::Ref<Program>> vertexPrograms_, fragmentPrograms_, glslPrograms_;
    Core::Ref<State> defaults_[StateKindCount];
    std::vector<Core::Ref<PBuffer>> pbuffers_;
};

} // namespace Rend
