// An OpenGL ES frame of 2000 sprites from 4 textures at 1280x720 on EGL (no
// display: Mesa's software rasteriser), through the engine (render phase, batching,
// the GL backend), against a hand-written GL loop drawing the same quads with the
// same shader and the same batching in the same context; the draw calls per
// frame; and a 1280x720 snapshot (read back and PNG encode).
#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>

#include "engine/EngineTypes.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/gl/GlDevice.h"
#include "support/Ratio.h"

namespace {

using namespace mv;

constexpr int kWidth = 1280, kHeight = 720;
// 2000 sprites over 8 orders make 250 an order. Neighbouring orders differ in texture, so the 4
// textures give 8 runs, not 4.
constexpr int kSprites = 2000, kTextures = 4, kOrders = 8;
constexpr float kSize = 32;  // pixels on screen: the camera shows one unit a pixel

// Sprite i: a random place on screen, sorting order i % kOrders, the texture of
// its order. Sorted by order (ties as made), the frame is kOrders texture runs.
struct Placed {
    // The centre of the quad: the sprites get a pivot of 0.5, 0.5 and the hand loop adds half the
    // size on either side.
    Vector2 position;
    int order;
    int texture;
};

// Both loops draw from this: the engine through the game objects, the hand loop through sprites,
// textures and camera. When gl is null the rest is left empty and error says why, so callers test
// gl before they use anything else.
struct Scene {
    std::shared_ptr<GlDevice> gl;
    Camera* camera = nullptr;
    Texture* textures[kTextures] = {};
    std::vector<Placed> sprites;
    std::string error;

