/*
 * Draws frames with OpenGL ES 3.0, either without a window through EGL or in an SDL window. Submit
 * fits the screen target to the frame and runs its passes in order; a pass clears, packs the
 * geometry of its items into shared buffers and draws it batch by batch. Textures, targets and
 * programs are made on first use and cached by instance ID until Release or the destructor frees
 * them. Both kinds of device draw into an offscreen screen target, which Present copies to the
 * window. Calls need the device's GL context to be current.
 */
#include "engine/render/gl/GlDevice.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/core/SystemServices.h"
#include "engine/input/sdl/SdlInput.h"
#include "engine/input/sdl/SdlLibrary.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"

namespace mv {

namespace {

// Version 0 is below the 1 a Texture starts with, so the first use uploads. A filter or wrap of -1
// means not yet set in GL.
struct GlTexture {
    GLuint tex = 0;
    uint64_t version = 0;
    int filter = -1, wrap = -1;
};

// An fbo of 0 means not made. The size is the one the images were made with, which TargetOf
// compares with the render texture's present size.
struct GlTarget {
    GLuint fbo = 0, color = 0, depth = 0;
    int width = 0, height = 0;
};

// A location is -1 when the linked program does not use that uniform; unit stays -1 for anything
// but a texture.
struct Uniform {
    int id;
    PropertyKind kind;
    GLint loc;
    GLint stLoc;  // textures: "<name>_ST"
    int unit;
};

// A prog of 0 in the cache marks a build that failed.
struct Program {
    GLuint prog = 0;
    GLint mvp = -1, screen = -1, time = -1;
    std::vector<Uniform> uniforms;
};

GLenum Compare(CompareFunction f) {
    switch (f) {
        case CompareFunction::Never: return GL_NEVER;
        case CompareFunction::Less: return GL_LESS;
        case CompareFunction::Equal: return GL_EQUAL;
        case CompareFunction::LessEqual: return GL_LEQUAL;
        case CompareFunction::Greater: return GL_GREATER;
        case CompareFunction::NotEqual: return GL_NOTEQUAL;
        case CompareFunction::GreaterEqual: return GL_GEQUAL;
        // Takes Always as well as any value not listed, so an unknown comparison lets everything
        // pass.
        default: return GL_ALWAYS;
    }
}

GLenum Op(StencilOp op) {
    switch (op) {
        case StencilOp::Zero: return GL_ZERO;
        case StencilOp::Replace: return GL_REPLACE;
        case StencilOp::IncrementSaturate: return GL_INCR;
        case StencilOp::DecrementSaturate: return GL_DECR;
        case StencilOp::Invert: return GL_INVERT;
        case StencilOp::IncrementWrap: return GL_INCR_WRAP;
        case StencilOp::DecrementWrap: return GL_DECR_WRAP;
        // Takes Keep as well as any value not listed, which leaves the stencil buffer unchanged.
        default: return GL_KEEP;
    }
}

GLenum Factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::DstColor: return GL_DST_COLOR;
        case BlendFactor::SrcColor: return GL_SRC_COLOR;
        case BlendFactor::OneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::DstAlpha: return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case BlendFactor::SrcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
        case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    }
    // The switch has no default, so a compiler can warn about an enumerator without a case; a
    // value outside the enum ends here.
    return GL_ONE;
}

const char* GlslType(PropertyKind k) {
    switch (k) {
        case PropertyKind::Float: return "float";
        case PropertyKind::Int: return "int";
        // Both kinds are sent as four floats by SetUniforms, so they share one GLSL type.
        case PropertyKind::Color:
        case PropertyKind::Vector: return "vec4";
        case PropertyKind::Texture: return "sampler2D";
    }
    return "float";
}

// "0:12(5): error: ..." -> 12, or -1.
int ErrorLine(const std::string& log) {
    int file = 0, line = 0;
    if (std::sscanf(log.c_str(), "%d:%d", &file, &line) == 2) return line;
    return -1;
}

}  // namespace

// Holds the GL objects and the context that owns them. Either display or window is set, and
// Destroy uses that to choose how to shut down.
struct GlDevice::Impl {
    // Headless
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    // Window
    SDL_Window* window = nullptr;
    SDL_GLContext sdlContext = nullptr;

