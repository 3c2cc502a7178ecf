// Surfaces, texture blocks, clips and envelopes of the LWO2 reader.
#include <cstring>

#include "lwo_test_util.h"

namespace {

using lwow::Writer;

// One layer of one triangle; `body` writes the chunks under test after it.
template <typename Body>
LwoObject object_with(Body body) {
  Writer w = Writer::object();
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  lwow::pols(w, {{0, 1, 2}});
  // The body runs after the geometry, so every chunk it writes follows the layer, points and
  // polygons; a load that fails comes back as a null object, which later tests compare against
  // nullptr.
  body(w);
  return lwo(w.finish());
}

TEST(LwoSurface, ColourOnly) {
  LwoObject o = object_with([](Writer& w) {
    w.chunk("SURF").s0("red").s0("src");
    // COLR holds three floats and then an envelope index, so the colour is red and its envelope is
    // 5.
    w.sub("COLR").f4s({1, 0, 0}).vx(5).close();
    w.close();
  });
  ASSERT_NE(o, nullptr);
  const lwo_surface* s = o->surfaces;
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "red");
  EXPECT_STREQ(s->source, "src");
  EXPECT_EQ(s->color[0], 1.0f);
  EXPECT_EQ(s->color[1], 0.0f);
  EXPECT_EQ(s->color_envelope, 5);
  // Every pair that the file never sets must read as value 0 with envelope -1; -1 stands for no
  // envelope, which keeps it distinct from a real envelope index of 0.
  const lwo_pair* pairs[] = {&s->diffuse, &s->luminosity, &s->specularity, &s->reflection, &s->transparency,
                             &s->translucency, &s->glossiness, &s->sharpness, &s->bump, &s->reflection_seam_angle,
                             &s->reflection_blurring, &s->refractive_index, &s->transparency_blurring,
                             &s->color_highlights, &s->color_filter, &s->additive_transparency};
  for (const lwo_pair* p : pairs) {
    EXPECT_EQ(p->value, 0.0f);
    EXPECT_EQ(p->envelope, -1);
  }
  EXPECT_EQ(s->blocks, nullptr);
  EXPECT_EQ(s->next, nullptr);
}

TEST(LwoSurface, SubChunkTable) {
  LwoObject o = object_with([](Writer& w) {
    w.chunk("SURF").s0("all").s0("");
    // This order must match the pairs array in the checks below, because both loops walk their
    // lists in step with the same counter. REFL and TRNL are left out on purpose.
    const char* pairs[] = {"DIFF", "LUMI", "SPEC", "TRAN", "GLOS", "SHRP", "BUMP",
                           "RSAN", "RBLR", "RIND", "TBLR", "CLRH", "CLRF", "ADTR"};
    float v = 1.0f;
    for (const char* id : pairs) {
      // Pair i (from 0) is written with value i + 1 and envelope i + 2; DIFF gets 1.0 and envelope
      // 2, and ADTR gets 14.0 and envelope 15.
      w.sub(id).f4(v).vx(uint32_t(v + 1)).close();
      v += 1;
    }
    w.sub("SIDE").u2(3).close();
    w.sub("SMAN").f4(1.5f).close();
    w.sub("RFOP").u2(2).close();
    w.sub("RIMG").vx(0x12345, true).close();
    w.sub("TROP").u2(4).close();
    w.sub("TIMG").vx(9).close();
    w.sub("GLOW").u2(1).f4(0.5f).vx(2).f4(0.25f).vx(3).close();
    w.sub("ALPH").u2(2).f4(0.75f).close();
    // A second VCOL follows this one, and the checks expect the later type and name ("RGB ",
    // "colours"), so a repeated sub-chunk replaces the earlier one.
    w.sub("VCOL").f4(0.5f).vx(4).id("RGBA").s0("first").close();
    w.sub("VCOL").f4(0.5f).vx(4).id("RGB ").s0("colours").close();
    w.sub("XXXX").u4(1).close();  // unknown: skipped
    w.close();
  });
  ASSERT_NE(o, nullptr);
  const lwo_surface* s = o->surfaces;
  const lwo_pair* pairs[] = {&s->diffuse, &s->luminosity, &s->specularity, &s->transparency, &s->glossiness,
                             &s->sharpness, &s->bump, &s->reflection_seam_angle, &s->reflection_blurring,
                             &s->refractive_index, &s->transparency_blurring, &s->color_highlights,
                             &s->color_filter, &s->additive_transparency};
  float v = 1.0f;
  for (const lwo_pair* p : pairs) {
    // The post-increment compares the value before the step and the envelope after it, so diffuse
    // must be 1.0 with envelope 2, and luminosity 2.0 with envelope 3.
    EXPECT_EQ(p->value, v++);
    EXPECT_EQ(p->envelope, int32_t(v));
  }
  // No REFL or TRNL was written, so these two keep the no-envelope value even though every
  // neighbouring pair was set.
  EXPECT_EQ(s->reflection.envelope, -1);
  EXPECT_EQ(s->translucency.envelope, -1);
  EXPECT_EQ(s->sidedness, 3);
  EXPECT_EQ(s->max_smoothing_angle, 1.5f);
  EXPECT_EQ(s->reflection_options, 2);
  EXPECT_EQ(s->reflection_image, 0x12345);
  EXPECT_EQ(s->transparency_options, 4);
  EXPECT_EQ(s->transparency_image, 9);
  EXPECT_EQ(s->glow_type, 1);
  EXPECT_EQ(s->glow_intensity, 0.5f);
  EXPECT_EQ(s->glow_intensity_envelope, 2);
  EXPECT_EQ(s->glow_size, 0.25f);
  EXPECT_EQ(s->glow_size_envelope, 3);
  EXPECT_EQ(s->alpha_mode, 2);
  EXPECT_EQ(s->alpha, 0.75f);
  EXPECT_EQ(s->vcol_intensity, 0.5f);
  EXPECT_EQ(s->vcol_envelope, 4);
  EXPECT_EQ(s->vcol_type, lwo_id("RGB "));
  EXPECT_STREQ(s->vcol_name, "colours");
}

