// Audio: clips decoded or streamed, sources mixed headless into a WAV that the
// test measures, the device backend's start, stop and fall-back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/EngineTypes.h"
#include "engine/media/audio/AudioClip.h"
#include "engine/media/audio/AudioMixer.h"
#include "engine/media/audio/AudioModule.h"
#include "engine/media/audio/AudioSource.h"
#include "engine/media/audio/openal/OpenAlOutput.h"
#include "engine/media/audio/record/RecordOutput.h"
#include "engine/scene/Resources.h"
#include "support/TestSupport.h"
#include "AudioFixture.h"
#include "../EngineFixture.h"

namespace mv::test {
namespace {

// A sine's RMS is its amplitude over the square root of two, here about 0.354. The tests scale
// this by the expected volume.
constexpr double kSineRms = 0.5 / 1.41421356;  // amplitude 0.5

// Each test plays into a recording output, so game time alone decides how much sound is written.
// Tests start sources, call Run to advance, then call Finish once and compare windows of the file
// with what was playing at those times.
class AudioTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        wav = (dir / "out.wav").string();
        std::string err;
        ASSERT_TRUE(AudioModule::UseOutput(std::make_unique<RecordOutput>(wav), err)) << err;
        // A frame of no length lets the engine settle without adding game time, so second 0 of the
        // recording is the first Run of the test.
        Frame(0);
    }
    // At 44100 samples a second, 441 Hz has a period of exactly 100 samples. A clip of whole
    // seconds thus holds whole periods and loops without a jump.
    std::unique_ptr<AudioClip> Sine(double seconds, int stream = 0) {
        std::string err;
        auto c = AudioClip::FromBytes(EncodeSine(seconds, 441, 0.5f), stream, err);
        EXPECT_NE(c, nullptr) << err;
        return c;
    }
    Wav Finish() {
        // The output is stopped before the file is read, so nothing played after Finish can be
        // measured.
        AudioModule::StopOutput();
        return ReadWav(wav);
    }
    // Frames of 0.1 s.
    void Run(double seconds) {
        // Adding 0.5 rounds to the nearest count, so a product landing just under 3 still gives 3
        // frames.
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) Frame(0.1);
    }
    TempDir dir;
    std::string wav;
};

TEST_F(AudioTest, VolumeShowsInTheWrittenFileAndPauseWritesSilence) {
    auto clip = Sine(2);
    auto* go = GameObject::Create("music");
    auto* src = go->AddComponent<AudioSource>();
    src->clip = clip.get();
    src->loop = true;
    src->set_volume(0.8f);
    src->Play();
    Run(0.5);
    src->set_volume(0.4f);
    Run(0.5);
    src->Pause();
    EXPECT_FALSE(src->isPlaying());
    Run(0.5);
    src->UnPause();
    Run(0.5);
    Wav w = Finish();
    ASSERT_EQ(w.rate, 44100);
    EXPECT_NEAR(w.seconds(), 2.0, 0.01);  // exactly the game time run: faster than real time
    // The sounding windows stay 0.05 s clear of each change, so a transition cannot blur the
    // level. The paused one spans its whole half second: silence has to begin right with the
    // pause.
    double loud = w.Rms(0.05, 0.45), soft = w.Rms(0.55, 0.95), paused = w.Rms(1.0, 1.5), back = w.Rms(1.55, 1.95);
    EXPECT_NEAR(loud, 0.8 * kSineRms, 0.01);
    EXPECT_NEAR(soft, 0.4 * kSineRms, 0.01);
    EXPECT_NEAR(loud / soft, 2.0, 0.05);
    EXPECT_LT(paused, 1e-4);
    EXPECT_NEAR(back, 0.4 * kSineRms, 0.01);
}

