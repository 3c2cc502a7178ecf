// The picture effects' cases of bench_effects, included inside its unnamed
// namespace after Bench and Case: each effect at its defaults and under
// stress, against a bare pass that issues the same immediate-mode geometry
// from arrays copied once from the effect's built lists.

// A 2D texture image of a side x side RGBA picture (pattern as Bench::texture).
inline Ref<Rend::TextureImage> pictureImage(const std::string& name, int side) {
    // Each pixel gets one of two constants, picked by a 16-pixel checkerboard, ORed with x and y
    // modulo 256 in the middle bytes and 255 in the low byte. For example, pixel (20, 3) gives (1
    // + 0) % 2 = 1, which picks the second constant, ORed with 20 << 16, 3 << 8 and 255.
    Ref<Img::Image2D> image(new Img::Image2D());
    image->allocate(side, side, Img::FORMAT_RGBA);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image->setPixel(x, y, (((x / 16) + (y / 16)) % 2 == 0 ? 0xE6000000u : 0x14000000u) |
                                      uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | 255u);
    // The name and the alias are both the given name, and registering the texture lets the cases
    // below look it up with TextureRegistry::find("bench.image").
    image->setName(name);
    image->setAlias(name);
    Ref<Rend::TextureImage> t(new Rend::TextureImage(Ref<Img::Image>(image)));
    Rend::TextureRegistry::instance().add(t);
    return t;
}

// The bare unit square: enable bits pushed, no depth test or culling, the
// texture bound, draw mode 1's blending.
inline void bareBegin(const Ref<Rend::Texture>& t, double zNear, double zFar) {
    // GL_ENABLE_BIT covers the depth, cull, texture, blend and line-smooth flags set here and by
    // callers, so bareEnd's glPopAttrib restores them all. It does not cover the blend function or
    // the line width, which are reset by hand.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // x runs 0 to 1 left to right and y runs 0 to 1 top to bottom, so the unit square fills the
    // viewport. The flat cases pass -1..1. The explosions pass 1..10, which keeps eye-space z from
    // -1 to -10, so particles at z = -5 stay visible.
    glOrtho(0, 1, 1, 0, zNear, zFar);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t->getTextureName());
    glEnable(GL_BLEND);
    // Premultiplied-alpha blending: the source is added in full, and the destination is scaled by
    // one minus the source alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
// This must follow bareBegin and undoes its steps in reverse. Like bareBegin, it leaves the
// modelview matrix mode current.
inline void bareEnd() {
    glDisable(GL_BLEND);
    // GL_ONE, GL_ZERO is GL's default blend function. It is set here because the attribute pop
    // below does not restore it.
    glBlendFunc(GL_ONE, GL_ZERO);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// The bare pass recomputes an (n + 1)^2 grid of texture coordinates on every call, then draws n x
// n textured quads. The grid holds two floats per point, allocated once and shared with the
// closure: for n = 16 that is 17 * 17 * 2 = 578 floats.
inline Case diffusion(Bench& b, int n) {
    Case c;
    Ref<EFX::DiffusionEffect> e = b.effect<EFX::DiffusionEffect>(c);
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    Bench::set<Core::IntegerVariable>(*e, "Resolution", n);
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    auto grid = std::make_shared<std::vector<float>>(size_t(n + 1) * (n + 1) * 2);
    c.bare = [t, n, grid](float) {
        // Type 0's formula in a plain loop, then the same quads.
        std::vector<float>& g = *grid;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                // Point (i, j) gets i / (n - 1) and j / (n - 1). For n = 16, i = 15 gives 1.0 and
                // i = 16 gives about 1.067.
                g[(size_t(i) * (n + 1) + j) * 2] = float(i) / float(n - 1);
                g[(size_t(i) * (n + 1) + j) * 2 + 1] = float(j) / float(n - 1);
            }
        bareBegin(t, -1, 1);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        const float nf = float(n);
        // Returns a pointer to point (i, j)'s two floats, which glTexCoord2fv reads as s and t.
        auto cell = [&](int i, int j) { return &g[(size_t(i) * (n + 1) + j) * 2]; };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // The corners go (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1). Positions step by
                // 1 / n, so 16 cells span 0 to 1 in steps of 0.0625.
                glTexCoord2fv(cell(i, j));
                glVertex2f(i / nf, j / nf);
                glTexCoord2fv(cell(i + 1, j));
                glVertex2f((i + 1) / nf, j / nf);
                glTexCoord2fv(cell(i + 1, j + 1));
                glVertex2f((i + 1) / nf, (j + 1) / nf);
                glTexCoord2fv(cell(i, j + 1));
                glVertex2f(i / nf, (j + 1) / nf);
            }
        glEnd();
        bareEnd();
    };
    return c;
}