    Scene() {
        Application::ResetForTests();
        RegisterEngineTypes();
        Screen::width = kWidth;
        Screen::height = kHeight;
        // The hand loop makes raw GL calls without choosing a context, so it relies on the one
        // created here being current.
        gl = GlDevice::CreateHeadless(kWidth, kHeight, error);
        if (!gl) return;
        Graphics::Install(gl);
        GameObject* cam = GameObject::Create("Camera");
        // The middle of the screen in world units, so the view spans 0 to 1280 across and 0 to 720
        // up, and a sprite's position is also its pixel position.
        cam->transform()->set_position({kWidth / 2.0f, kHeight / 2.0f, -10});
        camera = cam->AddComponent<Camera>();
        camera->orthographic = true;
        // Half the visible height: 360 units each way fill 720 pixels, which makes one unit a
        // pixel.
        camera->orthographicSize = kHeight / 2.0f;
        camera->clearFlags = CameraClearFlags::SolidColor;
        camera->backgroundColor = Color::Black();
        // Alpha 0.9 makes overlapping sprites blend, so a wrong drawing order would show up in the
        // pixel comparison in main.
        const Color tints[kTextures] = {{1, 0.3f, 0.3f, 0.9f}, {0.3f, 1, 0.3f, 0.9f}, {0.3f, 0.3f, 1, 0.9f}, {1, 1, 0.3f, 0.9f}};
        for (int t = 0; t < kTextures; ++t) {
            textures[t] = new Texture(static_cast<int>(kSize), static_cast<int>(kSize));
            textures[t]->Fill(tints[t]);
        }
        // A fixed seed, so that each run places the sprites in the same way and its times can be
        // set beside earlier ones.
        std::mt19937 rng(11);
        // Half a sprite is kept free at the edges: x from 16 to 1264 and y from 16 to 704, so no
        // quad is cut off by the screen.
        std::uniform_real_distribution<float> x(kSize / 2, kWidth - kSize / 2), y(kSize / 2, kHeight - kSize / 2);
        for (int i = 0; i < kSprites; ++i) {
            // Sprite 13 gets order 13 % 8 = 5 and texture 5 % 4 = 1. The braces fix the evaluation
            // order, so x is drawn from the generator before y.
            Placed p{{x(rng), y(rng)}, i % kOrders, (i % kOrders) % kTextures};
            sprites.push_back(p);
            GameObject* go = GameObject::Create("Sprite");
            go->transform()->set_position({p.position.x, p.position.y, 0});
            auto* r = go->AddComponent<SpriteRenderer>();
            // At one pixel a unit the 32-pixel texture covers 32 units, the same size as the hand
            // loop's quads.
            r->sprite = Sprite::Create(textures[p.texture], {0, 0, kSize, kSize}, {0.5f, 0.5f}, 1);
            r->set_sortingOrder(p.order);
        }
    }
};

Scene& TheScene() {
    static Scene s;
    return s;
}

// The engine's frame: the render phase (collect, sort, batch) and the GL backend.
void EngineFrame() {
    Graphics::RenderFrame();
    // Waits until the drawing is done. Without it the time would cover little more than issuing
    // the commands. The hand loop's frame ends in the same way.
    glFinish();
}

// What a person would write by hand for the same picture: the sprite shader,
// the sprites' quads written into one vertex buffer each frame, one draw call a
// texture run, into a screen target of the same kind.
class HandLoop {
public:
    // Sets up whatever stays the same between frames: program, textures, target, drawing order and
    // matrix. It needs a scene whose gl is set, since it makes GL calls at once.
    explicit HandLoop(const Scene& s) : scene_(s) {
        const Shader* sh = Shader::Find("Sprites/Default");
        // Declares the names the engine's shader text uses. It leads both stages because #version
        // must come before anything else in the source.
        const std::string head =
            "#version 300 es\nprecision highp float;\nprecision highp int;\n"
            "uniform mat4 mv_MatrixVP;\nuniform vec4 mv_ScreenParams;\nuniform float mv_Time;\n"
            "uniform sampler2D _MainTex;\nuniform vec4 _MainTex_ST;\nuniform vec4 _Color;\nuniform float _Grey;\n"
            "uniform int _Stencil;\nuniform int _StencilComp;\nuniform int _StencilOp;\n";
        GLuint vs = Compile(GL_VERTEX_SHADER, head + "in vec3 mv_Position;\nin vec2 mv_UV;\nin vec2 mv_UV1;\nin vec4 mv_Color;\n" +
                                                  sh->vertexSource());
        GLuint fs = Compile(GL_FRAGMENT_SHADER, head + "out vec4 mv_FragColor;\n" + sh->fragmentSource());
        program_ = glCreateProgram();
        glAttachShader(program_, vs);
        glAttachShader(program_, fs);
        const char* attrs[] = {"mv_Position", "mv_UV", "mv_UV1", "mv_Color"};
        // Locations take effect at link time, so they are bound before glLinkProgram. The numbers
        // 0 to 3 are the ones Frame passes to glVertexAttribPointer.
        for (GLuint i = 0; i < 4; ++i) glBindAttribLocation(program_, i, attrs[i]);
        glLinkProgram(program_);
        // The shaders are still attached, so this marks them for deletion and GL frees them
        // together with the program.
        glDeleteShader(vs);
        glDeleteShader(fs);
        // A uniform the compiler dropped gives -1, which the glUniform calls silently ignore.
        mvp_ = glGetUniformLocation(program_, "mv_MatrixVP");
        mainTex_ = glGetUniformLocation(program_, "_MainTex");
        st_ = glGetUniformLocation(program_, "_MainTex_ST");
        color_ = glGetUniformLocation(program_, "_Color");
        grey_ = glGetUniformLocation(program_, "_Grey");

        glGenTextures(kTextures, textures_);
        for (int t = 0; t < kTextures; ++t) {
            const Texture& src = *s.textures[t];
            glBindTexture(GL_TEXTURE_2D, textures_[t]);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, src.width(), src.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, src.pixels().data());
            // There are no mipmaps, and the default minifying filter wants them: without this the
            // texture would be incomplete and sample as black.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glGenTextures(1, &color0_);
        glBindTexture(GL_TEXTURE_2D, color0_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        // Frame turns the depth and stencil tests off, but the target has both buffers so that
        // clearing it costs the same kind of work.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color0_, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glGenBuffers(1, &ibo_);

        // Drawing order: by sorting order, ties as made (what the render phase does).
        order_.resize(s.sprites.size());
        std::iota(order_.begin(), order_.end(), 0u);
        // Stable, so equal orders stay in index order: 0, 8, 16 and so on up to 1992, then 1, 9
        // and onwards. With blending, another order among ties would change the picture.
        std::stable_sort(order_.begin(), order_.end(),
                         [&](uint32_t a, uint32_t b) { return s.sprites[a].order < s.sprites[b].order; });
        // The view is applied first, then the projection. Computed once, as the camera does not
        // move.
        Matrix4x4 vp = s.camera->projectionMatrix() * s.camera->worldToCameraMatrix();
        std::copy(&vp.m[0][0], &vp.m[0][0] + 16, vp_);
    }

    // Builds the geometry on the CPU, sets the state in full, uploads, and draws one call a run.
    // The engine uses the same context, so nothing is assumed about the state it left behind.
    void Frame() {
        // Vertices in world space, as a sprite batcher writes them every frame.
        vertices_.clear();
        // Clearing keeps the vectors' capacity, so after the first frame they need no new memory.
        indices_.clear();
        runs_.clear();
        const float h = kSize / 2;
        for (uint32_t i : order_) {
            const Placed& p = scene_.sprites[i];
            // A change of texture starts a new run at the current end of the indices. The first
            // run has 250 quads of 6 indices, so the second starts at 1500.
            if (runs_.empty() || runs_.back().texture != p.texture) runs_.push_back({p.texture, static_cast<uint32_t>(indices_.size()), 0});
            const uint32_t b = static_cast<uint32_t>(vertices_.size());
            const float x0 = p.position.x + -h, x1 = p.position.x + h, y0 = p.position.y + -h, y1 = p.position.y + h;
            vertices_.push_back({{x0, y0, 0}, {0, 0}, {0, 0}, 0xffffffffu});
            vertices_.push_back({{x0, y1, 0}, {0, 1}, {0, 1}, 0xffffffffu});
            vertices_.push_back({{x1, y1, 0}, {1, 1}, {1, 1}, 0xffffffffu});
            vertices_.push_back({{x1, y0, 0}, {1, 0}, {1, 0}, 0xffffffffu});
            // Two triangles that share the diagonal from the first corner to the third. The second
            // sprite has b = 4 and gives 4, 5, 6 and 4, 6, 7.
            indices_.insert(indices_.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
            runs_.back().count += 6;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, kWidth, kHeight);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // glClear obeys the write masks, and the previous frame ended with depth writes off.
        // Without this line the depth buffer would not be cleared from the second frame on.
        glDepthMask(GL_TRUE);
        glStencilMask(0xff);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_SCISSOR_TEST);
        glUseProgram(program_);
        // GL_FALSE means the 16 floats are read column by column, in the order the constructor
        // copied them from the matrix.
        glUniformMatrix4fv(mvp_, 1, GL_FALSE, vp_);
        glUniform4f(st_, 1, 1, 0, 0);
        glUniform4f(color_, 1, 1, 1, 1);
        glUniform1f(grey_, 0);
        // The sampler reads texture unit 0, the unit made active on the next line and used for the
        // binds in the draw loop.
        glUniform1i(mainTex_, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        // Gives the buffer a fresh store each frame, so the driver need not wait for draws that
        // still read the old one.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)), vertices_.data(), GL_STREAM_DRAW);
        // This binding is part of the vertex array's state, so it has to come after
        // glBindVertexArray.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(uint32_t)), indices_.data(),
                     GL_STREAM_DRAW);
        for (GLuint a = 0; a < 4; ++a) glEnableVertexAttribArray(a);
        // Takes the buffer bound to GL_ARRAY_BUFFER at this moment, so vbo_ must be bound first.
        // The last argument is a byte offset into it, not an address.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv1)));
        // Normalised: a colour byte of 255 reaches the shader as 1.0, so 0xffffffff is opaque
        // white and leaves the tint to the texture.
        glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, color)));
        for (const Run& r : runs_) {
            glBindTexture(GL_TEXTURE_2D, textures_[r.texture]);
            // The offset is in bytes: a run that starts at index 1500 begins at 1500 * 4 = 6000.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(r.count), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(static_cast<uintptr_t>(r.first) * sizeof(uint32_t)));
        }
        // Unbound so that a later index buffer bind elsewhere does not change this vertex array.
        glBindVertexArray(0);
        glFinish();
    }

    // Counts the runs of the last Frame, one draw call each; 0 before the first one.
    size_t drawCalls() const { return runs_.size(); }
    // Reads the target as the last Frame left it, bottom row first, as GL does: 1280 * 720 * 4 =
    // 3,686,400 bytes.
    std::vector<uint8_t> Pixels() const {
        std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }

