/*
 * Keeps a triangle mesh's vertices and faces in memory and mirrors them into OpenGL buffer objects
 * while the Buffers flag is set. Geometry is refreshed through computeFacePlanes,
 * computeVertexNormals and computeBounds. buildMaterialGroups sorts the face indices into one
 * index group per material. The uploads pack the vertices into one interleaved vertex buffer and
 * the groups into one index buffer. bindArrays and unbindArrays bracket each draw: per frame they
 * choose buffer offsets or plain client pointers, and they re-upload buffers whose names are no
 * longer live.
 */
#include "scene/Mesh.h"

#include <GL/glew.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "core/Stream.h"
#include "platform/gl_context.h"
#include "platform/gl_extensions.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace SG {

namespace {

// A test mask: bit 1 makes the vertex upload count as out of memory, and bit 2 the index upload,
// whatever glGetError reports.
int gUploadFailures = 0;

// Buffer calls need the extension and a current context: registry meshes
// outlive every context, and their destructors run at exit.
bool buffersAvailable() {
    return Platform::hasCurrentContext() && Platform::hasExtension(Platform::Extension::ARB_vertex_buffer_object);
}

bool liveBuffer(uint32_t name) { return name != 0 && glIsBufferARB(name) == GL_TRUE; }

bool outOfMemory(int seamBit) {
    // This reads and so clears one pending GL error. Any error other than GL_OUT_OF_MEMORY is
    // discarded and the upload is kept.
    GLenum e = glGetError();
    return e == GL_OUT_OF_MEMORY || (gUploadFailures & seamBit) != 0;
}

void selectClientUnit0() {
    if (Platform::hasExtension(Platform::Extension::ARB_multitexture)) glClientActiveTextureARB(GL_TEXTURE0_ARB);
}

// While a buffer is bound, the pointer arguments of the gl*Pointer calls are taken as byte offsets
// into it.
const void* byteOffset(int32_t offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)); }

} // namespace

void Mesh::setUploadFailures(int mask) { gUploadFailures = mask; }

// Deletes a buffer object and forgets its name. Without a context the buffer
// went with its context; with the extension switched off it stays with the
// context, and the name is kept.
bool Mesh::releaseBuffer(uint32_t& name) {
    if (!name) return false;
    if (buffersAvailable()) {
        if (liveBuffer(name)) {
            GLuint b = name;
            glDeleteBuffersARB(1, &b);
        }
    } else if (Platform::hasCurrentContext()) {
        // Returning false stops deleteIndexBuffer from switching the groups to drawing from
        // memory.
        return false;
    }
    name = 0;
    return true;
}

Mesh::Mesh() = default;

Mesh::Mesh(size_t vertexCount, size_t faceCount) {
    vertices_.reserve(vertexCount);
    faces_.reserve(faceCount);
}

Mesh::~Mesh() {
    deleteIndexBuffer();
    deleteVertexBuffer();
}

uint32_t Mesh::addVertex(const Vertex& v) {
    vertices_.push_back(v);
    return static_cast<uint32_t>(vertices_.size() - 1);
}

void Mesh::computeFacePlanes() {
    const size_t n = vertices_.size();
    for (Face& f : faces_) {
        // A face with an index past the end of the vertex list keeps its previous plane.
        if (f.v[0] >= n || f.v[1] >= n || f.v[2] >= n) continue;
        f.plane = Math::planeFromPoints(vertices_[f.v[0]].position, vertices_[f.v[1]].position,
                                        vertices_[f.v[2]].position);
    }
}

void Mesh::computeVertexNormals() {
    for (Vertex& v : vertices_) v.normal = Math::Vector3();
    const size_t n = vertices_.size();
    // Each vertex sums the plane a, b and c of every face that uses it, and the sum is normalised
    // afterwards. Corners with valid indices still count even when another corner of the same face
    // is out of range.
    for (const Face& f : faces_)
        for (int k = 0; k < 3; ++k) {
            if (f.v[k] >= n) continue;
            Math::Vector3& nv = vertices_[f.v[k]].normal;
            nv.x += f.plane.a;
            nv.y += f.plane.b;
            nv.z += f.plane.c;
        }
    for (Vertex& v : vertices_) Math::normalize(v.normal);
}

