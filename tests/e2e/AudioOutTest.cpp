// `mistvale run ... --audio-out FILE.wav` records what the game played.
#include <gtest/gtest.h>

#include "engine/media/AudioFixture.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

// Three runs share one small game, whose Music object loops a clip through an AudioSource. The
// first run records to a file that is then measured, the second asks for a sound device that
// cannot be had, and the third names a file that cannot be opened.
TEST(AudioOut, RunWritesTheMixedMusicToAWavFile) {
    TempDir game, data;
    WriteFile(game / "Scenes/Boot.json", R"({"objects": [
      {"name": "Facade"}, {"name": "EventSystem"}, {"name": "Canvas"},
      {"name": "Boot", "components": [{"type": "GameEntry"}]},
      {"name": "Music", "components": [
        {"type": "AudioSource", "clip": {"resource": "Audio/theme"}, "volume": 0.8, "loop": true},
        {"type": "BGM"}]}
    ]})");
    WriteFile(game / "Resources/Audio/theme.wav", EncodeSine(0.5, 441, 0.5f));
    // GameStart does nothing and does not quit, so --frames decides when these runs end.
    WriteFile(game / "scriptroot/lua/GameStart.lua", "LuaEventManager = {SendEvent = function() end}\nfunction GameStart() end");
    const std::string out = (data / "run.wav").string();
    // A fixed step at 30 fps makes 60 frames exactly 2 s of game time, however fast the machine
    // runs.
    ProcessResult r = RunProcess({MistvaleBinary(), "run", game.str(), "--data", data.str(), "--fixed-step", "--fps", "30",
                                  "--frames", "60", "--audio-out", out});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    Wav w = ReadWav(out);
    // A wrong rate ends the test here, before the length and loudness are measured. The loudness
    // is taken from 0.2 s to 1.8 s, away from both ends.
    ASSERT_EQ(w.rate, 44100) << r.err;
    EXPECT_NEAR(w.seconds(), 2.0, 0.05);  // sixty frames of 1/30 s
    // Music value 0.5 (a fresh install) times the authored 0.8.
    EXPECT_NEAR(w.Rms(0.2, 1.8), 0.4 * 0.5 / 1.41421356, 0.01);

    // No sound device is no error: one line, and the run goes on.
    ProcessResult dev = RunProcess({"/usr/bin/env", "ALSOFT_DRIVERS=no-such-driver", MistvaleBinary(), "run", game.str(),
                                    "--data", data.str(), "--fixed-step", "--frames", "3", "--audio", "openal"});
    EXPECT_EQ(dev.exitCode, 0) << dev.out << dev.err;
    EXPECT_NE((dev.out + dev.err).find("no sound device"), std::string::npos) << dev.out << dev.err;

    // The folders no/such/dir are not created under the data folder, so opening the file must
    // fail.
    ProcessResult bad = RunProcess({MistvaleBinary(), "run", game.str(), "--data", data.str(), "--frames", "1",
                                    "--audio-out", (data / "no/such/dir/x.wav").string()});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("cannot write"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace mv::test
