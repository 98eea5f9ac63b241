// The video player's picture in textures: its own texture (what a raw image
// shows) gets each shown frame, uploaded on the main thread the right way up;
// a target render texture gets it too (a copy the backend draws: pixels on the
// GL backend, a recorded blit on the recording one).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/media/video/VideoPlayer.h"
#include "engine/render/RenderFixture.h"
#include "engine/render/gl/GlDevice.h"
#include "support/Snapshot.h"
#include "support/TestSupport.h"
#include "support/VideoEncoder.h"

namespace mv::test {
namespace {

constexpr int kW = 32, kH = 32, kDark = 16;

class VideoTextureTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        clip = (dir / "clip.mkv").string();
        std::string err;
        // The bottom half of every picture is near black; the top steps up frame by frame.
        ASSERT_TRUE(EncodeTestVideo(clip, kW, kH, 10, 10, false, err, kDark)) << err;
        Frame(0);
        player = GameObject::Create("movie")->AddComponent<VideoPlayer>();
        player->url = clip;
    }
    // Frames without game time until it plays (the decoder thread opens the file).
    void StartPlaying() {
        player->Play();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!player->isPlaying() && std::chrono::steady_clock::now() < end) Frame(0);
        ASSERT_TRUE(player->isPlaying());
        ASSERT_NE(player->texture(), nullptr);
    }
    static int Grey(Color c) { return static_cast<int>(c.r * 255 + 0.5f); }
    // The grey a picture's luma becomes (video levels: 16 is black, 235 white).
    static int Shown(int luma) { return (luma - 16) * 255 / 219; }

    TempDir dir;
    std::string clip;
    VideoPlayer* player = nullptr;
};

TEST_F(VideoTextureTest, EachShownFrameReachesThePlayersTextureUpright) {
    EXPECT_EQ(player->texture(), nullptr);  // nothing shown yet
    StartPlaying();
    Texture* t = player->texture();
    EXPECT_EQ(t->width(), kW);
    EXPECT_EQ(t->height(), kH);
    // Texture rows go bottom first: row 0 is the picture's dark bottom.
    EXPECT_LT(Grey(t->GetPixel(kW / 2, 2)), 30);
    const int top0 = Grey(t->GetPixel(kW / 2, kH - 3));
    EXPECT_NEAR(top0, Shown(FrameLuma(0)), 6);
    // The decoded picture and the texture agree (top row of the picture = top row of the texture).
    EXPECT_EQ(t->GetPixel32(0, kH - 1), *reinterpret_cast<const uint32_t*>(player->currentFrame().rgba.data()));
    // Row for row, the picture's top row is the texture's last.
    const std::vector<uint8_t>& rgba = player->currentFrame().rgba;
    const auto row = static_cast<std::ptrdiff_t>(kW * 4);
    ASSERT_EQ(t->pixels().size(), rgba.size());
    for (std::ptrdiff_t y = 0; y < kH; ++y)
        EXPECT_TRUE(std::equal(rgba.begin() + y * row, rgba.begin() + (y + 1) * row, t->pixels().begin() + (kH - 1 - y) * row))
            << "row " << y;
    const uint64_t v = t->version();
    int seen = -1;
    player->frameReady = [&](VideoPlayer* p) { seen = Grey(p->texture()->GetPixel(kW / 2, kH - 3)); };
    Frame(0.15);  // frame 1 is due
    EXPECT_EQ(player->frame(), 1);
    EXPECT_GT(t->version(), v);
    EXPECT_NEAR(Grey(t->GetPixel(kW / 2, kH - 3)), Shown(FrameLuma(1)), 6);
    EXPECT_EQ(seen, Grey(t->GetPixel(kW / 2, kH - 3)));  // frameReady sees its own picture
    Handle<Texture> owned(t);
    Object::DestroyImmediate(player->gameObject());
    EXPECT_FALSE(owned);  // the player's own, gone with it
}

// Once shown, later pictures are converted on the decoder thread, the first
// ones (queued before) on the main thread: every one lands upright, row for row
// the picture the player reports, with its own frame's grey.
TEST_F(VideoTextureTest, EveryFrameOfAShownClipReachesTheTextureUpright) {
    StartPlaying();
    std::vector<int64_t> frames;
    auto check = [&](VideoPlayer* p) {
        frames.push_back(p->frame());
        const Texture* t = p->texture();
        const std::vector<uint8_t>& rgba = p->currentFrame().rgba;
        const auto row = static_cast<std::ptrdiff_t>(kW * 4);
        ASSERT_EQ(t->pixels().size(), rgba.size());
        for (std::ptrdiff_t y = 0; y < kH; ++y)
            ASSERT_TRUE(std::equal(rgba.begin() + y * row, rgba.begin() + (y + 1) * row,
                                   t->pixels().begin() + (kH - 1 - y) * row))
                << "frame " << p->frame() << " row " << y;
        EXPECT_LT(Grey(t->GetPixel(kW / 2, 2)), 30) << "frame " << p->frame();
        EXPECT_NEAR(Grey(t->GetPixel(kW / 2, kH - 3)), Shown(FrameLuma(static_cast<int>(p->frame()))), 6)
            << "frame " << p->frame();
    };
    check(player);
    player->frameReady = check;
    bool ended = false;
    player->loopPointReached = [&](VideoPlayer*) { ended = true; };
    for (int i = 0; i < 40 && !ended; ++i) Frame(0.1);
    EXPECT_TRUE(ended);
    std::vector<int64_t> all(10);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int64_t>(i);
    EXPECT_EQ(frames, all);
}

TEST_F(VideoTextureTest, ATargetRenderTextureGetsEveryShownFrame) {
    auto* rt = new RenderTexture(64, 64);
    rt->set_name("MovieRT");
    player->targetTexture = rt;
    device->KeepAll(true);
    StartPlaying();
    Frame(0.15);
    int blits = 0;
    for (const FrameRecord& f : device->All())
        for (const RecordedPass& p : f.passes)
            if (p.target == "MovieRT") {
                ++blits;
                ASSERT_EQ(p.drawCount, 1);
                EXPECT_EQ(f.draws[static_cast<size_t>(p.firstDraw)].mainTexture(), player->texture()->name());
            }
    EXPECT_EQ(blits, 2);  // frames 0 and 1
}

// On the GL backend the render texture holds the picture's pixels.
TEST_F(VideoTextureTest, OnTheGlBackendTheRenderTextureHoldsThePicture) {
    std::string error;
    std::shared_ptr<GlDevice> gl = HeadlessGl(64, 64, error);
    ASSERT_TRUE(gl) << error;
    Graphics::Install(gl);
    auto* rt = new RenderTexture(kW, kH);
    rt->set_name("MovieRT");
    player->targetTexture = rt;
    StartPlaying();
    Texture back;
    ASSERT_TRUE(back.ReadPixels(rt, {0, 0, kW, kH}));
    EXPECT_LT(Grey(back.GetPixel(kW / 2, 2)), 30);
    EXPECT_NEAR(Grey(back.GetPixel(kW / 2, kH - 3)), Shown(FrameLuma(0)), 6);
    Frame(0.15);
    ASSERT_TRUE(back.ReadPixels(rt, {0, 0, kW, kH}));
    EXPECT_NEAR(Grey(back.GetPixel(kW / 2, kH - 3)), Shown(FrameLuma(1)), 6);
}

}  // namespace
}  // namespace mv::test