TEST(LwoSurface, BlocksKeepFileOrder) {
  LwoObject o = object_with([](Writer& w) {
    w.chunk("SURF").s0("b").s0("");
    // An image block with every sub-chunk.
    w.sub("BLOK");
    // The block header is an IMAP sub-chunk that opens with its ordinal string. CHAN, ENAB, OPAC
    // and AXIS nest inside it until the close on the next lines.
    w.sub("IMAP").s0("\x80");
    w.sub("CHAN").id("DIFF").close();
    w.sub("ENAB").u2(1).close();
    w.sub("OPAC").u2(2).f4(0.5f).vx(3).close();
    w.sub("AXIS").u2(1).close();
    w.close();
    // TMAP is a nested sub-chunk of its own; its close comes before the image-map fields that
    // follow it.
    w.sub("TMAP");
    w.sub("CNTR").f4s({1, 2, 3}).vx(1).close();
    w.sub("SIZE").f4s({4, 5, 6}).vx(2).close();
    w.sub("ROTA").f4s({7, 8, 9}).vx(3).close();
    w.sub("OREF").s0("ref").close();
    w.sub("FALL").u2(1).f4s({1, 1, 1}).vx(0x10203, true).close();
    w.sub("CSYS").u2(1).close();
    w.close();
    w.sub("PROJ").u2(5).close();  // a projection made from no code
    w.sub("AXIS").u2(2).close();
    w.sub("IMAG").vx(7).close();
    // WRAP carries the width type and then the height type; the checks read the second as
    // wrap_height_type 2.
    w.sub("WRAP").u2(1).u2(2).close();
    w.sub("WRPW").f4(2).vx(1).close();
    w.sub("WRPH").f4(3).vx(2).close();
    // Two VMAPs are written, and the later name, "uvs", is the one the checks expect.
    w.sub("VMAP").s0("old").close();
    w.sub("VMAP").s0("uvs").close();
    w.sub("AAST").u2(1).f4(0.5f).close();
    w.sub("PIXB").u2(1).close();
    w.sub("STCK").u2(1).f4(2.5f).close();
    w.sub("TAMP").f4(1.5f).vx(6).close();
    w.close();
    // A block of an unknown type: only its header is kept.
    w.sub("BLOK");
    w.sub("SHDR").s0("\x81");
    w.sub("ENAB").u2(0).close();
    w.close();
    w.sub("FUNC").s0("plugin").close();
    w.close();
    // A procedural block.
    w.sub("BLOK");
    // The procedural header is closed at once, so AXIS, VALU and FUNC sit at block level after it.
    w.sub("PROC").s0("\x82");
    w.close();
    w.sub("AXIS").u2(2).close();
    w.sub("VALU").f4s({1, 2, 3, 4}).close();
    w.sub("FUNC").s0("Turb").raw({1, 2, 3, 4, 5}).close();
    w.close();
    // A gradient block.
    w.sub("BLOK");
    w.sub("GRAD").s0("\x83");
    w.close();
    w.sub("FNAM").s0("Slope").close();
    w.sub("INAM").s0("(none)").close();
    w.sub("GRST").f4(0).close();
    w.sub("GREN").f4(1).close();
    w.sub("GRPT").u2(2).close();
    // FKEY is a run of keys, each made of an input and four outputs. The ten floats give key 0 as
    // input 0 with outputs (1, 1, 1, 1), and key 1 as input 1 with outputs (0, 0, 0, 1).
    w.sub("FKEY").f4s({0, 1, 1, 1, 1, 1, 0, 0, 0, 1}).close();
    // Each u2 is one interpolation, so three are written and the last one is 0.
    w.sub("IKEY").u2(1).u2(1).u2(0).close();
    w.close();
    w.close();
  });
  ASSERT_NE(o, nullptr);
  // The four blocks are reached by following next in the order they were written, which is image,
  // unknown, procedural and then gradient.
  const lwo_block* b = o->surfaces->blocks;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->type, lwo_id("IMAP"));
  EXPECT_STREQ(b->ordinal, "\x80");
  EXPECT_EQ(b->channel, lwo_id("DIFF"));
  EXPECT_EQ(b->enable, 1);
  EXPECT_EQ(b->opacity_type, 2);
  EXPECT_EQ(b->opacity, 0.5f);
  EXPECT_EQ(b->opacity_envelope, 3);
  EXPECT_EQ(b->axis, 1);
  ASSERT_NE(b->tmap, nullptr);
  EXPECT_EQ(b->tmap->center[2], 3.0f);
  EXPECT_EQ(b->tmap->center_envelope, 1);
  EXPECT_EQ(b->tmap->size[0], 4.0f);
  EXPECT_EQ(b->tmap->rotation[1], 8.0f);
  EXPECT_EQ(b->tmap->rotation_envelope, 3);
  EXPECT_STREQ(b->tmap->reference, "ref");
  EXPECT_EQ(b->tmap->falloff_type, 1);
  EXPECT_EQ(b->tmap->falloff_envelope, 0x0203);
  EXPECT_EQ(b->tmap->coordinates, 1);
  ASSERT_NE(b->imap, nullptr);
  EXPECT_EQ(b->imap->projection, 5);
  EXPECT_EQ(b->imap->axis, 2);
  EXPECT_EQ(b->imap->image, 7);
  EXPECT_EQ(b->imap->wrap_height_type, 2);
  EXPECT_EQ(b->imap->wrap_width, 2.0f);
  EXPECT_EQ(b->imap->wrap_height_envelope, 2);
  EXPECT_STREQ(b->imap->vmap_name, "uvs");
  EXPECT_EQ(b->imap->antialiasing_strength, 0.5f);
  EXPECT_EQ(b->imap->pixel_blending, 1);
  EXPECT_EQ(b->imap->sticky_time, 2.5f);
  EXPECT_EQ(b->imap->amplitude, 1.5f);
  EXPECT_EQ(b->imap->amplitude_envelope, 6);

  b = b->next;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->type, lwo_id("SHDR"));
  EXPECT_STREQ(b->ordinal, "\x81");
  // Nothing below the header of the unknown block is stored, so all four kinds of detail pointer
  // stay null, including for its ENAB and FUNC.
  EXPECT_EQ(b->imap, nullptr);
  EXPECT_EQ(b->proc, nullptr);
  EXPECT_EQ(b->grad, nullptr);
  EXPECT_EQ(b->tmap, nullptr);

  b = b->next;
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->proc, nullptr);
  EXPECT_EQ(b->proc->axis, 2);
  EXPECT_EQ(b->proc->value_count, 3u);
  EXPECT_EQ(b->proc->values[2], 3.0f);
  EXPECT_STREQ(b->proc->function, "Turb");  // even length: a pad byte before the data
  ASSERT_EQ(b->proc->data_size, 5u);
  EXPECT_EQ(std::memcmp(b->proc->data, "\1\2\3\4\5", 5), 0);

  b = b->next;
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->grad, nullptr);
  EXPECT_STREQ(b->grad->parameter, "Slope");
  EXPECT_STREQ(b->grad->item, "(none)");
  EXPECT_EQ(b->grad->end, 1.0f);
  EXPECT_EQ(b->grad->repeat, 2);
  ASSERT_EQ(b->grad->key_count, 2u);
  EXPECT_EQ(b->grad->keys[1].input, 1.0f);
  EXPECT_EQ(b->grad->keys[1].output[3], 1.0f);
  ASSERT_EQ(b->grad->interpolation_count, 3u);
  EXPECT_EQ(b->grad->interpolations[2], 0);
  EXPECT_EQ(b->next, nullptr);
}

