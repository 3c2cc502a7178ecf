// Surfaces with their texture blocks, image clips and envelopes of the LWO2
// reader.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "meshlib/lwo.h"

namespace {

// Returns LWO_END once any read has set the overrun flag, otherwise LWO_OK. Handlers end with it
// so a sub-chunk too short for its fields reports LWO_END instead of success.
inline int done() { return lwo_input.overrun ? LWO_END : LWO_OK; }

// An envelope reference is a variable-length index, stored as a signed 32-bit value.
inline int32_t read_envelope() { return int32_t(lwo_read_vx()); }

inline void read_pair(lwo_pair* p) {
  p->value = lwo_read_f4();
  p->envelope = read_envelope();
}

// Replaces *field by the string at the position (the earlier one is freed).
int read_string(char** field) {
  char* s = lwo_read_s0();
  // On a failed read, *field is left unchanged and the code from lwo_s0_failure is returned.
  if (!s) return lwo_s0_failure();
  // The old string is freed only after the new one has been read, so a failed read keeps the
  // previous value.
  std::free(*field);
  *field = s;
  return LWO_OK;
}

template <typename T>
T* zeroed() {
  // Allocates a single object with calloc semantics, so every field starts as 0 or null. Returns
  // null if the allocation fails.
  return static_cast<T*>(lwo_calloc(1, sizeof(T)));
}

void free_tmap(lwo_tmap* t) {
  // A null pointer is accepted, so blocks that never received a texture map can be freed without a
  // check.
  if (!t) return;
  std::free(t->reference);
  std::free(t);
}

void free_grad(lwo_grad* g) {
  if (!g) return;
  std::free(g->parameter);
  std::free(g->item);
  std::free(g->keys);
  std::free(g->interpolations);
  std::free(g);
}

void free_block(lwo_block* b) {
  std::free(b->ordinal);
  free_tmap(b->tmap);
  // The nested strings are freed only when their owning struct exists; the struct pointers
  // themselves may be null.
  if (b->imap) std::free(b->imap->vmap_name);
  std::free(b->imap);
  if (b->proc) {
    std::free(b->proc->function);
    std::free(b->proc->data);
  }
  std::free(b->proc);
  free_grad(b->grad);
  std::free(b);
}

// "TMAP": a new texture mapping replaces the block's earlier one.
int read_tmap(lwo_block* block) {
  // The new map is allocated before the old one is freed, so an allocation failure leaves the
  // block's earlier mapping in place.
  lwo_tmap* t = zeroed<lwo_tmap>();
  if (!t) return LWO_NO_MEMORY;
  free_tmap(block->tmap);
  block->tmap = t;
  // Sub-chunks are walked up to the input's current limit, not up to a passed end.
  return lwo_for_each_subchunk(lwo_input.limit, [t](const lwo_chunk_header& h) {
    const uint32_t id = h.id;
    // Reads three floats followed by one envelope index.
    auto vector = [](float* v, int32_t* envelope) {
      for (int i = 0; i < 3; ++i) v[i] = lwo_read_f4();
      *envelope = read_envelope();
    };
    if (id == lwo_id("CNTR")) vector(t->center, &t->center_envelope);
    else if (id == lwo_id("SIZE")) vector(t->size, &t->size_envelope);
    else if (id == lwo_id("ROTA")) vector(t->rotation, &t->rotation_envelope);
    else if (id == lwo_id("OREF")) return read_string(&t->reference);
    else if (id == lwo_id("FALL")) {
      t->falloff_type = lwo_read_u2();
      for (float& f : t->falloff) f = lwo_read_f4();
      t->falloff_envelope = uint16_t(lwo_read_vx());
    } else if (id == lwo_id("CSYS")) t->coordinates = lwo_read_u2();
    return done();
  });
}

int read_imap(lwo_block* block, size_t end) {
  lwo_imap* m = block->imap = zeroed<lwo_imap>();
  if (!m) return LWO_NO_MEMORY;
  // Sub-chunks are read up to the block's end. A nested TMAP is handed to read_tmap, which
  // replaces any earlier mapping on the same block.
  return lwo_for_each_subchunk(end, [block, m](const lwo_chunk_header& h) {
    const uint32_t id = h.id;
    if (id == lwo_id("PROJ")) m->projection = lwo_read_u2();
    else if (id == lwo_id("AXIS")) m->axis = lwo_read_u2();
    else if (id == lwo_id("IMAG")) m->image = int32_t(lwo_read_vx());
    else if (id == lwo_id("WRAP")) {
      m->wrap_width_type = lwo_read_u2();
      m->wrap_height_type = lwo_read_u2();
    } else if (id == lwo_id("WRPW")) {
      m->wrap_width = lwo_read_f4();
      m->wrap_width_envelope = read_envelope();
    } else if (id == lwo_id("WRPH")) {
      m->wrap_height = lwo_read_f4();
      m->wrap_height_envelope = read_envelope();
    } else if (id == lwo_id("VMAP")) return read_string(&m->vmap_name);
    else if (id == lwo_id("AAST")) {
      m->antialiasing = lwo_read_u2();
      m->antialiasing_strength = lwo_read_f4();
    } else if (id == lwo_id("PIXB")) m->pixel_blending = lwo_read_u2();
    else if (id == lwo_id("STCK")) {
      m->sticky = lwo_read_u2();
      m->sticky_time = lwo_read_f4();
    } else if (id == lwo_id("TAMP")) {
      m->amplitude = lwo_read_f4();
      m->amplitude_envelope = read_envelope();
    } else if (id == lwo_id("TMAP")) return read_tmap(block);
    return done();
  });
}

int read_proc(lwo_block* block, size_t end) {
  lwo_proc* p = block->proc = zeroed<lwo_proc>();
  if (!p) return LWO_NO_MEMORY;
  return lwo_for_each_subchunk(end, [block, p](const lwo_chunk_header& h) {
    const uint32_t id = h.id;
    if (id == lwo_id("AXIS")) p->axis = lwo_read_u2();
    else if (id == lwo_id("VALU")) {
      // Four bytes per float, with at most three kept. For example, a size of 8 gives n = 2 and
      // values v0, v1, 0, with value_count = 2.
      const size_t n = h.size / 4;
      p->value_count = n < 3 ? n : 3;
      for (size_t i = 0; i < 3; ++i) p->values[i] = i < n ? lwo_read_f4() : 0.0f;
    } else if (id == lwo_id("FUNC")) {
      int r = read_string(&p->function);
      if (r != LWO_OK) return r;
      // After the function name, every remaining byte up to the limit is copied as opaque data. n
      // may be 0; allocating 1 byte then avoids a zero-size request.
      const size_t n = lwo_input.limit - lwo_input.position;
      uint8_t* data = static_cast<uint8_t*>(lwo_malloc(n ? n : 1));
      if (!data) return LWO_NO_MEMORY;
      std::memcpy(data, lwo_input.start + lwo_input.position, n);
      // The position is advanced past the copied bytes so the sub-chunk counts as consumed.
      lwo_input.position += n;
      std::free(p->data);
      p->data = data;
      p->data_size = n;
    } else if (id == lwo_id("TMAP")) return read_tmap(block);
    return done();
  });
}

int read_grad(lwo_block* block, size_t end) {
  lwo_grad* g = block->grad = zeroed<lwo_grad>();
  if (!g) return LWO_NO_MEMORY;
  return lwo_for_each_subchunk(end, [g](const lwo_chunk_header& h) {
    const uint32_t id = h.id;
    // FNAM and INAM return read_string's code directly, so a failed string read ends the gradient.
    if (id == lwo_id("FNAM")) return read_string(&g->parameter);
    if (id == lwo_id("INAM")) return read_string(&g->item);
    if (id == lwo_id("GRST")) g->start = lwo_read_f4();
    else if (id == lwo_id("GREN")) g->end = lwo_read_f4();
    else if (id == lwo_id("GRPT")) g->repeat = lwo_read_u2();
    else if (id == lwo_id("FKEY")) {
      // Each key is 20 bytes: an input float plus the output floats. For example, a size of 40
      // gives 2 keys; leftover bytes form no key.
      const size_t n = h.size / 20;
      // At least one slot is allocated even when n is 0, and key_count then stays 0.
      lwo_grad_key* keys = static_cast<lwo_grad_key*>(lwo_calloc(n ? n : 1, sizeof(lwo_grad_key)));
      if (!keys) return LWO_NO_MEMORY;
      for (size_t i = 0; i < n; ++i) {
        keys[i].input = lwo_read_f4();
        for (float& f : keys[i].output) f = lwo_read_f4();
      }
      std::free(g->keys);
      g->keys = keys;
      g->key_count = n;
    } else if (id == lwo_id("IKEY")) {
      // Two bytes per interpolation code. For example, a size of 6 gives 3 codes.
      const size_t n = h.size / 2;
      uint16_t* in = static_cast<uint16_t*>(lwo_calloc(n ? n : 1, sizeof(uint16_t)));
      if (!in) return LWO_NO_MEMORY;
      for (size_t i = 0; i < n; ++i) in[i] = lwo_read_u2();
      std::free(g->interpolations);
      g->interpolations = in;
      g->interpolation_count = n;
    }
    return done();
  });
}

// "BLOK": the header sub-chunk (its ID is the block type), then the rest of
// the block read by type. The limit is the block's end.
int read_blok(lwo_block**& tail) {
  // The block is linked into the surface's list before anything is parsed, so it is still freed
  // with the surface if parsing fails.
  lwo_block* block = zeroed<lwo_block>();
  if (!block) return LWO_NO_MEMORY;
  *tail = block;
  tail = &block->next;

  const size_t block_end = lwo_input.limit;
  lwo_chunk_header header;
  // A header sub-chunk that cannot be read, or that claims more bytes than remain in the block,
  // ends the block with LWO_END.
  if (!lwo_read_subchunk_header(&header) || header.size > block_end - lwo_input.position) return LWO_END;
  block->type = header.id;
  const size_t header_end = lwo_input.position + header.size;
  // Narrowing the limit to the header's end keeps the ordinal string and the header sub-chunks
  // from reading into the rest of the block.
  lwo_input.limit = header_end;
  int r = read_string(&block->ordinal);
  if (r != LWO_OK) return r;
  r = lwo_for_each_subchunk(header_end, [block](const lwo_chunk_header& h) {
    const uint32_t id = h.id;
    if (id == lwo_id("ENAB")) block->enable = lwo_read_u2();
    else if (id == lwo_id("OPAC")) {
      block->opacity_type = lwo_read_u2();
      block->opacity = lwo_read_f4();
      block->opacity_envelope = read_envelope();
    } else if (id == lwo_id("CHAN")) block->channel = lwo_read_id4();
    else if (id == lwo_id("AXIS")) block->axis = lwo_read_u2();
    return done();
  });
  if (r != LWO_OK) return r;
  // The position jumps to the header's end, skipping any header bytes no handler consumed.
  lwo_input.position = header_end;
  // An odd-sized header is followed by one pad byte, which is skipped only if it still lies inside
  // the block.
  if ((header.size & 1) && lwo_input.position < block_end) ++lwo_input.position;
  // The limit is restored to the block's end before the type-specific reader runs.
  lwo_input.limit = block_end;
  if (block->type == lwo_id("IMAP")) return read_imap(block, block_end);
  if (block->type == lwo_id("PROC")) return read_proc(block, block_end);
  if (block->type == lwo_id("GRAD")) return read_grad(block, block_end);
  // A block of any other type is skipped whole, keeping only its header fields.
  lwo_input.position = block_end;
  return LWO_OK;
}

}  // namespace