// This case builds the effect itself and fixes a 0 to 10 interval before init, so the ray or quad
// list exists when it is copied. The bare closure then replays that copy at the given time.
template <class E>
Case creation(Bench&, float frequency) {
    Case c;
    Ref<E> e(new E);
    e->setInterval(EFX::TimeInterval(0.0f, 10.0f));
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    Bench::set<Core::FloatVariable>(*e, "Frequency", frequency);
    e->init();
    c.effects.push_back(e);
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    constexpr bool rays = std::is_same<E, EFX::CreationRaysEffect>::value;
    // if constexpr discards the branch that is not taken, so getRays is only instantiated for the
    // rays effect and getQuads only for the other type.
    if constexpr (rays) {
        auto list = std::make_shared<std::vector<EFX::CreationRaysEffect::Ray>>(e->getRays());
        c.bare = [t, list](float now) {
            bareBegin(t, -1, 1);
            glEnable(GL_LINE_SMOOTH);
            glBegin(GL_LINES);
            for (const auto& r : *list) {
                // !(duration > 0) is true for zero, negative and NaN durations, which also guards
                // the division below. An entry is drawn only while now lies in [start, start +
                // duration].
                if (!(r.duration > 0) || now < r.start || now > r.start + r.duration) continue;
                // g is progress from 0 to 1. For example, start 2, duration 4 and now 3 give g =
                // 0.25.
                const float g = (now - r.start) / r.duration;
                const float dx = r.x1 - r.x0, dy = r.y1 - r.y0, l = std::sqrt(dx * dx + dy * dy);
                // A zero-length ray gets direction (0, 0), so both ends collapse onto the moving
                // point instead of dividing by zero.
                const float ux = l > 0 ? dx / l : 0, uy = l > 0 ? dy / l : 0;
                // The line of length size is centred on the point g of the way from (x0, y0) to
                // (x1, y1). For example, x0 = 0, x1 = 1 and g = 0.25 give mx = 0.25.
                const float mx = r.x0 + dx * g, my = r.y0 + dy * g, h = 0.5f * r.size;
                // Alpha fades linearly from 1 at the start to 0 at the end.
                glColor4f(1, 1, 1, 1 - g);
                glTexCoord2f(r.s0, r.t0);
                glVertex2f(mx - ux * h, my - uy * h);
                glTexCoord2f(r.s1, r.t1);
                glVertex2f(mx + ux * h, my + uy * h);
            }
            glEnd();
            bareEnd();
        };
    } else {
        auto list = std::make_shared<std::vector<EFX::CreationQuadsEffect::Quad>>(e->getQuads());
        c.bare = [t, list](float now) {
            bareBegin(t, -1, 1);
            glBegin(GL_QUADS);
            for (const auto& q : *list) {
                if (!(q.duration > 0) || now < q.start || now > q.start + q.duration) continue;
                const float g = (now - q.start) / q.duration;
                // The quad's centre slides from (x0, y0) to (x1, y1). corner holds four x, y
                // offsets from it, and tex holds four s, t pairs.
                const float mx = q.x0 + (q.x1 - q.x0) * g, my = q.y0 + (q.y1 - q.y0) * g;
                glColor4f(1, 1, 1, 1 - g);
                for (int k = 0; k < 4; ++k) {
                    glTexCoord2fv(&q.tex[2 * k]);
                    glVertex2f(mx + q.corner[2 * k], my + q.corner[2 * k + 1]);
                }
            }
            glEnd();
            bareEnd();
        };
    }
    return c;
}