    // TargetOf returns this one for a null render texture.
    GlTarget screen;
    GLuint vao = 0, vbo = 0, ibo = 0;
    std::unordered_map<int64_t, GlTexture> textures;
    // DrawPass holds a pointer to an entry while TextureOf may add others; an unordered_map keeps
    // its elements in place when it rehashes.
    std::unordered_map<int64_t, GlTarget> targets;
    // Keyed by shader ID and the joined keywords, so one shader can have several programs.
    std::map<std::pair<int64_t, std::string>, Program> programs;
    std::set<std::string> failed;  // shaders that did not compile, by name + keywords
    std::unordered_map<int64_t, std::set<int64_t>> programsOf;  // shader id -> keys kept
    // The pass under way: its vertices and its draw calls (kept for the next).
    GeometryBuffer geometry;
    // A run of items drawn in one call. The item is the index of the first, whose material and
    // state serve the whole run; first and count are in indices, not bytes.
    struct Batch {
        size_t item;
        uint32_t first, count;
    };
    std::vector<Batch> batches;
    int drawCalls = 0;

    // Overwrites the GL names in t, so t must be empty or freed first. The new framebuffer stays
    // bound, which TargetOf needs for its clear.
    bool MakeTarget(GlTarget& t, int w, int h, bool depth) {
        t.width = w;
        t.height = h;
        glGenTextures(1, &t.color);
        glBindTexture(GL_TEXTURE_2D, t.color);
        // The null pointer reserves storage without filling it, so the contents are undefined
        // until something clears or draws.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // GL's default minifying filter expects mipmaps; with this single level the texture would
        // be incomplete and could not be sampled properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenFramebuffers(1, &t.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
        if (depth) {
            glGenRenderbuffers(1, &t.depth);
            glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
            // The depth setting acts as a yes or no here: 16 and 24 both get 24 depth bits and 8
            // stencil bits.
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
        }
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    // Resetting t to zeros tells TargetOf that nothing is made, and turns a second call into a
    // no-op.
    void FreeTarget(GlTarget& t) {
        if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
        if (t.color) glDeleteTextures(1, &t.color);
        if (t.depth) glDeleteRenderbuffers(1, &t.depth);
        t = {};
    }

    // Needs a current context, so both factories call it after making theirs.
    bool Init(int w, int h) {
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vbo);
        glGenBuffers(1, &ibo);
        return MakeTarget(screen, w, h, true);
    }

