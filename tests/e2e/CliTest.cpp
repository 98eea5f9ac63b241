// The mistvale command's error paths: one clear line and a non-zero exit, never a
// crash or a stack dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/TestSupport.h"

namespace mv::test {
namespace {

// Counts newline characters, so an empty string gives 0 and a last line without its newline is not
// counted. A result of 1 therefore also shows that the message ends its line.
int Lines(const std::string& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

// One row is one faulty run: a boot.json text, extra arguments, or both. The name becomes part of
// the test's name, so it must be unique and hold just letters, digits or underscores.
struct BadInput {
    const char* name;
    const char* bootJson;  // null: no boot.json
    std::vector<std::string> extraArgs;
    const char* expected;  // a fragment of the one error line
};

// Holds no state; it ties the rows below to the one test body.
class CliErrors : public ::testing::TestWithParam<BadInput> {};

// Each case gets a fresh game with an empty scene and a fresh data folder, so what makes the run
// fail is the row's own boot.json or arguments.
TEST_P(CliErrors, OneLineAndNonZeroExit) {
    const BadInput& c = GetParam();
    TempDir game;
    WriteFile(game / "Scenes/Boot.json", R"({"objects": []})");
    // A null pointer leaves the file out altogether, which is a different case from a file with
    // bad content.
    if (c.bootJson) WriteFile(game / "boot.json", c.bootJson);
    TempDir data;
    std::vector<std::string> argv = {MistvaleBinary(), "run", game.str(), "--data", data.str(), "--frames", "1"};
    // The row's arguments come last, so an option without its value, or an unknown one, cannot
    // swallow the arguments of the base command.
    argv.insert(argv.end(), c.extraArgs.begin(), c.extraArgs.end());
    ProcessResult r = RunProcess(argv);
    // The code must be exactly 2; just any non-zero code, such as one left by a crash, would not
    // do.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    // The fragment may be anywhere in the message, but a second line of any kind fails the case.
    EXPECT_EQ(Lines(r.err), 1) << r.err;
}

// Settings are tried both through boot.json and through --set, since both must be checked for name
// and type. "Battle=1x" starts with a digit, so it is refused only if the whole value has to be a
// number. InflateLimitBytes is tried at 0 and at -1, the two sides of "not positive". The lambda
// at the end names each case after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliErrors,
    ::testing::Values(
        BadInput{"InvalidJson", "{\"LoadFromBundle\": fals}", {}, "invalid JSON"},
        BadInput{"NotAnObject", "[1, 2]", {}, "must hold a JSON object"},
        BadInput{"UnknownKey", "{\"LoadFromBundel\": false}", {}, "unknown setting \"LoadFromBundel\""},
        BadInput{"WrongType", "{\"Version\": 3}", {}, "\"Version\" must be a string"},
        BadInput{"BadReachable", "{\"NetworkReachable\": \"maybe\"}", {}, "\"NetworkReachable\" must be"},
        BadInput{"SetUnknown", nullptr, {"--set", "Nope=1"}, "unknown setting \"Nope\""},
        BadInput{"SetWrongType", nullptr, {"--set", "LoadFromBundle=maybe"}, "\"LoadFromBundle\" must be a boolean"},
        BadInput{"SetIntWrongType", nullptr, {"--set", "Battle=1x"}, "\"Battle\" must be an integer"},
        BadInput{"SetNoEquals", nullptr, {"--set", "Battle"}, "expected NAME=VALUE"},
        BadInput{"NoInflateRoom", "{\"InflateLimitBytes\": 0}", {}, "\"InflateLimitBytes\" must be a positive integer"},
        BadInput{"SetNegativeInflateLimit", nullptr, {"--set", "InflateLimitBytes=-1"}, "must be a positive integer"},
        BadInput{"ZeroSeconds", nullptr, {"--seconds", "0"}, "--seconds: must be a positive number, got '0'"},
        BadInput{"SecondsNotANumber", nullptr, {"--seconds", "soon"}, "--seconds: must be a positive number"},
        BadInput{"FpsOutOfRange", nullptr, {"--fps", "0"}, "--fps"},
        BadInput{"UnknownPlatform", nullptr, {"--platform", "linux"}, "--platform"},
        BadInput{"UnknownOption", nullptr, {"--bogus"}, "--bogus"}),
    [](const auto& info) { return std::string(info.param.name); });

// "mistvale GAME" is "mistvale run GAME"; the options may come before or after GAME.
TEST(Cli, ShortFormAndOptionsInAnyOrder) {
    // Runs one game through five spellings of the same command: three without the word run and two
    // with it, with GAME first, last and between options.
    TempDir game, data;
    WriteFile(game / "Scenes/Boot.json", R"({"objects": [
      {"name": "Facade"}, {"name": "EventSystem"}, {"name": "Canvas"},
      {"name": "Boot", "components": [{"type": "GameEntry"}]}]})");
    // The printed line proves that the script was reached, which exit code 0 alone would not.
    WriteFile(game / "scriptroot/lua/GameStart.lua", "function GameStart() print('game ran') end\n");
    const std::string bin = MistvaleBinary();
    const std::vector<std::vector<std::string>> forms = {
        {bin, game.str(), "--data", data.str(), "--frames", "1"},
        {bin, "--data", data.str(), "--frames", "1", game.str()},
        {bin, "--frames", "1", game.str(), "--data", data.str()},
        {bin, "run", "--data", data.str(), "--frames", "1", game.str()},
        {bin, "run", game.str(), "--data", data.str(), "--frames", "1"},
    };
    for (const auto& argv : forms) {
        ProcessResult r = RunProcess(argv);
        // The first two arguments differ between the forms, so they are enough to tell in the
        // output which form failed.
        EXPECT_EQ(r.exitCode, 0) << argv[1] << " " << argv[2] << "\n" << r.err;
        EXPECT_NE(r.out.find("game ran"), std::string::npos) << argv[1] << " " << argv[2];
    }
    // With no arguments there is no game to run, so the command must fail with one line that shows
    // the short form.
    ProcessResult none = RunProcess({bin});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(Lines(none.err), 1) << none.err;
    EXPECT_NE(none.err.find("mistvale GAME"), std::string::npos) << none.err;
}