inline Case blocks(Bench& b, int side, float outline) {
    Case c;
    Ref<EFX::BlocksEffect> e = b.effect<EFX::BlocksEffect>(c);
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    Bench::set<Core::IntegerVariable>(*e, "Rows", side);
    Bench::set<Core::IntegerVariable>(*e, "Cols", side);
    Bench::set<Core::FloatVariable>(*e, "Outline", outline);
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    // Closure 0.1 (the default) is constant: centres and angles once.
    struct Placed {
        float x, y, angle;
        float tex[8];
    };
    // Each block's centre, angle and eight texture floats are computed once here, outside the
    // timed closure.
    auto placed = std::make_shared<std::vector<Placed>>();
    for (const auto& k : e->getBlocks()) {
        // The centre at closure 0.1 around the middle of the square. The angle is scaled by the
        // same 0.1.
        const Math::Vector2 m = EFX::BlocksEffect::centreAt(k, 0.1f, Math::Vector2(0.5f, 0.5f));
        Placed p{m.x, m.y, 0.1f * k.rotation, {}};
        std::copy(k.tex, k.tex + 8, p.tex);
        placed->push_back(p);
    }
    // Every block shares these half extents, so one corner table serves all of them.
    const float hw = e->getHalfWidth(), hh = e->getHalfHeight();
    c.bare = [t, placed, hw, hh, outline](float) {
        const float corners[8] = {hw, -hh, -hw, -hh, -hw, hh, hw, hh};
        bareBegin(t, -1, 1);
        // The width is set only for a positive outline and is reset to 1 at the end, because the
        // attribute pop does not restore it.
        if (outline > 0) glLineWidth(outline);
        glEnable(GL_LINE_SMOOTH);
        for (const Placed& p : *placed) {
            // The push and pop keep each block's translation and rotation from adding up across
            // blocks.
            glPushMatrix();
            glTranslatef(p.x, p.y, 0);
            glRotatef(p.angle, 0, 0, 1);
            glBegin(GL_QUADS);
            glColor4f(1, 1, 1, 1);
            glNormal3f(0, 0, 1);
            for (int k = 0; k < 4; ++k) {
                glTexCoord2fv(&p.tex[2 * k]);
                glVertex2f(corners[2 * k], corners[2 * k + 1]);
            }
            glEnd();
            // The outline loop repeats the quad's corners and is drawn only when the outline is
            // above 0.5.
            if (outline > 0.5f) {
                glBegin(GL_LINE_LOOP);
                glColor4f(1, 1, 1, 1);
                for (int k = 0; k < 4; ++k) {
                    glTexCoord2fv(&p.tex[2 * k]);
                    glVertex2f(corners[2 * k], corners[2 * k + 1]);
                }
                glEnd();
            }
            glPopMatrix();
        }
        glLineWidth(1);
        bareEnd();
    };
    return c;
}

inline Case distort(Bench& b, int rows, int cols) {
    Case c;
    Ref<EFX::DistortEffect> e = b.effect<EFX::DistortEffect>(c);
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    Bench::set<Core::IntegerVariable>(*e, "Rows", rows);
    Bench::set<Core::IntegerVariable>(*e, "Cols", cols);
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    // Both arrays are read as a row-major (rows + 1) x (cols + 1) grid. For 32 x 24 that is 33 *
    // 25 = 825 points.
    auto pos = std::make_shared<std::vector<Math::Vector2>>(e->getPositions());
    auto tex = std::make_shared<std::vector<Math::Vector2>>(e->getTexCoords());
    c.bare = [t, pos, tex, rows, cols](float) {
        bareBegin(t, -1, 1);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        const size_t stride = size_t(cols) + 1;
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                const size_t k = size_t(i) * stride + j;
                // The corners of cell (i, j) are (i, j), (i + 1, j), (i + 1, j + 1) and (i, j +
                // 1). For cols 24, i = 1 and j = 2, that gives indices 27, 52, 53 and 28.
                for (size_t n : {k, k + stride, k + stride + 1, k + 1}) {
                    // &x passes x and y as two consecutive floats.
                    glTexCoord2fv(&(*tex)[n].x);
                    glVertex2fv(&(*pos)[n].x);
                }
            }
        glEnd();
        bareEnd();
    };
    return c;
}

