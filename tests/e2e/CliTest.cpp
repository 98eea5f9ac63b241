// The mistvale command's error paths: one clear line and a non-zero exit, never a
// crash or a stack dump.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestSupport.h"

namespace mv::test {
namespace {

int Lines(const std::string& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

struct BadInput {
    const char* name;
    const char* bootJson;  // null: no boot.json
    std::vector<std::string> extraArgs;
    const char* expected;  // a fragment of the one error line
};

class CliErrors : public ::testing::TestWithParam<BadInput> {};

TEST_P(CliErrors, OneLineAndNonZeroExit) {
    const BadInput& c = GetParam();
    TempDir game;
    WriteFile(game / "Scenes/Boot.json", R"({"objects": []})");
    if (c.bootJson) WriteFile(game / "boot.json", c.bootJson);
    TempDir data;
    std::vector<std::string> argv = {MistvaleBinary(), "run", game.str(), "--data", data.str(), "--frames", "1"};
    argv.insert(argv.end(), c.extraArgs.begin(), c.extraArgs.end());
    ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
}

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

TEST(Cli, MissingGameFolder) {
    TempDir data;
    ProcessResult r = RunProcess({MistvaleBinary(), "run", (data / "nope").string(), "--data", data.str()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("game folder not found"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1);
}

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

}  // namespace
}  // namespace mv::test