    GlTarget* TargetOf(RenderTexture* rt) {
        if (!rt) return &screen;
        GlTarget& t = targets[rt->GetInstanceID()];
        // A render texture resized from 256x256 to 512x512 is caught here: the old images go and
        // the block below makes new ones.
        if (t.fbo && (t.width != rt->width() || t.height != rt->height())) FreeTarget(t);
        if (!t.fbo) {
            MakeTarget(t, rt->width(), rt->height(), rt->depth > 0);
            // Records that an image exists. Without this flag RenderTexture::Release would return
            // early and the image would stay in the cache.
            rt->Create();
            // A fresh target starts transparent.
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        return &t;
    }

    // Returns the GL name to sample from, bringing the GL copy up to date first. A null texture
    // reads as white, and a render texture gives the colour image of its target.
    GLuint TextureOf(const Texture* t) {
        if (!t) t = Texture::Builtin("white");
        if (t->IsRenderTexture()) {
            GlTarget* rt = TargetOf(const_cast<RenderTexture*>(static_cast<const RenderTexture*>(t)));
            return rt->color;
        }
        GlTexture& g = textures[t->GetInstanceID()];
        if (!g.tex) glGenTextures(1, &g.tex);
        // Binds on whichever unit is active, so SetUniforms selects the unit before it calls this.
        // The uploads and parameters below act on this binding.
        glBindTexture(GL_TEXTURE_2D, g.tex);
        if (g.version != t->version()) {
            g.version = t->version();
            // Rows lie end to end in the pixel buffer, without padding between them.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            if (t->width() > 0 && t->height() > 0)
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width(), t->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels().data());
            else {
                // An empty texture gets a single transparent pixel, since a 0x0 image would leave
                // it incomplete.
                const uint8_t none[4] = {0, 0, 0, 0};
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, none);
            }
            // Makes both settings below be sent again after an upload.
            g.filter = g.wrap = -1;
        }
        int filter = static_cast<int>(t->filterMode), wrap = static_cast<int>(t->wrapMode);
        if (g.filter != filter) {
            // Bilinear and Trilinear both become GL_LINEAR: just level 0 is uploaded, and a mipmap
            // filter would need the rest.
            GLint f = t->filterMode == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
            g.filter = filter;
        }
        if (g.wrap != wrap) {
            GLint w = t->wrapMode == TextureWrapMode::Repeat ? GL_REPEAT
                      : t->wrapMode == TextureWrapMode::Mirror ? GL_MIRRORED_REPEAT
                                                               : GL_CLAMP_TO_EDGE;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, w);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, w);
            g.wrap = wrap;
        }
        return g.tex;
    }

    // Whether a shader's compile or a program's link (`status`) failed, with its log.
    static bool Failed(GLuint id, GLenum status, decltype(&glGetShaderiv) getiv, decltype(&glGetShaderInfoLog) getLog,
                       std::string& log) {
        GLint ok = 0;
        getiv(id, status, &ok);
        if (ok) return false;
        // The buffer holds 2047 characters and the closing zero, so a longer log is cut. On
        // success the caller's log is left alone.
        char buf[2048] = {};
        getLog(id, sizeof buf, nullptr, buf);
        log = buf;
        return true;
    }

    // Returns a shader the caller must delete, or 0 with the reason in log, in which case it is
    // already deleted.
    static GLuint Compile(GLenum stage, const std::string& src, std::string& log) {
        GLuint s = glCreateShader(stage);
        const char* p = src.c_str();
        glShaderSource(s, 1, &p, nullptr);
        glCompileShader(s);
        if (Failed(s, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, log)) {
            glDeleteShader(s);
            return 0;
        }
        return s;
    }

    // The program of a shader with a material's keywords; null when it cannot
    // be built (logged once with the shader's name and line).
    Program* ProgramOf(const Shader* sh, const std::vector<std::string>& keywords) {
        std::string kw;
        // Order counts: A then B gives "A B ", B then A gives "B A ", and the two are built as
        // separate programs.
        for (const auto& k : keywords) kw += k + " ";
        auto key = std::make_pair(sh->GetInstanceID(), kw);
        // An entry without a program is an earlier failure: the answer is null at once, with no
        // new compile in each frame.
        if (auto it = programs.find(key); it != programs.end()) return it->second.prog ? &it->second : nullptr;
        // Entered before the build starts, so every failing return below leaves a prog of 0 for
        // the lookup above to find.
        Program& pr = programs[key];
        if (sh->vertexSource().empty() || sh->fragmentSource().empty()) {
            // Logged by name alone, since a missing source does not depend on the keywords; insert
            // reports true just the first time.
            if (failed.insert(sh->name()).second)
                LogError("Shader " + sh->name() + ": no GLSL source; drawing with the default shader");
            return nullptr;
        }
        // The version directive has to come first in the text. The float precision is needed
        // because ES fragment shaders have no default for it.
        std::string head = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
        for (const auto& k : keywords) head += "#define " + k + " 1\n";
        head += "uniform mat4 mv_MatrixVP;\nuniform vec4 mv_ScreenParams;\nuniform float mv_Time;\n";
        // Properties are declared here, so shader sources use them without declaring them. A
        // texture named _MainTex yields a sampler2D _MainTex and a vec4 _MainTex_ST.
        for (const auto& p : sh->properties()) {
            head += std::string("uniform ") + GlslType(p.kind) + " " + p.name + ";\n";
            if (p.kind == PropertyKind::Texture) head += "uniform vec4 " + p.name + "_ST;\n";
        }
        std::string vs = head +
                         "in vec3 mv_Position;\nin vec2 mv_UV;\nin vec2 mv_UV1;\nin vec4 mv_Color;\n#line 1\n" +
                         sh->vertexSource();
        std::string fs = head + "out vec4 mv_FragColor;\n#line 1\n" + sh->fragmentSource();
        std::string log;
        // Tells the message which stage failed. The fragment stage is compiled only after the
        // vertex stage succeeds, so the log belongs to the stage named.
        const char* stage = "vertex";
        GLuint v = Compile(GL_VERTEX_SHADER, vs, log);
        GLuint f = 0;
        if (v) {
            stage = "fragment";
            f = Compile(GL_FRAGMENT_SHADER, fs, log);
        }
        if (!v || !f) {
            // When the fragment stage fails, the vertex shader still exists and has to be deleted.
            if (v) glDeleteShader(v);
            if (failed.insert(sh->name() + "|" + kw).second) {
                int line = ErrorLine(log);
                while (!log.empty() && (log.back() == '\n' || log.back() == '\0')) log.pop_back();
                LogError("Shader " + sh->name() + ": " + stage + " line " + std::to_string(line) + ": " + log +
                         " (drawing with the default shader)");
            }
            return nullptr;
        }
        GLuint prog = glCreateProgram();
        glAttachShader(prog, v);
        glAttachShader(prog, f);
        // Locations must be bound before linking to take effect. They match the attribute pointers
        // in DrawPass, so one vertex layout serves all programs.
        glBindAttribLocation(prog, 0, "mv_Position");
        glBindAttribLocation(prog, 1, "mv_UV");
        glBindAttribLocation(prog, 2, "mv_UV1");
        glBindAttribLocation(prog, 3, "mv_Color");
        glLinkProgram(prog);
        // GL keeps an attached shader until its program is deleted, so dropping both names here is
        // enough on success and on failure.
        glDeleteShader(v);
        glDeleteShader(f);
        if (Failed(prog, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, log)) {
            if (failed.insert(sh->name() + "|" + kw).second)
                LogError("Shader " + sh->name() + ": link: " + log + " (drawing with the default shader)");
            glDeleteProgram(prog);
            return nullptr;
        }
        // Turns the cache entry into a usable one; up to here it stood for a failure.
        pr.prog = prog;
        pr.mvp = glGetUniformLocation(prog, "mv_MatrixVP");
        pr.screen = glGetUniformLocation(prog, "mv_ScreenParams");
        pr.time = glGetUniformLocation(prog, "mv_Time");
        // Each texture property takes the next unit in declaration order: the first gets 0, the
        // second 1, even if the shader never samples the first.
        int unit = 0;
        for (const auto& p : sh->properties()) {
            Uniform u{p.id, p.kind, glGetUniformLocation(prog, p.name.c_str()), -1, -1};
            if (p.kind == PropertyKind::Texture) {
                u.stLoc = glGetUniformLocation(prog, (p.name + "_ST").c_str());
                u.unit = unit++;
            }
            // Properties the program does not use are left out, so drawing wastes no lookups on
            // them. A texture stays if either of its two uniforms is used.
            if (u.loc >= 0 || u.stLoc >= 0) pr.uniforms.push_back(u);
        }
        return &pr;
    }

    // Sets each state explicitly in both directions, on or off, because GL keeps whatever the
    // previous item left behind.
    void ApplyState(const DrawItem& item, const RenderPass& pass, int targetHeight) {
        RenderState rs = ResolveRenderState(item);
        if (rs.blend) {
            glEnable(GL_BLEND);
            glBlendFunc(Factor(rs.src), Factor(rs.dst));
        } else {
            glDisable(GL_BLEND);
        }
        glDepthMask(rs.zWrite ? GL_TRUE : GL_FALSE);
        // Turning the depth test off also stops depth writes, so an item that passes always but
        // still writes depth keeps the test on.
        if (rs.zTest == CompareFunction::Always && !rs.zWrite) {
            glDisable(GL_DEPTH_TEST);
        } else {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(Compare(rs.zTest));
        }
        if (rs.cull == CullMode::Off) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(rs.cull == CullMode::Front ? GL_FRONT : GL_BACK);
        }
        // Bit 8 is red, 4 green, 2 blue and 1 alpha: 15 writes all four, 14 leaves alpha
        // untouched.
        glColorMask(rs.colorMask & 8 ? GL_TRUE : GL_FALSE, rs.colorMask & 4 ? GL_TRUE : GL_FALSE,
                    rs.colorMask & 2 ? GL_TRUE : GL_FALSE, rs.colorMask & 1 ? GL_TRUE : GL_FALSE);
        StencilState st = ResolveStencil(item);
        if (st.enabled) {
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(Compare(st.comp), st.ref, st.readMask);
            // GL takes the three operations in this order: stencil test failed, depth test failed,
            // both passed.
            glStencilOp(Op(st.fail), Op(st.zFail), Op(st.pass));
            glStencilMask(st.writeMask);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
        if (item.clipped) {
            glEnable(GL_SCISSOR_TEST);
            // GL rejects a negative scissor size with an error and keeps the old rectangle, so
            // such sizes become 0 and nothing is drawn.
            glScissor(static_cast<GLint>(item.clip.x), static_cast<GLint>(item.clip.y),
                      static_cast<GLsizei>(std::max(0.0f, item.clip.width)), static_cast<GLsizei>(std::max(0.0f, item.clip.height)));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        (void)pass;
        (void)targetHeight;
    }

    // The program must already be in use, since glUniform calls write to the current one.
    void SetUniforms(Program& pr, const DrawItem& item, const RenderPass& pass, const Frame& frame) {
        // Sent without transposing, so GL reads the matrix memory column by column.
        glUniformMatrix4fv(pr.mvp, 1, GL_FALSE, &pass.viewProjection.m[0][0]);
        // An 800x600 viewport gives (800, 600, 0.00125, 0.00167). A size of 0 gives 0 instead of a
        // division by zero.
        if (pr.screen >= 0)
            glUniform4f(pr.screen, static_cast<float>(pass.viewport.width), static_cast<float>(pass.viewport.height),
                        pass.viewport.width ? 1.0f / pass.viewport.width : 0, pass.viewport.height ? 1.0f / pass.viewport.height : 0);
        // Time follows the frame number at 60 frames a second, not the clock: frame 120 is 2.0 on
        // any machine.
        if (pr.time >= 0) glUniform1f(pr.time, static_cast<float>(frame.number) / 60.0f);
        // Looked up once and kept, as this runs for every batch drawn.
        static const int kMainTex = PropertyToID("_MainTex");
        for (const Uniform& u : pr.uniforms) {
            ResolvedProperty r;
            if (!ResolveProperty(u.id, item.material, item.block, r)) continue;
            switch (u.kind) {
                case PropertyKind::Float: glUniform1f(u.loc, r.v.x); break;
                case PropertyKind::Int: glUniform1i(u.loc, static_cast<GLint>(r.v.x)); break;
                case PropertyKind::Color:
                case PropertyKind::Vector: glUniform4f(u.loc, r.v.x, r.v.y, r.v.z, r.v.w); break;
                case PropertyKind::Texture: {
                    const Texture* tex = r.texture;
                    // For _MainTex the item's own texture beats the material's, but a value in the
                    // item's property block beats both.
                    if (u.id == kMainTex && item.mainTexture && !(item.block && item.block->Find(u.id))) tex = item.mainTexture;
                    glActiveTexture(GL_TEXTURE0 + u.unit);
                    // TextureOf may return a render target's image without binding it, so the bind
                    // here is needed for those.
                    glBindTexture(GL_TEXTURE_2D, TextureOf(tex));
                    glUniform1i(u.loc, u.unit);
                    if (u.stLoc >= 0) glUniform4f(u.stLoc, r.st.x, r.st.y, r.st.z, r.st.w);
                    break;
                }
            }
        }
        glActiveTexture(GL_TEXTURE0);
    }

    // Clears and draws one pass into its target. Clearing comes before the check for items, so an
    // empty pass still wipes its viewport.
    void DrawPass(const Frame& frame, const RenderPass& pass) {
        GlTarget* t = TargetOf(pass.target);
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        glViewport(pass.viewport.x, pass.viewport.y, pass.viewport.width, pass.viewport.height);
        // glClear obeys the scissor, and the last item of an earlier pass may have left one on.
        glDisable(GL_SCISSOR_TEST);
        GLbitfield clear = 0;
        if (pass.clearColor) {
            // The clear also obeys the colour mask, which an earlier item may have narrowed.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(pass.background.r, pass.background.g, pass.background.b, pass.background.a);
            clear |= GL_COLOR_BUFFER_BIT;
        }
        if (pass.clearDepth) {
            // Depth and stencil clears obey their write masks in the same way, so both are opened
            // first.
            glDepthMask(GL_TRUE);
            glStencilMask(0xff);
            glClearDepthf(1);
            glClearStencil(0);
            clear |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        }
        if (clear) {
            // Only the camera's viewport is cleared; a whole target clears without
            // a scissor (the rasteriser's fast path).
            const bool whole = pass.viewport.x <= 0 && pass.viewport.y <= 0 && pass.viewport.x + pass.viewport.width >= t->width &&
                               pass.viewport.y + pass.viewport.height >= t->height;
            if (!whole) {
                glEnable(GL_SCISSOR_TEST);
                glScissor(pass.viewport.x, pass.viewport.y, pass.viewport.width, pass.viewport.height);
            }
            glClear(clear);
            glDisable(GL_SCISSOR_TEST);
        }
        auto items = frame.ItemsOf(pass);
        if (items.empty()) return;
        // Geometry of the whole pass first, one upload, then one call per batch.
        geometry.Clear();
        batches.clear();
        for (size_t i = 0; i < items.size(); ++i) {
            uint32_t before = static_cast<uint32_t>(geometry.indices.size());
            AppendGeometry(frame, items[i], geometry);
            uint32_t added = static_cast<uint32_t>(geometry.indices.size()) - before;
            // An item may join just the latest batch, which keeps the drawing order. With 6, 6 and
            // 12 indices and the first two alike, the batches are item 0 from index 0 with 12, and
            // item 2 from index 12 with 12.
            if (!batches.empty() && SameBatch(items[batches.back().item], items[i]))
                batches.back().count += added;
            else
                batches.push_back({i, before, added});
        }
        // The vertex array records the index buffer and the attribute pointers, so it has to be
        // bound before they are set.
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        // Fresh storage on each upload lets the driver keep the old data for draws still in
        // progress instead of waiting for them.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(geometry.vertices.size() * sizeof(Vertex)),
                     geometry.vertices.data(), GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(geometry.indices.size() * sizeof(uint32_t)),
                     geometry.indices.data(), GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glEnableVertexAttribArray(3);
        // A pointer refers to the buffer bound to GL_ARRAY_BUFFER at the time of the call, here
        // vbo; the last argument is a byte offset into Vertex.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv1)));
        // Four bytes are scaled to floats from 0 to 1, so 255 reaches the shader as 1.0.
        glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, color)));
        for (const Batch& b : batches) {
            // Items that added no indices leave nothing to draw.
            if (!b.count) continue;
            const DrawItem& item = items[b.item];
            const Shader* sh = item.material ? item.material->shader() : nullptr;
            Program* pr = sh ? ProgramOf(sh, item.material->keywords()) : nullptr;
            // No material, no shader or a failed build falls back to the default shader; if that
            // cannot be built either, the batch is skipped.
            if (!pr) pr = ProgramOf(Shader::Default(), {});
            if (!pr) continue;
            glUseProgram(pr->prog);
            // A target is never read while drawn into.
            if (item.mainTexture == pass.target && pass.target) continue;
            SetUniforms(*pr, item, pass, frame);
            ApplyState(item, pass, t->height);
            // The offset is in bytes: a batch starting at index 12 begins at byte 48.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.count), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(static_cast<uintptr_t>(b.first) * sizeof(uint32_t)));
            ++drawCalls;
        }
        // Unbound so that later index buffer binds do not change the recorded layout.
        glBindVertexArray(0);
    }

    // Frees GL objects while their context still exists, then the context. After a factory that
    // failed before Init, the caches are empty and the names 0, so no GL delete is called.
    void Destroy() {
        if (display == EGL_NO_DISPLAY && !window) return;
        for (auto& [id, t] : targets) FreeTarget(t);
        for (auto& [id, t] : textures) glDeleteTextures(1, &t.tex);
        for (auto& [k, p] : programs)
            if (p.prog) glDeleteProgram(p.prog);
        FreeTarget(screen);
        if (vbo) glDeleteBuffers(1, &vbo);
        if (ibo) glDeleteBuffers(1, &ibo);
        if (vao) glDeleteVertexArrays(1, &vao);
        if (display != EGL_NO_DISPLAY) {
            // A context that is still current would only be marked for deletion, so it is let go
            // first.
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
            // The display stays initialised: terminating it unloads the driver,
            // whose few lasting allocations would then lose their names for the
            // leak checker's suppressions (tests/lsan-mesa.supp).
            display = EGL_NO_DISPLAY;
        }
        if (window) {
            // The context goes before the window it draws to, and SDL_Quit pairs with the SDL_Init
            // in CreateWindow.
            sdl::SDL_GL_DeleteContext(sdlContext);
            sdl::SDL_DestroyWindow(window);
            sdl::SDL_Quit();
            window = nullptr;
        }
    }
};