TEST(LwoSurface, ClipsKeepTheirFileName) {
  LwoObject o = object_with([](Writer& w) {
    // The clip is stored under "a/b/c.png", but the checks below expect only "c.png": the
    // directory part before the last '/' is dropped.
    lwow::clip(w, 1, "a/b/c.png");
    lwow::clip(w, 2, "C:\\images\\d.png");
    w.chunk("CLIP").u4(3).close();  // no file name: dropped
    w.chunk("CLIP").u4(4);
    w.sub("STIL").s0("first/x.png").close();
    w.sub("STIL").s0("second/y.png").close();
    w.sub("FLAG").u2(1).close();
    w.close();
  });
  ASSERT_NE(o, nullptr);
  const lwo_clip* c = o->clips;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->index, 1u);
  EXPECT_STREQ(c->file, "c.png");
  ASSERT_NE(c = c->next, nullptr);
  // A backslash does not split the name, so this whole path is kept unchanged.
  EXPECT_STREQ(c->file, "C:\\images\\d.png");
  ASSERT_NE(c = c->next, nullptr);
  EXPECT_EQ(c->index, 4u);
  // The second STIL replaces the first, and its directory part is dropped as well.
  EXPECT_STREQ(c->file, "y.png");
  EXPECT_EQ(c->next, nullptr);
}