// Widens lo and hi to cover n vertex positions. The SSE loop consumes all n and leaves i equal to
// n, so the scalar loop runs only in builds without SSE.
void growBox(const Vertex* v, size_t n, Math::Vector3& lo, Math::Vector3& hi) {
    size_t i = 0;
#if defined(__SSE__)
    static_assert(offsetof(Vertex, position) == 0 && sizeof(Vertex) >= 16, "a position starts 16 bytes");
    // min(a, b) is a < b ? a : b and max(a, b) is a > b ? a : b, lane by
    // lane; the fourth lane is the normal's x and is dropped.
    __m128 l = _mm_setr_ps(lo.x, lo.y, lo.z, 0.0f), h = _mm_setr_ps(hi.x, hi.y, hi.z, 0.0f);
    for (; i < n; ++i) {
        const __m128 p = _mm_loadu_ps(&v[i].position.x);
        l = _mm_min_ps(p, l);
        h = _mm_max_ps(p, h);
    }
    alignas(16) float lf[4], hf[4];
    _mm_store_ps(lf, l);
    _mm_store_ps(hf, h);
    lo = Math::Vector3(lf[0], lf[1], lf[2]);
    hi = Math::Vector3(hf[0], hf[1], hf[2]);
#endif
    for (; i < n; ++i) {
        const Math::Vector3& p = v[i].position;
        if (p.x < lo.x) lo.x = p.x;
        if (p.y < lo.y) lo.y = p.y;
        if (p.z < lo.z) lo.z = p.z;
        if (p.x > hi.x) hi.x = p.x;
        if (p.y > hi.y) hi.y = p.y;
        if (p.z > hi.z) hi.z = p.z;
    }
}

void Mesh::computeBounds() {
    if (vertices_.empty()) {
        bounds_.set(Math::Vector3(), 0.0f);
        return;
    }
    // Seeding with the first position means a single vertex gives a zero-size box centred on it.
    Math::Vector3 lo = vertices_[0].position, hi = lo;
    growBox(vertices_.data(), vertices_.size(), lo, hi);
    setBounds(lo, hi);
}

void Mesh::setBounds(const Math::Vector3& lo, const Math::Vector3& hi) {
    const Math::Vector3 extent = hi - lo;
    // The centre is the box midpoint and the radius is 0.51 of the diagonal. For example, lo
    // (0,0,0) and hi (2,2,1) give diagonal 3, centre (1,1,0.5) and radius 1.53.
    bounds_.set(lo + extent * 0.5f, Math::length(extent) * 0.51f);
}

// Groups are matched by material pointer in first-seen order, and the first pass counts three
// indices per face so that each group reserves once before the second pass pushes. For example,
// faces with materials A, B, A give group A with 6 indices and group B with 3. Blending is only
// ever added here, never cleared.
void Mesh::buildMaterialGroups() {
    groups_.clear();
    // Group of each face, found once.
    std::vector<size_t> groupOf(faces_.size());
    std::vector<int32_t> counts;
    for (size_t i = 0; i < faces_.size(); ++i) {
        const Rend::Shader* material = faces_[i].material.get();
        size_t g = 0;
        while (g < groups_.size() && groups_[g].getShader().get() != material) ++g;
        if (g == groups_.size()) {
            groups_.emplace_back();
            groups_.back().setShader(faces_[i].material);
            counts.push_back(0);
            if (material && material->hasStateKind(1)) flags_ |= Blending;
        }
        counts[g] += 3;
        groupOf[i] = g;
    }
    for (size_t g = 0; g < groups_.size(); ++g) groups_[g].reserve(counts[g]);
    for (size_t i = 0; i < faces_.size(); ++i) {
        Rend::IndexGroup& group = groups_[groupOf[i]];
        for (int k = 0; k < 3; ++k) group.push(faces_[i].v[k]);
    }
}