GlDevice::GlDevice() : impl_(std::make_unique<Impl>()) {}

GlDevice::~GlDevice() { impl_->Destroy(); }

// Returns null and fills error when a step fails; whatever was made by then is freed as the device
// goes out of scope.
std::shared_ptr<GlDevice> GlDevice::CreateHeadless(int width, int height, std::string& error) {
    // An extension function, so its address has to be asked for at run time.
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) {
        error = "EGL has no eglGetPlatformDisplayEXT";
        return nullptr;
    }
    std::shared_ptr<GlDevice> d(new GlDevice());
    Impl& im = *d->impl_;
    im.display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (im.display == EGL_NO_DISPLAY || !eglInitialize(im.display, &major, &minor)) {
        error = "EGL's surfaceless platform is not available";
        // Makes Destroy return at once, since there is no initialised display to shut down.
        im.display = EGL_NO_DISPLAY;
        return nullptr;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    // No framebuffer configuration is chosen, as drawing goes to framebuffer objects and the
    // context never gets a surface.
    im.context = eglCreateContext(im.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    if (im.context == EGL_NO_CONTEXT || !eglMakeCurrent(im.display, EGL_NO_SURFACE, EGL_NO_SURFACE, im.context)) {
        error = "cannot make an OpenGL ES 3.0 context";
        return nullptr;
    }
    if (!im.Init(width, height)) {
        error = "cannot make the screen target";
        return nullptr;
    }
    return d;
}

// Leaves the new GL context current and replaces the installed SystemServices, which happens only
// once everything else has succeeded.
std::shared_ptr<GlDevice> GlDevice::CreateWindow(int width, int height, const std::string& title, std::string& error) {
    if (std::string why; !sdl::Load(&why)) {
        error = "SDL: " + why;
        return nullptr;
    }
    if (sdl::SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("SDL: ") + sdl::SDL_GetError();
        return nullptr;
    }
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both.
    sdl::SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    sdl::SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl::SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    sdl::SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    sdl::SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    std::shared_ptr<GlDevice> d(new GlDevice());
    Impl& im = *d->impl_;
    im.window = sdl::SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!im.window) {
        error = std::string("SDL window: ") + sdl::SDL_GetError();
        // With no window set, Destroy returns early, so SDL is shut down here.
        sdl::SDL_Quit();
        return nullptr;
    }
    im.sdlContext = sdl::SDL_GL_CreateContext(im.window);
    if (!im.sdlContext) {
        error = std::string("SDL GL context: ") + sdl::SDL_GetError();
        sdl::SDL_DestroyWindow(im.window);
        // Cleared so that Destroy does not destroy the window and quit SDL a second time.
        im.window = nullptr;
        sdl::SDL_Quit();
        return nullptr;
    }
    // Asks SwapWindow to wait for the display's refresh.
    sdl::SDL_GL_SetSwapInterval(1);
    if (!im.Init(width, height)) {
        error = "cannot make the screen target";
        // The window is still set, so Destroy takes down the context, the window and SDL.
        return nullptr;
    }
    // A person at the window: the system's clipboard and browser are theirs.
    SystemServices::Install({
        [](const std::string& text) { sdl::SDL_SetClipboardText(text.c_str()); },
        [] {
            // SDL hands over its own allocation: the text is copied into a string, then given back
            // with SDL_free.
            char* text = sdl::SDL_GetClipboardText();
            std::string out = text ? text : "";
            sdl::SDL_free(text);
            return out;
        },
        [](const std::string& url) {
            if (sdl::SDL_OpenURL(url.c_str()) != 0) LogWarning(std::string("OpenURL: ") + sdl::SDL_GetError());
        },
        true});
    return d;
}