// picture is the image whose particles are built, while bench.image is the sprite texture bound to
// draw them.
inline Case bitmapExplosion(Bench& b, const std::string& picture) {
    Case c;
    Ref<EFX::BitmapExplosionEffect> e = b.effect<EFX::BitmapExplosionEffect>(c);
    Bench::set<Core::StringVariable>(*e, "Texture", picture);
    Bench::set<Core::StringVariable>(*e, "Particle", std::string("bench.image"));
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    auto list = std::make_shared<std::vector<EFX::BitmapExplosionEffect::Particle>>(e->getParticles());
    c.bare = [t, list](float) {
        bareBegin(t, 1, 10);
        // Particles are placed around 0, so shifting by 0.5 centres them in the unit square.
        glTranslatef(0.5f, 0.5f, 0);
        // Explode 0, no turn: the right vector is x, the up vector y.
        static const float tc[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        // tc holds the sprite's texture corners, and k holds the matching signs that turn size
        // into a half side.
        static const float k[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
        glBegin(GL_QUADS);
        for (const auto& p : *list) {
            glColor4f(p.r, p.g, p.b, p.a);
            for (int c = 0; c < 4; ++c) {
                glTexCoord2fv(tc[c]);
                // Each particle is a square of half side size around (x, y) at depth z. With size
                // 2 / w from plainBitmapParticles, a 64-wide picture gives 0.03125.
                glVertex3f(p.x + p.size * k[c][0], p.y + p.size * k[c][1], p.z);
            }
        }
        glEnd();
        bareEnd();
    };
    return c;
}

inline Case knife(Bench& b, int knives) {
    Case c;
    Ref<EFX::KnifeExplosionEffect> e = b.effect<EFX::KnifeExplosionEffect>(c);
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    Bench::set<Core::IntegerVariable>(*e, "Knives", knives);
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    // The pieces are copied through their iterators into a vector the closure owns.
    auto list = std::make_shared<std::vector<EFX::KnifeExplosionEffect::Piece>>(e->getPieces().begin(),
                                                                               e->getPieces().end());
    c.bare = [t, list](float) {
        bareBegin(t, 1, 10);
        glTranslatef(0.5f, 0.5f, 0);
        glLineWidth(2);
        glEnable(GL_LINE_SMOOTH);
        for (const auto& p : *list) {
            // Explode 0: every turn is 0 and the shard stays in place.
            glPushMatrix();
            glTranslatef(p.centre[0], p.centre[1], p.centre[2]);
            glRotatef(0, 1, 0, 0);
            glRotatef(0, 0, 1, 0);
            glRotatef(0, 0, 0, 1);
            glTranslatef(-p.centre[0], -p.centre[1], -p.centre[2]);
            glBegin(GL_POLYGON);
            glColor4f(1, 1, 1, 1);
            // plane's first three floats are used as the face normal.
            glNormal3fv(p.plane);
            for (const auto& v : p.vertices) {
                // &v.s and &v.x pass s, t and x, y, z as consecutive floats.
                glTexCoord2fv(&v.s);
                glVertex3fv(&v.x);
            }
            glEnd();
            glBegin(GL_LINE_LOOP);
            glColor4f(1, 1, 1, 1);
            for (const auto& v : p.vertices) {
                glTexCoord2fv(&v.s);
                glVertex3fv(&v.x);
            }
            glEnd();
            glPopMatrix();
        }
        glLineWidth(1);
        bareEnd();
    };
    return c;
}

// The picture kinds, at their defaults and under stress.
inline void addPictureKinds(std::vector<Kind>& k) {
    // Each kind pairs a label with a factory that builds its Case from the Bench, two sizes per
    // effect, fourteen in all.
    k.push_back({"diffusion 16", [](Bench& b) { return diffusion(b, 16); }});
    k.push_back({"diffusion 128", [](Bench& b) { return diffusion(b, 128); }});
    k.push_back({"creation rays f5", [](Bench& b) { return creation<EFX::CreationRaysEffect>(b, 5); }});
    k.push_back({"creation rays f200", [](Bench& b) { return creation<EFX::CreationRaysEffect>(b, 200); }});
    k.push_back({"creation quads f5", [](Bench& b) { return creation<EFX::CreationQuadsEffect>(b, 5); }});
    k.push_back({"creation quads f200", [](Bench& b) { return creation<EFX::CreationQuadsEffect>(b, 200); }});
    k.push_back({"blocks 16^2", [](Bench& b) { return blocks(b, 16, 2); }});
    k.push_back({"blocks 64^2 outlined", [](Bench& b) { return blocks(b, 64, 2); }});
    k.push_back({"distort 32x24", [](Bench& b) { return distort(b, 32, 24); }});
    k.push_back({"distort 128^2", [](Bench& b) { return distort(b, 128, 128); }});
    k.push_back({"bitmap explosion 64^2", [](Bench& b) { return bitmapExplosion(b, "bench.picture64"); }});
    k.push_back({"bitmap explosion 256^2", [](Bench& b) { return bitmapExplosion(b, "bench.picture256"); }});
    k.push_back({"knife 8", [](Bench& b) { return knife(b, 8); }});
    k.push_back({"knife 64", [](Bench& b) { return knife(b, 64); }});
}

// The bitmap explosion's particles by hand: the same formulas and draws, in
// a plain loop, into a fresh array (huge pages advised, as the effect does).
inline void plainBitmapParticles(const Img::Image2D& image, std::vector<EFX::BitmapExplosionEffect::Particle>& out) {
    const int w = image.getWidth(), h = image.getHeight();
    // Swapping with an empty vector frees out's old storage, so the reserve below lands on fresh
    // memory.
    std::vector<EFX::BitmapExplosionEffect::Particle>().swap(out);
    out.reserve(size_t(w) * size_t(h));
    // The advice covers the whole reserved block before any particle is written.
    EFX::adviseHugePages(out.data(), out.capacity() * sizeof(EFX::BitmapExplosionEffect::Particle));
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const uint32_t m = image.getPixel(j, i);
            EFX::BitmapExplosionEffect::Particle p{};
            // x and y span -0.5 up to just under 0.5. For w = 64, j = 0 gives -0.5 and j = 63
            // gives about 0.484.
            p.x = float(j) / float(w) - 0.5f;
            p.y = float(i) / float(h) - 0.5f;
            p.z = -5.0f;
            // 0.003921569 is about 1 / 255, so each byte maps to 0 to 1 and 255 gives about 1.0.
            // The top byte is red.
            p.r = float(m >> 24) * 0.003921569f;
            p.g = float((m >> 16) & 255) * 0.003921569f;
            p.b = float((m >> 8) & 255) * 0.003921569f;
            p.a = float(m & 255) * 0.003921569f;
            // Each pixel takes exactly two draws, in this order. The bit-for-bit check below
            // depends on the effect drawing the same sequence from the same seed.
            const float r1 = Math::unitRandom() * 2.0f - 1.0f;
            const float r2 = Math::unitRandom() * 2.0f - 1.0f;
            Math::Vector3 n(p.x, p.y, p.z);
            Math::normalize(n);
            // The velocity is the unit vector from the origin towards the particle, with x and y
            // jittered by up to 0.3.
            p.dx = n.x + 0.3f * r1;
            p.dy = n.y + 0.3f * r2;
            p.dz = n.z;
            p.size = 2.0f / float(w);
            out.push_back(p);
        }
}

// Init cost per unit (shard, pixel, particle) at two sizes of each kind: the
// ratio of the larger's to the smaller's should stay near 1. The bitmap
// explosion is timed at its first init (fresh memory), at its second (the
// track runs init twice) and against the plain loop writing the same
// particles into fresh memory: that loop's own ratio is the floor set by
// faulting in and clearing fresh pages.
inline void timePictureInits(bool smoke) {
    // A labelled measurement. once builds and times one init, and writes the number of pieces,
    // particles or quads it made into units.
    struct Row {
        const char* what;
        // One timed run in ms; sets the units it made.
        std::function<double(double& units)> once;
    };
    // Returns f's wall time in ms.
    auto timed = [](const std::function<void()>& f) {
        const auto t0 = Clock::now();
        f();
        return ms(t0, Clock::now());
    };
    auto knifeOf = [timed](int n) {
        return [n, timed](double& units) {
            Ref<EFX::KnifeExplosionEffect> e(new EFX::KnifeExplosionEffect);
            Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
            Bench::set<Core::IntegerVariable>(*e, "Knives", n);
            // A fixed seed gives the same cuts, so every run makes the same number of pieces.
            Math::seedRandom(1);  // the same cuts every run
            const double t = timed([&] { e->init(); });
            units = double(e->getPieces().size());
            e->clearOwners();
            return t;
        };
    };
    auto bitsOf = [timed](const char* picture, bool again) {
        return [picture, again, timed](double& units) {
            Ref<EFX::BitmapExplosionEffect> e(new EFX::BitmapExplosionEffect);
            // Setting the texture runs cleanup and init already; a cleanup
            // more frees the particles, so the timed init builds into fresh
            // memory as the first does. Without it, the timed init is a re-init.
            Bench::set<Core::StringVariable>(*e, "Texture", std::string(picture));
            if (!again) e->cleanup();
            const double t = timed([&] { e->init(); });
            units = double(e->getParticles().size());
            e->clearOwners();
            return t;
        };
    };
    // The plain loop, checked bit for bit against the effect's particles
    // built from the same seed.
    bool same = true;
    // The returned lambdas hold same by reference, so they must run while it is alive. Only the
    // plain loop is timed, and the effect's build serves only the comparison.
    auto plainOf = [timed, &same](const char* picture) {
        return [picture, timed, &same](double& units) {
            Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find(picture);
            // Casting to a reference throws std::bad_cast if the texture is not a TextureImage
            // holding an Image2D.
            const auto& image = dynamic_cast<const Img::Image2D&>(
                *dynamic_cast<Rend::TextureImage&>(*t).getImage());
            std::vector<EFX::BitmapExplosionEffect::Particle> out;
            Math::seedRandom(5);
            const double ms = timed([&] { plainBitmapParticles(image, out); });
            units = double(out.size());
            Ref<EFX::BitmapExplosionEffect> e(new EFX::BitmapExplosionEffect);
            Bench::set<Core::StringVariable>(*e, "Texture", std::string(picture));
            Math::seedRandom(5);
            e->init();
            // Once any run differs in count or bytes, same stays false.
            same = same && e->getParticles().size() == out.size() &&
                   std::memcmp(e->getParticles().data(), out.data(), out.size() * sizeof(out[0])) == 0;
            e->clearOwners();
            return ms;
        };
    };
    auto creationOf = [timed](float f) {
        return [f, timed](double& units) {
            Ref<EFX::CreationQuadsEffect> e(new EFX::CreationQuadsEffect);
            e->setInterval(EFX::TimeInterval(0.0f, 10.0f));
            Bench::set<Core::FloatVariable>(*e, "Frequency", f);
            const double t = timed([&] { e->init(); });
            units = double(e->getQuads().size());
            e->clearOwners();
            return t;
        };
    };
    // Each row pairs a smaller and a larger size. With the 10-long interval, frequency 2000 is
    // labelled 20,000 quads.
    const Row rows[][2] = {
        {{"knife 16", knifeOf(16)}, {"knife 64", knifeOf(64)}},
        {{"bitmap 64^2 first init", bitsOf("bench.picture64", false)},
         {"bitmap 1024^2 first init", bitsOf("bench.picture1024", false)}},
        {{"bitmap 64^2 second init", bitsOf("bench.picture64", true)},
         {"bitmap 1024^2 second init", bitsOf("bench.picture1024", true)}},
        {{"plain loop 64^2", plainOf("bench.picture64")}, {"plain loop 1024^2", plainOf("bench.picture1024")}},
        {{"creation quads 20,000", creationOf(2000)}, {"creation quads cap 262,144", creationOf(1e6f)}},
    };
    // Smoke mode runs each size once.
    const int reps = smoke ? 1 : 15;
    std::printf("  init (median of %d, the two sizes in turn): per unit, larger / smaller\n", reps);
    for (const auto& pair : rows) {
        std::vector<double> times[2], units[2];
        for (int i = 0; i < reps; ++i)
            for (int n = 0; n < 2; ++n) {
                // Even i runs the smaller size first and odd i the larger, so neither always runs
                // after the other.
                const int s = (i + n) % 2;
                double u = 0;
                times[s].push_back(pair[s].once(u));
                units[s].push_back(u);
            }
        double perUnit[2] = {};
        for (int s = 0; s < 2; ++s) {
            const double median = summarise(times[s]).median, u = summarise(units[s]).median;
            // ms * 1000 / units gives µs per unit. For example, 3 ms for 64 pieces gives 46.875
            // µs.
            perUnit[s] = median * 1000.0 / u;
            std::printf("    %-28s %9.3f ms  %8.4f us per unit (%.0f units)\n", pair[s].what, median, perUnit[s], u);
        }
        // A ratio near 1 means the per-unit cost does not grow with size.
        std::printf("    ratio %.2f\n", perUnit[1] / perUnit[0]);
    }
    std::printf("  plain loop, same particles as the effect: %s\n", same ? "yes" : "NO");
}
