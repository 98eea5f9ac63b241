/*
 * Checks the lookups keyed by a numeric channel code, then the link, clipboard and install checks
 * next to them. Both tests write to process-wide state, the deployment settings in one and the
 * opened URL and clipboard in the other, so each resets the application before and after its own
 * checks.
 */
#include <gtest/gtest.h>

#include "core/Deployment.h"
#include "engine/core/Application.h"
#include "engine/core/SystemServices.h"
#include "launcher/ChannelInfo.h"

namespace mv {
namespace {

TEST(ChannelInfoTest, CodesMapToNamesPackagesAndStoreLinks) {
    Application::ResetForTests();
    Deployment::Get().TapTapStoreId = "123";
    Deployment::Get().AppStoreId = "456";
    Deployment::Get().IosBundleId = "com.mistvale.game";
    auto c = ChannelInfo::Instance();
    // A nullopt here expects no value at all, which is not the same as an empty string.
    struct Case { int code; const char* name; std::optional<std::string> pack, url; };
    for (const Case& k : {
             Case{994, "TapTap", "com.taptap", "taptap://taptap.com/app?app_id=123&source=outer|update"},
             Case{995, "AppStore", "com.mistvale.game", "itms-apps://itunes.apple.com/app/id456"},
             Case{15, "小米游戏中心", std::nullopt, std::nullopt},
             Case{114, "bilibil", std::nullopt, std::nullopt},
             Case{9, "", std::nullopt, std::nullopt},     // UC9U: nothing at all
             Case{24, "", std::nullopt, std::nullopt},
             Case{1286, "", std::nullopt, std::nullopt},
             Case{7777, "", std::nullopt, std::nullopt},  // unknown
         }) {
        EXPECT_EQ(c->GetChannelShowName(k.code), k.name) << k.code;
        EXPECT_EQ(c->GetMarketPack(k.code), k.pack) << k.code;
        EXPECT_EQ(c->MarketURL(k.code), k.url) << k.code;
    }
    Application::ResetForTests();
}

TEST(ChannelInfoTest, LinksAndTheClipboardGoThroughTheSystemServices) {
    Application::ResetForTests();
    // A package name that belongs to no channel in the table above still counts as installed here.
    EXPECT_TRUE(ExternalLinkUtility::CheckChannelInstalled("com.anything"));
    EXPECT_TRUE(ExternalLinkUtility::CheckTapInstalled());
    ExternalLinkUtility::OpenUrl("https://example.com/page");
    EXPECT_EQ(SystemServices::LastOpenedURL(), "https://example.com/page");
    ExternalLinkUtility::Copy("code 42");
    EXPECT_EQ(SystemServices::GetClipboard(), "code 42");
    EXPECT_EQ(AppUtility::GetGameChannelType(), 0);  // no SDK in this run
    Application::ResetForTests();
}

}  // namespace
}  // namespace mv