TEST_F(AudioTest, EndsLoopsPitchTimeAndOneShots) {
    auto clip = Sine(0.5);
    auto* go = GameObject::Create("fx");
    auto* src = go->AddComponent<AudioSource>();
    src->clip = clip.get();
    src->Play();
    EXPECT_TRUE(src->isPlaying());
    Run(0.3);
    EXPECT_NEAR(src->time(), 0.3f, 0.01f);
    Run(0.3);
    EXPECT_FALSE(src->isPlaying());  // a half-second clip has ended

    src->set_pitch(2);
    src->Play();
    // At pitch 2 these 0.2 s use up 0.4 s of the clip; the next 0.1 s would take it to 0.6, past
    // its 0.5 s end.
    Run(0.2);
    EXPECT_TRUE(src->isPlaying());
    Run(0.1);
    EXPECT_FALSE(src->isPlaying());  // twice as fast: over after 0.25 s
    src->set_pitch(1);

    src->loop = true;
    src->Play();
    // Long enough to pass the clip's end twice, at 0.5 and 1.0 s.
    Run(1.2);
    EXPECT_TRUE(src->isPlaying());
    src->Stop();
    EXPECT_FALSE(src->isPlaying());

    // `loop` is still set, yet a one-shot plays through once and ends. While it sounds it counts
    // as the source playing.
    src->PlayOneShot(clip.get(), 0.5f);
    EXPECT_TRUE(src->isPlaying());
    Run(0.6);
    EXPECT_FALSE(src->isPlaying());

    src->mute = true;  // a field written directly is noticed too
    // During the delay the source does not count as playing. After 0.3 s it has been running for
    // 0.1 s.
    src->PlayDelayed(0.2f);
    EXPECT_FALSE(src->isPlaying());
    Run(0.3);
    EXPECT_TRUE(src->isPlaying());
    Wav w = Finish();
    // The last 0.1 s lies after the 0.2 s delay, so the source is running and only `mute` accounts
    // for the silence.
    EXPECT_LT(w.Rms(w.seconds() - 0.1, w.seconds()), 1e-4);  // muted
    EXPECT_NEAR(w.Rms(0.05, 0.25), kSineRms, 0.01);
}

