#pragma once
// Small stand-ins for the texture and program kinds, and an application that
// records its hooks.

#include <GL/glew.h>

#include <string>
#include <vector>

#include "render/ApplicationAdapter.h"
#include "render/Program.h"
#include "render/Texture.h"

namespace kxtest {

// A 2D texture with a real OpenGL object (made on first bind when a context
// is current) that counts its binds and unbinds.
class FakeTexture : public Rend::Texture {
public:
    explicit FakeTexture(const std::string& name = "tex") : name_(name) {}
    ~FakeTexture() override { deleteTexture(); }
    bool hasName(const std::string& n) override { return n == name_; }
    void bind() override {
        ++binds;
        if (!glName_) createTexture();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, glName_);
    }
    void unbind() override {
        ++unbinds;
        glDisable(GL_TEXTURE_2D);
    }
    void createTexture() override {
        GLuint n = 0;
        glGenTextures(1, &n);
        glName_ = n;
        glBindTexture(GL_TEXTURE_2D, n);
        const unsigned char px[4] = {255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    }
    void deleteTexture() override {
        if (glName_) {
            GLuint n = glName_;
            glDeleteTextures(1, &n);
            glName_ = 0;
        }
    }
    std::string getName() override { return name_; }

    int binds = 0, unbinds = 0;

private:
    std::string name_;
};

// A GLSL program that binds nothing in OpenGL but keeps a sampler table.
class FakeGLSL : public Rend::GLSLProgram {
public:
    explicit FakeGLSL(const std::string& name) { setName(name); }
    void bind() override { ++binds; }
    void unbind() override { ++unbinds; }
    void build() override {}
    void deleteObjects() override {}
    void addSampler(const std::string& name, int unit) { samplers_.emplace_back(name, unit); }
    int binds = 0, unbinds = 0;
};

class FakeVertexProgram : public Rend::VertexProgram {
public:
    void bind() override { ++binds; }
    void unbind() override { ++unbinds; }
    void build() override {}
    void deleteObjects() override {}
    int binds = 0, unbinds = 0;
};

// An application that writes every hook it receives into a log.
class RecordingApp : public Rend::ApplicationAdapter {
public:
    void init() override { log.push_back("init"); }
    void shutdown() override { log.push_back("shutdown"); }
    void update(float) override { log.push_back("update"); }
    void render() override { log.push_back("render"); }
    void handleResize(int w, int h) override {
        log.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
    void handleKeyDown(int key) override { log.push_back("keydown " + std::to_string(key)); }
    void handleKeyUp(int key) override { log.push_back("keyup " + std::to_string(key)); }
    void handleMouseDown(int x, int y, int b) override {
        log.push_back("mousedown " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(b));
    }
    void handleMouseUp(int x, int y, int b) override {
        log.push_back("mouseup " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(b));
    }

    std::vector<std::string> log;
};

} // namespace kxtest