// The copy owns no buffer names and its groups draw from memory. If the copied flags include
// Buffers, its first bindArrays uploads buffers of its own.
Core::Ref<Mesh> Mesh::copyGeometry() const {
    Core::Ref<Mesh> m(new Mesh());
    m->name_ = name_;
    m->flags_ = flags_;
    m->vertices_ = vertices_;
    m->faces_ = faces_;
    m->groups_ = groups_;
    for (Rend::IndexGroup& g : m->groups_) g.setInBuffer(0);
    m->bounds_ = bounds_;
    return m;
}

// Records are position, then normal if Normals is set, then texCoord if TexCoords is set. With
// both flags, stride is 32 and offsets are 0, 12, 24. With TexCoords alone, stride is 20 and
// offsets[1] is 12.
void Mesh::buildVertexRecords(std::vector<float>& block) {
    offsets_[0] = offsets_[1] = offsets_[2] = 0;
    stride_ = 12;
    int next = 1;
    if (flags_ & Normals) {
        offsets_[next++] = stride_;
        stride_ += 12;
    }
    if (flags_ & TexCoords) {
        offsets_[next] = stride_;
        stride_ += 8;
    }
    block.resize(vertices_.size() * (size_t(stride_) / 4));
    float* out = block.data();
    for (const Vertex& v : vertices_) {
        *out++ = v.position.x;
        *out++ = v.position.y;
        *out++ = v.position.z;
        if (flags_ & Normals) {
            *out++ = v.normal.x;
            *out++ = v.normal.y;
            *out++ = v.normal.z;
        }
        if (flags_ & TexCoords) {
            *out++ = v.texCoord.x;
            *out++ = v.texCoord.y;
        }
    }
}