private:
    static GLuint Compile(GLenum stage, const std::string& src) {
        GLuint s = glCreateShader(stage);
        const char* p = src.c_str();
        glShaderSource(s, 1, &p, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) std::printf("hand loop: the sprite shader did not compile\n");
        return s;
    }
    // Consecutive quads with one texture. first and count are in indices, not bytes or quads.
    struct Run {
        int texture;
        uint32_t first, count;
    };
    const Scene& scene_;
    GLuint program_ = 0, fbo_ = 0, color0_ = 0, depth_ = 0, vao_ = 0, vbo_ = 0, ibo_ = 0;
    GLuint textures_[kTextures] = {};
    GLint mvp_ = -1, mainTex_ = -1, st_ = -1, color_ = -1, grey_ = -1;
    float vp_[16] = {};
    std::vector<uint32_t> order_;
    std::vector<Vertex> vertices_;
    std::vector<uint32_t> indices_;
    std::vector<Run> runs_;
};

// Built on the first call, which has to come after a check of gl. The scene is finished before the
// loop is constructed, so it is destroyed after it and the reference in the loop stays valid.
HandLoop& TheHandLoop() {
    static HandLoop h(TheScene());
    return h;
}

void BM_EngineGlFrame(benchmark::State& state) {
    if (!TheScene().gl) {
        state.SkipWithError(("no EGL: " + TheScene().error).c_str());
        return;
    }
    // One frame outside the timing, so that work done on first use does not count.
    EngineFrame();
    for (auto _ : state) EngineFrame();
}