const char* GlDevice::Name() const { return impl_->window ? "gles3-window" : "gles3-egl"; }

// The screen target is resized before the first pass, so the passes see the frame's size. A frame
// without a positive size keeps the present one.
void GlDevice::Submit(const Frame& frame) {
    Impl& im = *impl_;
    if (frame.screenWidth > 0 && frame.screenHeight > 0 &&
        (frame.screenWidth != im.screen.width || frame.screenHeight != im.screen.height))
        SetScreenSize(frame.screenWidth, frame.screenHeight);
    im.drawCalls = 0;
    for (const RenderPass& p : frame.passes) im.DrawPass(frame, p);
    // Starts the queued work without waiting for it to finish.
    glFlush();
}

// Does nothing without a window, so callers need not ask which kind of device they have.
void GlDevice::Present() {
    Impl& im = *impl_;
    if (!im.window) return;
    int w = 0, h = 0;
    // The drawable can have more pixels than the screen target on dense displays; the blit then
    // stretches, for example, 800x600 to 1600x1200.
    sdl::SDL_GL_GetDrawableSize(im.window, &w, &h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, im.screen.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A blit obeys the scissor too, so one left on would cut the picture.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, im.screen.width, im.screen.height, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    sdl::SDL_GL_SwapWindow(im.window);
}

bool GlDevice::ReadPixels(RenderTexture* target, RectInt rect, std::vector<uint8_t>& rgba) {
    Impl& im = *impl_;
    // A target not used before is made here, so reading it gives its transparent start.
    GlTarget* t = im.TargetOf(target);
    if (rect.width <= 0 || rect.height <= 0) return false;
    rgba.assign(static_cast<size_t>(rect.width) * rect.height * 4, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    // Rows are written end to end, bottom row first, which is the layout Texture stores.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(rect.x, rect.y, rect.width, rect.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return glGetError() == GL_NO_ERROR;
}

// The ID does not say what kind of object it names, so all three caches are searched; an unknown
// ID changes nothing.
void GlDevice::Release(int64_t id) {
    Impl& im = *impl_;
    if (auto it = im.textures.find(id); it != im.textures.end()) {
        glDeleteTextures(1, &it->second.tex);
        im.textures.erase(it);
    }
    if (auto it = im.targets.find(id); it != im.targets.end()) {
        im.FreeTarget(it->second);
        im.targets.erase(it);
    }
    // A shader may have one program for each keyword set, so the loop goes on after a match.
    // Erasing returns the next entry, which keeps the iterator valid.
    for (auto it = im.programs.begin(); it != im.programs.end();) {
        if (it->first.first == id) {
            if (it->second.prog) glDeleteProgram(it->second.prog);
            it = im.programs.erase(it);
        } else {
            ++it;
        }
    }
}

void GlDevice::PollEvents() {
    // Passes the screen target's size, not the window's. Without a window there are no events to
    // fetch.
    if (impl_->window) PumpSdlEvents(impl_->screen.width, impl_->screen.height);
}

int GlDevice::LastDrawCalls() const { return impl_->drawCalls; }

// The old picture is lost. Sizes below 1 become 1, as a framebuffer needs a non-empty image.
void GlDevice::SetScreenSize(int width, int height) {
    Impl& im = *impl_;
    im.FreeTarget(im.screen);
    im.MakeTarget(im.screen, std::max(1, width), std::max(1, height), true);
}

std::string GlDevice::RendererName() const {
    const GLubyte* r = glGetString(GL_RENDERER);
    // glGetString returns null when it fails, as it does without a current context, and a string
    // must not be built from that.
    return r ? reinterpret_cast<const char*>(r) : "";
}

}  // namespace mv
