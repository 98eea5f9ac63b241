// The video player on tiny clips made at test time: preparation, duration,
// first-frame timing, frames at their times, pause, loops, the end
// notification, the sound track, and missing or corrupt files.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/EngineTypes.h"
#include "engine/media/audio/AudioModule.h"
#include "engine/media/audio/AudioSource.h"
#include "engine/media/audio/record/RecordOutput.h"
#include "engine/media/video/VideoPlayer.h"
#include "support/TestSupport.h"
#include "support/VideoEncoder.h"
#include "../EngineFixture.h"

namespace mv::test {
namespace {

class VideoTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        clip = (dir / "clip.mkv").string();
        std::string err;
        ASSERT_TRUE(EncodeTestVideo(clip, 32, 24, 10, 10, true, err)) << err;
        Frame(0);
    }
    // Frames without game time until `done`, bounded by real time (the decoder
    // thread opens the file).
    template <class F>
    bool Until(F done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Frame(0);
        }
        return true;
    }
    VideoPlayer* NewPlayer(const std::string& url) {
        auto* p = GameObject::Create("movie")->AddComponent<VideoPlayer>();
        p->url = url;
        return p;
    }
    // The grey level of the current picture's first pixel.
    static int Grey(const VideoPlayer* p) { return p->currentFrame().rgba.empty() ? -1 : p->currentFrame().rgba[0]; }

    TempDir dir;
    std::string clip;
};

TEST_F(VideoTest, PreparesPlaysFramesAtTheirTimesAndEnds) {
    auto* p = NewPlayer(clip);
    std::vector<std::string> events;
    p->prepareCompleted = [&](VideoPlayer*) { events.push_back("prepared"); };
    p->started = [&](VideoPlayer*) { events.push_back("started"); };
    p->loopPointReached = [&](VideoPlayer*) { events.push_back("end"); };
    p->Prepare();
    EXPECT_FALSE(p->isPrepared());
    ASSERT_TRUE(Until([&] { return p->isPrepared(); }));
    EXPECT_NEAR(p->length(), 1.0, 0.02);
    EXPECT_EQ(p->width(), 32);
    EXPECT_EQ(p->height(), 24);
    EXPECT_EQ(p->frameCount(), 10);
    EXPECT_FLOAT_EQ(p->frameRate(), 10);
    EXPECT_EQ(p->frame(), -1);
    p->Play();
    EXPECT_EQ(p->frame(), 0);  // the first picture is there as playback starts
    ASSERT_EQ(p->currentFrame().rgba.size(), 32u * 24u * 4u);
    int g0 = Grey(p);
    Frame(0.05);
    EXPECT_EQ(p->frame(), 0);
    Frame(0.1);  // 0.15 s
    EXPECT_EQ(p->frame(), 1);
    Frame(0.4);  // 0.55 s
    EXPECT_EQ(p->frame(), 5);
    EXPECT_GT(Grey(p), g0 + 50);  // brighter frame by frame: a later picture
    p->Pause();
    Frame(0.3);
    EXPECT_EQ(p->frame(), 5);
    EXPECT_NEAR(p->time(), 0.55, 1e-6);
    p->Play();
    Frame(0.3);  // 0.85
    EXPECT_EQ(p->frame(), 8);
    EXPECT_TRUE(p->isPlaying());
    Frame(0.2);  // 1.05: past the end
    EXPECT_EQ(p->frame(), 9);
    EXPECT_FALSE(p->isPlaying());
    Frame(0.2);
    EXPECT_EQ(events, (std::vector<std::string>{"prepared", "started", "end"}));
}

TEST_F(VideoTest, LoopsReportEachLoopPointAndSoundGoesToTheSource) {
    std::string err;
    auto rec = std::make_unique<RecordOutput>();
    RecordOutput* r = rec.get();
    ASSERT_TRUE(AudioModule::UseOutput(std::move(rec), err));
    auto* p = NewPlayer(clip);
    auto* src = p->gameObject()->AddComponent<AudioSource>();
    p->SetTargetAudioSource(0, src);
    p->isLooping = true;
    int loops = 0;
    p->loopPointReached = [&](VideoPlayer*) { ++loops; };
    p->Play();  // prepares first
    ASSERT_TRUE(Until([&] { return p->isPlaying(); }));
    for (int i = 0; i < 25; ++i) Frame(0.1);
    EXPECT_EQ(loops, 2);
    EXPECT_TRUE(p->isPlaying());
    EXPECT_GE(p->frame(), 4);
    EXPECT_LE(p->frame(), 5);
    EXPECT_TRUE(src->isPlaying());
    EXPECT_GT(r->rms(), 0.1);  // the sine of the sound track was mixed
    p->Stop();
    EXPECT_FALSE(p->isPrepared());
    EXPECT_FALSE(src->isPlaying());
}

TEST_F(VideoTest, MissingAndCorruptFilesReportTheReason) {
    WriteFile(dir / "broken.mkv", std::string(4096, 'x'));
    struct Case {
        std::string url;
        const char* says;
    };
    const Case cases[] = {{(dir / "none.mkv").string(), "cannot open"}, {(dir / "broken.mkv").string(), ""}};
    for (const Case& c : cases) {
        auto* p = NewPlayer(c.url);
        std::string reason;
        p->errorReceived = [&](VideoPlayer*, std::string why) { reason = why; };
        p->Play();
        ASSERT_TRUE(Until([&] { return !reason.empty(); })) << c.url;
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.url), std::string::npos) << reason;
        EXPECT_FALSE(p->isPrepared());
        EXPECT_FALSE(p->isPlaying());
    }
    // A relative name is looked up in the streaming folder.
    auto* p = NewPlayer("Movie/intro.mp4");
    EXPECT_EQ(p->ResolvedPath(), Application::streamingAssetsPath() + "/Movie/intro.mp4");
}

}  // namespace
}  // namespace mv::test
