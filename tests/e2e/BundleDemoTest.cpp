// The demo's bundle screen, run as a person runs it: its bundle set (packed by
// mv-pack in the build) loads through the AssetManager from Lua, and
// --report-assets names at quit what is still loaded and who holds it.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace mv::test {
namespace {

TEST(BundleDemo, LoadsATemplateAndASpriteFromBundlesAndReportsTheHoldersAtQuit) {
    TempDir data;
    ProcessResult r = RunProcess({MistvaleBinary(), "run", (SourceDir() / "examples/demo").string(), "--data",
                                  data.str(), "--fixed-step", "--seconds", "60", "--report-assets"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* line : {"[demo] bundles: LoadSync gave Banner(Clone)",
                             "[demo] bundles: LoadSprite gave Star out of Formak/Icon/Demo_Icon",
                             "[demo] bundles: LoadAsync called back with Banner(Clone)",
                             "ROUTE: Formak/Prefabs/Banner 2", "assets: 3 bundle(s) loaded at quit",
                             "): held by asset Formak/Icon/Demo_Icon used by 1 (StarHolder)",
                             "): held by asset Formak/Prefabs/Banner used by 2 (Banner(Clone), Banner(Clone))",
                             "): held by bundle ui/prefabs"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find("AssetBundle Not Exist"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace mv::test