void Mesh::uploadVertexBuffer() {
    if (!buffersAvailable()) return;
    // A stale name is skipped rather than deleted, since the current context does not hold it.
    if (liveBuffer(vertexBuffer_)) {
        GLuint b = vertexBuffer_;
        glDeleteBuffersARB(1, &b);
    }
    GLuint b = 0;
    glGenBuffersARB(1, &b);
    vertexBuffer_ = b;
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, b);

    std::vector<float> block;
    buildVertexRecords(block);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(block.size() * sizeof(float)),
                    block.empty() ? nullptr : block.data(), GL_STATIC_DRAW_ARB);
    // Swapping with an empty vector frees the block's memory before the error check, not merely
    // its contents.
    std::vector<float>().swap(block);
    // On failure the mesh stops using buffers altogether. The index buffer is deleted too, because
    // its groups index vertices that are not in a buffer.
    if (outOfMemory(1)) {
        flags_ &= ~Buffers;
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glDeleteBuffersARB(1, &b);
        vertexBuffer_ = 0;
        // Without the vertex buffer the groups draw from memory.
        deleteIndexBuffer();
    }
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void Mesh::uploadIndexBuffer() {
    if (!buffersAvailable()) return;
    if (indexBuffer_) deleteIndexBuffer();
    GLuint b = 0;
    glGenBuffersARB(1, &b);
    indexBuffer_ = b;
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, b);
    size_t total = 0;
    for (Rend::IndexGroup& g : groups_) {
        // Offsets are in bytes, four per index. For example, groups of 6 and 9 indices start at 0
        // and 24, and total is 15.
        g.setByteOffset(static_cast<int32_t>(total * 4));
        total += size_t(g.getCount());
    }
    // At least one element is allocated, so an empty mesh still passes a valid pointer.
    std::unique_ptr<uint32_t[]> block(new uint32_t[total ? total : 1]);
    for (Rend::IndexGroup& g : groups_) {
        if (g.getCount() > 0)
            std::memcpy(block.get() + g.getByteOffset() / 4, g.getIndices(), sizeof(uint32_t) * size_t(g.getCount()));
        g.setInBuffer(1);
    }
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(total * 4), block.get(),
                    GL_STATIC_DRAW_ARB);
    block.reset();
    if (outOfMemory(2)) {
        // The groups were marked as in the buffer before the data went in, so a failed upload has
        // to mark them back.
        for (Rend::IndexGroup& g : groups_) g.setInBuffer(0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        glDeleteBuffersARB(1, &b);
        indexBuffer_ = 0;
    }
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

void Mesh::deleteIndexBuffer() {
    if (releaseBuffer(indexBuffer_))
        for (Rend::IndexGroup& g : groups_) g.setInBuffer(0);
}

void Mesh::deleteVertexBuffer() { releaseBuffer(vertexBuffer_); }

void Mesh::enableBuffers() {
    // Calling this on a mesh that already has the flag does nothing. Index data is uploaded before
    // vertex data.
    if (flags_ & Buffers) return;
    uploadIndexBuffer();
    uploadVertexBuffer();
    flags_ = static_cast<uint16_t>((flags_ & ~Dropped) | Buffers);
}

void Mesh::dropBuffers() {
    if (!(flags_ & Buffers)) return;
    deleteIndexBuffer();
    deleteVertexBuffer();
    flags_ = static_cast<uint16_t>((flags_ & ~Buffers) | Dropped);
}

void Mesh::bindArrays() {
    // One context check per draw: it costs a system call in the GLX loader.
    const bool ext = buffersAvailable();
    // Remembers what this bind found so that unbindArrays makes buffer calls under the same
    // conditions.
    buffersBound_ = ext;
    bool fromBuffers = false;
    if (ext && (flags_ & Buffers)) {
        // An upload leaves a live name or 0.
        bool vertexLive = liveBuffer(vertexBuffer_);
        // A name that is no longer live, such as after a context change, is uploaded again.
        if (!vertexLive) {
            uploadVertexBuffer();
            vertexLive = vertexBuffer_ != 0;
        }
        bool indexLive = liveBuffer(indexBuffer_);
        // The vertex upload above may have cleared Buffers, in which case no index buffer is made.
        if (!indexLive && (flags_ & Buffers)) {
            uploadIndexBuffer();
            indexLive = indexBuffer_ != 0;
        }
        fromBuffers = (flags_ & Buffers) && vertexLive && indexLive;
    }
    if (fromBuffers) {
        for (Rend::IndexGroup& g : groups_) g.setInBuffer(1);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer_);
        glVertexPointer(3, GL_FLOAT, stride_, byteOffset(offsets_[0]));
        glEnableClientState(GL_VERTEX_ARRAY);
        int next = 1;
        if (flags_ & Normals) {
            glNormalPointer(GL_FLOAT, stride_, byteOffset(offsets_[next++]));
            glEnableClientState(GL_NORMAL_ARRAY);
        }
        if (flags_ & TexCoords) {
            selectClientUnit0();
            glTexCoordPointer(2, GL_FLOAT, stride_, byteOffset(offsets_[next]));
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        // The index buffer stays bound so that the groups' byte offsets address it during the
        // draw.
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer_);
        return;
    }
    // Client arrays: nothing bound may turn the pointers into offsets, and the
    // groups draw from their own index arrays.
    if (ext) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    for (Rend::IndexGroup& g : groups_) g.setInBuffer(0);
    // The client path strides whole Vertex records, with the normal at byte 12 and texCoord at
    // byte 24 of each one.
    const char* base = reinterpret_cast<const char*>(vertices_.data());
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), base);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (flags_ & Normals) {
        glNormalPointer(GL_FLOAT, sizeof(Vertex), base + 12);
        glEnableClientState(GL_NORMAL_ARRAY);
    }
    if (flags_ & TexCoords) {
        selectClientUnit0();
        glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), base + 24);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

void Mesh::unbindArrays() {
    // Buffer calls only where the matching bind found them available.
    if (vertexBuffer_ && buffersBound_) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        if (indexBuffer_) glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    buffersBound_ = false;
    glDisableClientState(GL_VERTEX_ARRAY);
    if (flags_ & Normals) glDisableClientState(GL_NORMAL_ARRAY);
    if (flags_ & TexCoords) {
        selectClientUnit0();
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

// Only the name and flags belong to this form; the vertices and faces are not read here.
void Mesh::read(std::istream& is) {
    name_ = Core::readString(is);
    Core::readU16(is, flags_);
}

void Mesh::write(std::ostream& os) {
    Core::writeString(os, name_);
    Core::writeU16(os, flags_);
}

} // namespace SG