void lwo_free_surfaces(lwo_surface* s) {
  // Walks the whole list and frees each surface's strings and its chain of blocks. A null list is
  // a no-op.
  while (s) {
    lwo_surface* next = s->next;
    std::free(s->name);
    std::free(s->source);
    std::free(s->vcol_name);
    for (lwo_block* b = s->blocks; b;) {
      lwo_block* bn = b->next;
      free_block(b);
      b = bn;
    }
    std::free(s);
    s = next;
  }
}

void lwo_free_clips(lwo_clip* c) {
  while (c) {
    lwo_clip* next = c->next;
    std::free(c->file);
    std::free(c);
    c = next;
  }
}

// Frees each envelope together with its linked list of keys.
void lwo_free_envelopes(lwo_envelope* e) {
  while (e) {
    lwo_envelope* next = e->next;
    for (lwo_key* k = e->keys; k;) {
      lwo_key* kn = k->next;
      std::free(k);
      k = kn;
    }
    std::free(e);
    e = next;
  }
}

lwo_surface* lwo_find_surface(const char* name) {
  // Returns the first surface whose name matches exactly; a null name and unnamed surfaces never
  // match.
  if (!name) return nullptr;
  for (lwo_surface* s = lwo_object.surfaces; s; s = s->next)
    if (s->name && std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

int lwo_read_surf(lwo_layer* current, const lwo_chunk_header* header) {
  if (!current || !header) return LWO_MISSING;
  const size_t end = lwo_input.limit;
  lwo_surface* s = zeroed<lwo_surface>();
  if (!s) return LWO_NO_MEMORY;
  // Every pair's envelope is set to -1 before reading, so a property that never appears in the
  // file has envelope -1, not 0.
  for (lwo_pair* p : {&s->diffuse, &s->luminosity, &s->specularity, &s->reflection, &s->transparency,
                      &s->translucency, &s->glossiness, &s->sharpness, &s->bump, &s->reflection_seam_angle,
                      &s->reflection_blurring, &s->refractive_index, &s->transparency_blurring,
                      &s->color_highlights, &s->color_filter, &s->additive_transparency})
    p->envelope = -1;
  // The ordinal is the count before the increment, so the first surface read gets 0.
  s->ordinal = lwo_object.surface_count++;
  // The surface is appended, keeping list order equal to ordinal order. It is linked before its
  // strings are read, so errors still leave it reachable for freeing.
  if (lwo_object.surfaces_tail) lwo_object.surfaces_tail->next = s;
  else lwo_object.surfaces = s;
  lwo_object.surfaces_tail = s;

  int r = read_string(&s->name);
  // The source name is read only if the name read succeeded.
  if (r == LWO_OK) r = read_string(&s->source);
  if (r != LWO_OK) return r;
  // The tail pointer is captured by reference, so each BLOK appends after the previous block.
  lwo_block** blocks_tail = &s->blocks;
  return lwo_for_each_subchunk(end, [s, &blocks_tail](const lwo_chunk_header& h) {
    const uint32_t id = h.id;
    struct Named {
      uint32_t id;
      lwo_pair lwo_surface::*pair;
    };
    // The table is static and is built on the first call. Each listed ID fills one value and
    // envelope pair through a member pointer.
    static const Named pairs[] = {
        {lwo_id("DIFF"), &lwo_surface::diffuse},
        {lwo_id("LUMI"), &lwo_surface::luminosity},
        {lwo_id("SPEC"), &lwo_surface::specularity},
        {lwo_id("TRAN"), &lwo_surface::transparency},
        {lwo_id("GLOS"), &lwo_surface::glossiness},
        {lwo_id("SHRP"), &lwo_surface::sharpness},
        {lwo_id("BUMP"), &lwo_surface::bump},
        {lwo_id("RSAN"), &lwo_surface::reflection_seam_angle},
        {lwo_id("RBLR"), &lwo_surface::reflection_blurring},
        {lwo_id("RIND"), &lwo_surface::refractive_index},
        {lwo_id("TBLR"), &lwo_surface::transparency_blurring},
        {lwo_id("CLRH"), &lwo_surface::color_highlights},
        {lwo_id("CLRF"), &lwo_surface::color_filter},
        {lwo_id("ADTR"), &lwo_surface::additive_transparency},
    };
    for (const Named& n : pairs)
      if (id == n.id) {
        read_pair(&(s->*n.pair));
        return done();
      }
    if (id == lwo_id("COLR")) {
      for (float& f : s->color) f = lwo_read_f4();
      s->color_envelope = read_envelope();
    } else if (id == lwo_id("SIDE")) s->sidedness = lwo_read_u2();
    else if (id == lwo_id("SMAN")) s->max_smoothing_angle = lwo_read_f4();
    else if (id == lwo_id("RFOP")) s->reflection_options = lwo_read_u2();
    else if (id == lwo_id("RIMG")) s->reflection_image = int32_t(lwo_read_vx());
    else if (id == lwo_id("TROP")) s->transparency_options = lwo_read_u2();
    else if (id == lwo_id("TIMG")) s->transparency_image = int32_t(lwo_read_vx());
    else if (id == lwo_id("GLOW")) {
      s->glow_type = lwo_read_u2();
      s->glow_intensity = lwo_read_f4();
      s->glow_intensity_envelope = read_envelope();
      s->glow_size = lwo_read_f4();
      s->glow_size_envelope = read_envelope();
    } else if (id == lwo_id("ALPH")) {
      s->alpha_mode = lwo_read_u2();
      s->alpha = lwo_read_f4();
    } else if (id == lwo_id("VCOL")) {
      s->vcol_intensity = lwo_read_f4();
      s->vcol_envelope = read_envelope();
      s->vcol_type = lwo_read_id4();
      // A VCOL whose fixed fields already ran short returns before attempting the name string.
      if (lwo_input.overrun) return LWO_END;
      return read_string(&s->vcol_name);
    } else if (id == lwo_id("BLOK")) return read_blok(blocks_tail);
    return done();
  });
}

int lwo_read_clip(lwo_layer* current, const lwo_chunk_header* header) {
  if (!current || !header) return LWO_MISSING;
  const size_t end = lwo_input.limit;
  lwo_clip* clip = zeroed<lwo_clip>();
  if (!clip) return LWO_NO_MEMORY;
  // Clip index first; a short read gives LWO_END and the clip is then freed.
  clip->index = lwo_read_u4();
  int r = lwo_input.overrun ? LWO_END : LWO_OK;
  if (r == LWO_OK)
    r = lwo_for_each_subchunk(end, [clip](const lwo_chunk_header& h) {
      // Only STIL sub-chunks are read; every other sub-chunk is accepted without reading.
      if (h.id != lwo_id("STIL")) return LWO_OK;
      char* path = lwo_read_s0();
      if (!path) return lwo_s0_failure();
      // Only the part after the last '/' is kept. For example, "maps/wood.png" becomes "wood.png".
      const char* slash = std::strrchr(path, '/');
      char* file = lwo_strdup(slash ? slash + 1 : path);
      std::free(path);
      if (!file) return LWO_NO_MEMORY;
      std::free(clip->file);
      clip->file = file;
      return LWO_OK;
    });
  // On error, or when no STIL supplied a file name, the clip is freed. r is returned, which is
  // LWO_OK in the no-file case.
  if (r != LWO_OK || !clip->file) {
    lwo_free_clips(clip);  // a clip without a file name is dropped
    return r;
  }
  // Clips are appended to the current layer's list, so they keep file order.
  if (current->clips_tail) current->clips_tail->next = clip;
  else current->clips = clip;
  current->clips_tail = clip;
  return LWO_OK;
}

int lwo_read_envl(lwo_layer* current, const lwo_chunk_header* header) {
  if (!current || !header) return LWO_MISSING;
  const size_t end = lwo_input.limit;
  lwo_envelope* e = zeroed<lwo_envelope>();
  if (!e) return LWO_NO_MEMORY;
  // Each envelope is pushed onto the front of the layer's list before reading, so the list runs in
  // reverse file order and a failed read is still freed with the layer.
  e->next = current->envelopes;
  current->envelopes = e;
  e->index = int32_t(lwo_read_vx());
  if (lwo_input.overrun) return LWO_END;
  lwo_key held{};  // span values given to the keys that follow
  lwo_key* last = nullptr;
  return lwo_for_each_subchunk(end, [e, &held, &last](const lwo_chunk_header& h) {
    const uint32_t id = h.id;
    if (id == lwo_id("TYPE")) {
      e->user_format = lwo_read_u1();
      e->type = lwo_read_u1();
    } else if (id == lwo_id("PRE ")) e->pre = lwo_read_u2();
    else if (id == lwo_id("POST")) e->post = lwo_read_u2();
    else if (id == lwo_id("KEY ")) {
      const float time = lwo_read_f4();
      const float value = lwo_read_f4();
      if (lwo_input.overrun) return LWO_END;
      lwo_key* k = zeroed<lwo_key>();
      if (!k) return LWO_NO_MEMORY;
      *k = held;
      k->time = time;
      k->value = value;
      k->next = nullptr;
      if (last) last->next = k;
      else e->keys = k;
      last = k;
    } else if (id == lwo_id("SPAN")) {
      // Starts a fresh span. TCB reads three floats, BEZ2 four parameters, BEZI and HERM two, and
      // LINE and STEP none; any other type gives LWO_WRONG_KIND.
      held = lwo_key{};
      held.span = lwo_read_id4();
      if (lwo_input.overrun) return LWO_END;
      int params = 0;
      if (held.span == lwo_id("TCB ")) {
        held.tension = lwo_read_f4();
        held.continuity = lwo_read_f4();
        held.bias = lwo_read_f4();
      } else if (held.span == lwo_id("BEZ2")) params = 4;
      else if (held.span == lwo_id("BEZI") || held.span == lwo_id("HERM")) params = 2;
      else if (held.span != lwo_id("LINE") && held.span != lwo_id("STEP")) return LWO_WRONG_KIND;
      for (int i = 0; i < params; ++i) held.params[i] = lwo_read_f4();
      if (lwo_input.overrun) return LWO_END;
      // The span also applies to the most recent key, keeping that key's time and value. For
      // example, KEY(0,1), SPAN TCB, KEY(1,2) leaves both keys with TCB.
      if (last) {
        const float time = last->time, value = last->value;
        *last = held;
        last->time = time;
        last->value = value;
        last->next = nullptr;
      }
    }
    return done();
  });
}