TEST(LwoSurface, EnvelopeSpans) {
  LwoObject o = object_with([](Writer& w) {
    w.chunk("ENVL").vx(1);
    w.sub("TYPE").u1(2).u1(3).close();
    w.sub("KEY ").f4(0).f4(1).close();
    // A SPAN sets the span of the key written just before it; the first BEZI key checked below
    // shows this. TCB takes tension as its first parameter, and that is 0.5 here.
    w.sub("SPAN").id("TCB ").f4s({0.5f, 0, 0}).close();
    w.sub("KEY ").f4(1).f4(2).close();
    w.sub("NAME").s0("ignored").close();
    w.close();
    w.chunk("ENVL").vx(2);
    // PRE and POST may sit among the keys, and they still set the envelope's own behaviour fields.
    w.sub("PRE ").u2(3).close();
    w.sub("KEY ").f4(0).f4(0).close();
    w.sub("SPAN").id("BEZI").f4s({0.25f, 0.75f}).close();
    w.sub("POST").u2(4).close();
    w.sub("KEY ").f4(2).f4(0).close();
    w.sub("SPAN").id("BEZ2").f4s({1, 2, 3, 4}).close();
    w.close();
  });
  ASSERT_NE(o, nullptr);
  const lwo_envelope* e = o->envelopes;  // newest first
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->index, 2);
  EXPECT_EQ(e->pre, 3);
  EXPECT_EQ(e->post, 4);
  const lwo_key* k = e->keys;
  ASSERT_NE(k, nullptr);
  // The first key of envelope 2 is given BEZI by the SPAN that follows it, not by a span written
  // earlier.
  EXPECT_EQ(k->span, lwo_id("BEZI"));
  EXPECT_EQ(k->params[0], 0.25f);
  EXPECT_EQ(k->params[1], 0.75f);
  ASSERT_NE(k = k->next, nullptr);
  EXPECT_EQ(k->time, 2.0f);
  EXPECT_EQ(k->span, lwo_id("BEZ2"));
  EXPECT_EQ(k->params[3], 4.0f);
  ASSERT_NE(e = e->next, nullptr);
  EXPECT_EQ(e->index, 1);
  EXPECT_EQ(e->user_format, 2);
  EXPECT_EQ(e->type, 3);
  k = e->keys;
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->value, 1.0f);
  EXPECT_EQ(k->tension, 0.5f);
  ASSERT_NE(k = k->next, nullptr);
  EXPECT_EQ(k->value, 2.0f);
  EXPECT_EQ(k->tension, 0.5f);  // the span held since the last "SPAN"
  EXPECT_EQ(k->span, lwo_id("TCB "));
  EXPECT_EQ(k->next, nullptr);
}

TEST(LwoSurface, UnknownSpanOrMissingLayerFails) {
  // A span id that the reader does not know fails the whole load, not only that envelope.
  EXPECT_EQ(object_with([](Writer& w) {
              w.chunk("ENVL").vx(1);
              w.sub("SPAN").id("CUBE").close();
              w.close();
            }),
            nullptr);
  // With no LAYR chunk before it, each of these chunks makes the load fail; the streamed id names
  // which case failed.
  for (const char* id : {"SURF", "CLIP", "ENVL", "PNTS"}) {
    Writer w = Writer::object();
    w.chunk(id).u4(0).close();
    EXPECT_EQ(lwo(w.finish()), nullptr) << id;
  }
}

}  // namespace