// The hint of an unknown setting names the help that lists the settings.
TEST(Cli, UnknownSettingPointsAtTheHelpThatListsThem) {
    // Follows the hint to its end: the error must name a help page, and that page must really list
    // a setting.
    TempDir game, data;
    WriteFile(game / "Scenes/Boot.json", R"({"objects": []})");
    ProcessResult r = RunProcess({MistvaleBinary(), game.str(), "--data", data.str(), "--set", "Nope=1"});
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_NE(r.err.find("see mistvale run --help for the list"), std::string::npos) << r.err;
    ProcessResult help = RunProcess({MistvaleBinary(), "run", "--help"});
    EXPECT_NE(help.out.find("LoadFromBundle"), std::string::npos);
    EXPECT_NE(RunProcess({MistvaleBinary(), "--help"}).out.find("short for mistvale run GAME"), std::string::npos);
}

// `make install` is `cmake --install`: the shell and the tools land in PREFIX/bin.
TEST(Cli, InstallPutsTheShellAndTheToolsInBin) {
    // Installs into a temporary prefix, so nothing on the machine is changed. cmake --install
    // copies what has been built and does not build, so the build must be complete before this
    // test runs.
    TempDir prefix;
    // The single quotes keep a path with spaces in one piece for the shell.
    ProcessResult r = RunProcess({"/bin/sh", "-c",
                                  "cmake --install '" + std::string(MV_BINARY_DIR) + "' --prefix '" + prefix.str() + "'"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* tool : {"mistvale", "mv-gameserver"})
        EXPECT_TRUE(std::filesystem::exists(prefix / (std::string("bin/") + tool))) << tool;
    // Starting the installed copy shows that it works from its new place, beyond the file merely
    // being there.
    EXPECT_EQ(RunProcess({(prefix / "bin/mistvale").string(), "--version"}).exitCode, 0);
}

// The parent folder exists and just the last part of the path is absent, so the error is about the
// game folder itself.
TEST(Cli, MissingGameFolder) {
    TempDir data;
    ProcessResult r = RunProcess({MistvaleBinary(), "run", (data / "nope").string(), "--data", data.str()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("game folder not found"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1);
}

// Asking for help or the version is a success, so both exit with 0 and answer on standard output.
// The list mixes options with setting names because the run help has to cover both.
TEST(Cli, HelpAndVersion) {
    ProcessResult help = RunProcess({MistvaleBinary(), "run", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* opt : {"--data", "--platform", "--set", "--frames", "--seconds", "--fixed-step", "--fps", "--log",
                            "InflateLimitBytes", "LoadFromBundle"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    ProcessResult version = RunProcess({MistvaleBinary(), "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("mistvale "), std::string::npos);
}

// The API reference comes from the registry, not from a list kept by hand.
TEST(Cli, ApiPrintsTheBoundClassesAndTheNativeLibraries) {
    // Each fragment stands for one kind of entry: an abstract class with its base, a component, a
    // method with its parameter types and a native library. The two leading spaces before "method"
    // are part of the expected layout.
    ProcessResult r = RunProcess({MistvaleBinary(), "api"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* want : {"abstract component Engine.Component : Engine.Object", "component Mistvale.NetManager",
                             "  method SendRequest(int, int, string)", "native library \"sproto.core\""})
        EXPECT_NE(r.out.find(want), std::string::npos) << want;
}

}  // namespace
}  // namespace mv::test
