// The picture effects' cases of bench_effects, included inside its unnamed
// namespace after Bench and Case: each effect at its defaults and under
// stress, against a bare pass that issues the same immediate-mode geometry
// from arrays copied once from the effect's built lists.

// A 2D texture image of a side x side RGBA picture (pattern as Bench::texture).
inline Ref<Rend::TextureImage> pictureImage(const std::string& name, int side) {
    Ref<Img::Image2D> image(new Img::Image2D());
    image->allocate(side, side, Img::FORMAT_RGBA);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image->setPixel(x, y, (((x / 16) + (y / 16)) % 2 == 0 ? 0xE6000000u : 0x14000000u) |
                                      uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | 255u);
    image->setName(name);
    image->setAlias(name);
    Ref<Rend::TextureImage> t(new Rend::TextureImage(Ref<Img::Image>(image)));
    Rend::TextureRegistry::instance().add(t);
    return t;
}

// The bare unit square: enable bits pushed, no depth test or culling, the
// texture bound, draw mode 1's blending.
inline void bareBegin(const Ref<Rend::Texture>& t, double zNear, double zFar) {
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 1, 0, zNear, zFar);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t->getTextureName());
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
inline void bareEnd() {
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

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
                g[(size_t(i) * (n + 1) + j) * 2] = float(i) / float(n - 1);
                g[(size_t(i) * (n + 1) + j) * 2 + 1] = float(j) / float(n - 1);
            }
        bareBegin(t, -1, 1);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        const float nf = float(n);
        auto cell = [&](int i, int j) { return &g[(size_t(i) * (n + 1) + j) * 2]; };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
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
    if constexpr (rays) {
        auto list = std::make_shared<std::vector<EFX::CreationRaysEffect::Ray>>(e->getRays());
        c.bare = [t, list](float now) {
            bareBegin(t, -1, 1);
            glEnable(GL_LINE_SMOOTH);
            glBegin(GL_LINES);
            for (const auto& r : *list) {
                if (!(r.duration > 0) || now < r.start || now > r.start + r.duration) continue;
                const float g = (now - r.start) / r.duration;
                const float dx = r.x1 - r.x0, dy = r.y1 - r.y0, l = std::sqrt(dx * dx + dy * dy);
                const float ux = l > 0 ? dx / l : 0, uy = l > 0 ? dy / l : 0;
                const float mx = r.x0 + dx * g, my = r.y0 + dy * g, h = 0.5f * r.size;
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
    auto placed = std::make_shared<std::vector<Placed>>();
    for (const auto& k : e->getBlocks()) {
        const Math::Vector2 m = EFX::BlocksEffect::centreAt(k, 0.1f, Math::Vector2(0.5f, 0.5f));
        Placed p{m.x, m.y, 0.1f * k.rotation, {}};
        std::copy(k.tex, k.tex + 8, p.tex);
        placed->push_back(p);
    }
    const float hw = e->getHalfWidth(), hh = e->getHalfHeight();
    c.bare = [t, placed, hw, hh, outline](float) {
        const float corners[8] = {hw, -hh, -hw, -hh, -hw, hh, hw, hh};
        bareBegin(t, -1, 1);
        if (outline > 0) glLineWidth(outline);
        glEnable(GL_LINE_SMOOTH);
        for (const Placed& p : *placed) {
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
                for (size_t n : {k, k + stride, k + stride + 1, k + 1}) {
                    glTexCoord2fv(&(*tex)[n].x);
                    glVertex2fv(&(*pos)[n].x);
                }
            }
        glEnd();
        bareEnd();
    };
    return c;
}

inline Case bitmapExplosion(Bench& b, const std::string& picture) {
    Case c;
    Ref<EFX::BitmapExplosionEffect> e = b.effect<EFX::BitmapExplosionEffect>(c);
    Bench::set<Core::StringVariable>(*e, "Texture", picture);
    Bench::set<Core::StringVariable>(*e, "Particle", std::string("bench.image"));
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    auto list = std::make_shared<std::vector<EFX::BitmapExplosionEffect::Particle>>(e->getParticles());
    c.bare = [t, list](float) {
        bareBegin(t, 1, 10);
        glTranslatef(0.5f, 0.5f, 0);
        // Explode 0, no turn: the right vector is x, the up vector y.
        static const float tc[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        static const float k[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
        glBegin(GL_QUADS);
        for (const auto& p : *list) {
            glColor4f(p.r, p.g, p.b, p.a);
            for (int c = 0; c < 4; ++c) {
                glTexCoord2fv(tc[c]);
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
            glNormal3fv(p.plane);
            for (const auto& v : p.vertices) {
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

// Init cost per unit (shard, pixel, particle) at two sizes of each kind: the
// ratio of the larger's to the smaller's should stay near 1.
inline void timePictureInits(bool smoke) {
    struct Row {
        const char* what;
        std::function<Ref<EFX::Node>()> make;
        double units;
    };
    auto knifeOf = [](int n) {
        return [n] {
            Ref<EFX::KnifeExplosionEffect> e(new EFX::KnifeExplosionEffect);
            Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
            Bench::set<Core::IntegerVariable>(*e, "Knives", n);
            return Ref<EFX::Node>(e);
        };
    };
    auto bitsOf = [](const char* picture) {
        return [picture] {
            Ref<EFX::BitmapExplosionEffect> e(new EFX::BitmapExplosionEffect);
            Bench::set<Core::StringVariable>(*e, "Texture", std::string(picture));
            return Ref<EFX::Node>(e);
        };
    };
    auto creationOf = [](float f) {
        return [f] {
            Ref<EFX::CreationQuadsEffect> e(new EFX::CreationQuadsEffect);
            e->setInterval(EFX::TimeInterval(0.0f, 10.0f));
            Bench::set<Core::FloatVariable>(*e, "Frequency", f);
            return Ref<EFX::Node>(e);
        };
    };
    const Row rows[][2] = {
        {{"knife 16", knifeOf(16), 0}, {"knife 64", knifeOf(64), 0}},
        {{"bitmap explosion 64^2", bitsOf("bench.picture64"), 64.0 * 64}, {"bitmap explosion 1024^2", bitsOf("bench.picture1024"), 1024.0 * 1024}},
        {{"creation quads 20,000", creationOf(2000), 20000}, {"creation quads cap 262,144", creationOf(1e6f), 262144}},
    };
    const int reps = smoke ? 1 : 9;
    std::printf("  init (median of %d, the two sizes in turn): per unit, larger / smaller\n", reps);
    for (const auto& pair : rows) {
        std::vector<double> times[2];
        double units[2] = {pair[0].units, pair[1].units};
        for (int i = 0; i < reps; ++i)
            for (int n = 0; n < 2; ++n) {
                const int s = (i + n) % 2;
                Ref<EFX::Node> e = pair[s].make();
                auto t0 = Clock::now();
                e->init();
                times[s].push_back(ms(t0, Clock::now()));
                if (auto* k = dynamic_cast<EFX::KnifeExplosionEffect*>(e.get())) units[s] = double(k->getPieces().size());
                e->clearOwners();
            }
        double perUnit[2] = {};
        for (int s = 0; s < 2; ++s) {
            const double median = summarise(times[s]).median;
            perUnit[s] = median * 1000.0 / units[s];
            std::printf("    %-28s %9.3f ms  %8.3f us per unit (%.0f units)\n", pair[s].what, median, perUnit[s],
                        units[s]);
        }
        std::printf("    ratio %.2f\n", perUnit[1] / perUnit[0]);
    }
}