TEST_F(AudioTest, StreamedOggPlaysLikeTheDecodedClip) {
    std::string err;
    std::string ogg = EncodeSine(12, 441, 0.5f, 44100, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    ASSERT_FALSE(ogg.empty());
    // With -1 the clip decides by its length whether to stream; the tests' other clips pass 0.
    auto music = AudioClip::FromBytes(ogg, -1, err);
    ASSERT_NE(music, nullptr) << err;
    EXPECT_TRUE(music->streamed());  // longer than ten seconds
    EXPECT_NEAR(music->length(), 12, 0.01);
    EXPECT_EQ(music->channels(), 2);
    auto* go = GameObject::Create("bgm");
    auto* src = go->AddComponent<AudioSource>();
    src->clip = music.get();
    src->Play();
    Run(1);
    // Half a second remains after this seek, so the sound stops at 1.5 s of the recording. The
    // windows below sit on either side of that point.
    src->set_time(11.5f);
    Run(1);
    EXPECT_FALSE(src->isPlaying());
    Wav w = Finish();
    // Vorbis is lossy, hence a wider tolerance than for the PCM clips.
    EXPECT_NEAR(w.Rms(0.1, 0.9), kSineRms, 0.02);
    EXPECT_NEAR(w.Rms(1.1, 1.4), kSineRms, 0.02);  // after the seek, up to the end
    EXPECT_LT(w.Rms(1.6, 2.0), 1e-4);
}

TEST_F(AudioTest, ClipsFromTheGameFolderAndCorruptFiles) {
    TempDir game;
    WriteFile(game / "Audio/hit.wav", EncodeSine(0.2, 441, 0.5f));
    WriteFile(game / "Audio/long.ogg", EncodeSine(1, 441, 0.5f, 22050, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
    // One second is too short to stream by length, so the flag in this side file is what makes the
    // clip streamed.
    WriteFile(game / "Audio/long.ogg.meta", R"({"stream": true})");
    WriteFile(game / "Audio/broken.wav", "RIFF....WAVEfmt nonsense");
    Resources::SetRoot(game.path());
    auto* hit = Resources::Load<AudioClip>("Audio/hit");
    ASSERT_NE(hit, nullptr);
    EXPECT_NEAR(hit->length(), 0.2f, 1e-3);
    EXPECT_EQ(hit->name(), "hit");
    auto* longClip = Resources::Load<AudioClip>("Audio/long");
    ASSERT_NE(longClip, nullptr);
    EXPECT_TRUE(longClip->streamed());
    EXPECT_EQ(longClip->frequency(), 22050);
    EXPECT_EQ(Resources::Load("Audio/broken"), nullptr);
    // Exactly one message: the broken file is reported once and the good ones log nothing under
    // this prefix.
    EXPECT_EQ(log->Count("audio clip:"), 1u);

    // A source with no clip: a warning, nothing plays.
    auto* src = GameObject::Create("empty")->AddComponent<AudioSource>();
    src->Play();
    EXPECT_FALSE(src->isPlaying());
    EXPECT_TRUE(log->Contains("no clip to play"));
}

TEST_F(AudioTest, MixesThirtyTwoSourcesAndListenerVolume) {
    auto clip = Sine(1);
    for (int i = 0; i < 32; ++i) {
        auto* s = GameObject::Create("s")->AddComponent<AudioSource>();
        s->clip = clip.get();
        // All 32 start in the same frame and so stay in phase: 32 times 0.5 / 32 adds up to
        // amplitude 0.5, the level of a single clip at full volume. Sources started at different
        // times would partly cancel.
        s->set_volume(1.0f / 32);
        s->Play();
    }
    // Checked before any frame runs: Play itself adds the voice.
    EXPECT_EQ(AudioModule::Mixer().VoiceCount(), 32u);
    Run(0.5);
    // The listener's volume is static and scales the whole mix, so the second half second drops to
    // half the level.
    AudioListener::set_volume(0.5f);
    Run(0.5);
    Wav w = Finish();
    EXPECT_NEAR(w.Rms(0.05, 0.45), kSineRms, 0.01);
    EXPECT_NEAR(w.Rms(0.55, 0.95), kSineRms / 2, 0.01);
}

// The device backend, with OpenAL's file-writing driver standing in for a sound
// card (OpenAL reads its settings once per process, so one test does both): the
// thread starts pulling the mix and stops cleanly; once the device cannot open,
// the run goes on with the recording backend.
TEST(AudioDeviceTest, DeviceThreadStartsStopsAndFallsBackWithoutADevice) {
    Application::ResetForTests();
    TempDir dir;
    // The driver's output file gets a folder of its own, so removing that folder later is enough
    // to make the device fail to open.
    std::filesystem::create_directories(dir / "card");
    WriteFile(dir / "alsoft.conf", "[general]\ndrivers=wave\n[wave]\nfile=" + (dir / "card/device.wav").string() + "\n");
    setenv("ALSOFT_CONF", (dir / "alsoft.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    std::string err;
    bool started = AudioModule::UseOutput(std::make_unique<OpenAlOutput>(), err);
    EXPECT_TRUE(started) << err;
    // The start is checked with EXPECT, not ASSERT, so after a failure the test still reaches the
    // end, where the environment variables are cleared.
    if (started) {
        EXPECT_STREQ(AudioModule::Output()->name(), "openal");
    }
    AudioModule::StopOutput();

    std::filesystem::remove_all(dir / "card");  // the "device" is gone
    // False means the requested output did not start, not that there is none: the error is filled
    // in and a recorder has taken its place.
    EXPECT_FALSE(AudioModule::UseOutput(std::make_unique<OpenAlOutput>(), err));
    EXPECT_FALSE(err.empty());
    EXPECT_NE(AudioModule::Recorder(), nullptr);
    unsetenv("ALSOFT_CONF");
    unsetenv("ALSOFT_DRIVERS");
    Application::ResetForTests();
}

}  // namespace
}  // namespace mv::test