void BM_HandWrittenGlFrame(benchmark::State& state) {
    if (!TheScene().gl) {
        state.SkipWithError(("no EGL: " + TheScene().error).c_str());
        return;
    }
    // The untimed frame also constructs the hand loop, shader compilation and texture uploads
    // included.
    TheHandLoop().Frame();
    for (auto _ : state) TheHandLoop().Frame();
}

// A frame's time is the wall clock's: the rasteriser's threads draw it.
BENCHMARK(BM_EngineGlFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandWrittenGlFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The rasteriser's threads share the machine: runs of both, interleaved,
    // and their medians compared (unless the command line says otherwise).
    std::vector<char*> args(argv, argv + argc);
    // argv will point into these strings, so they have to live as long as it is in use.
    std::string reps = "--benchmark_repetitions=6", mix = "--benchmark_enable_random_interleaving=true";
    if (argc == 1) args.insert(args.end(), {reps.data(), mix.data()});
    argc = static_cast<int>(args.size());
    argv = args.data();
    int rc = mv::bench::RunWithTargets(argc, argv, {{"BM_EngineGlFrame", "BM_HandWrittenGlFrame", mv::bench::AtMost(1.3),
                                                     "GL frame of 2000 sprites from 4 textures at 1280x720 (EGL, llvmpipe) "
                                                     "vs a hand-written GL loop"}});
    auto& s = TheScene();
    if (!s.gl) {
        std::printf("no EGL (%s): nothing drawn\n", s.error.c_str());
        return rc;
    }
    // Both drew the same picture in the same way.
    EngineFrame();
    std::vector<uint8_t> engine;
    int w = 0, h = 0;
    Graphics::ReadScreen(engine, w, h);
    HandLoop& hand = TheHandLoop();
    hand.Frame();
    std::vector<uint8_t> byHand = hand.Pixels();
    // Colour only: the engine's screen read gives every pixel full alpha.
    size_t differing = 0;
    // Goes a pixel at a time and compares the first three of its four bytes. The bounds stop at
    // the shorter image if the sizes differ.
    for (size_t i = 0; i + 3 < engine.size() && i + 3 < byHand.size(); i += 4)
        if (!std::equal(&engine[i], &engine[i] + 3, &byHand[i])) ++differing;
    // The hand loop bypasses the device, so the engine's count is still that of the EngineFrame
    // above.
    std::printf("  draw calls per frame: %d by the engine, %zu by the hand-written loop; %zu pixels differ between their frames\n",
                s.gl->LastDrawCalls(), hand.drawCalls(), differing);

    // Snapshot of a 1280x720 frame: read back and PNG encode.
    const int runs = 10;
    auto t0 = std::chrono::steady_clock::now();
    // Reads the same finished frame ten times without redrawing, so drawing is not part of the
    // average.
    for (int i = 0; i < runs; ++i) {
        std::vector<uint8_t> px;
        Graphics::ReadScreen(px, w, h);
        Texture shot;
        // The pixels are moved into the texture, which is why each round starts with a new vector.
        shot.SetPixels(w, h, std::move(px));
        benchmark::DoNotOptimize(shot.EncodeToPNG());
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / runs;
    mv::bench::Report("Snapshot of a 1280x720 frame (read back and PNG encode)", ms, "ms");
    Application::ResetForTests();
    // The scene is static and would otherwise hold the device until program exit. Its reference is
    // dropped here, after the engine has been reset.
    s.gl.reset();
    return rc;
}
