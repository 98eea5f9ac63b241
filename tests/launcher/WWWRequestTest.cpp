/*
 * Checks that a text request, for a local file or over HTTP, repeats failed reads until it ends in
 * OK or ERROR. FetchToEnd starts a task that calls Fetch again and again while the state says the
 * request is not finished, and frames are run until that task is done. TrailTime starts at 10 and
 * drops with each failure that is tried again; Content ends up holding the text or the error.
 */
#include "HttpFixture.h"
#include "launcher/WWWRequest.h"

namespace mv::test {
namespace {

using State = WWWRequest::State;

class WWWRequestTest : public HttpFixture {
protected:
    // Repeats Fetch() while the state says running, as the launcher does.
    void FetchToEnd(WWWRequest& www) {
        bool done = false;
        runner_->StartTask([](WWWRequest& w, bool& d) -> Task {
            while (w.WWWState == State::NOTINIT || w.WWWState == State::ACTING) co_await w.Fetch();
            d = true;
        }(www, done));
        ASSERT_TRUE(FramesUntil([&] { return done; }));
    }
};

TEST_F(WWWRequestTest, ReadsLocalAndRemoteText) {
    std::string rel = Serve("version.txt", "1.4.12");
    for (std::string url : {"file://" + (root_ / rel).string(), server_->Url("/f/" + rel)}) {
        WWWRequest www(url);
        FetchToEnd(www);
        EXPECT_EQ(www.WWWState, State::OK) << url;
        EXPECT_EQ(www.Content, "1.4.12");
        EXPECT_EQ(www.TrailTime, 10);
        www.Dispose();
    }
}

// The first try and ten more, which use up TrailTime, make the eleven.
TEST_F(WWWRequestTest, MissingFileEndsInErrorAfterElevenTries) {
    WWWRequest local("file://" + (root_ / key_ / "missing.txt").string());
    FetchToEnd(local);
    EXPECT_EQ(local.WWWState, State::ERROR);
    EXPECT_EQ(local.TrailTime, 0);
    EXPECT_FALSE(local.Content.empty());  // the error text

    std::string rel = Serve("gone.txt", "x");
    WWWRequest remote(server_->Url("/status/404/" + rel));
    FetchToEnd(remote);
    EXPECT_EQ(remote.WWWState, State::ERROR);
    EXPECT_EQ(server_->Hits(rel), 11);
    EXPECT_NE(remote.Content.find("404"), std::string::npos) << remote.Content;
}

// Two failures take TrailTime from 10 to 8, and the third request succeeds.
TEST_F(WWWRequestTest, SucceedsAfterTwoFailures) {
    std::string rel = Serve("files.txt", "/lua/Main.lua|abc");
    WWWRequest www(server_->Url("/fail/2/500/" + rel));
    FetchToEnd(www);
    EXPECT_EQ(www.WWWState, State::OK);
    EXPECT_EQ(www.TrailTime, 8);
    EXPECT_EQ(www.Content, "/lua/Main.lua|abc");
    EXPECT_EQ(server_->Hits(rel), 3);
}

// A body that breaks off is tried again like any other failure, so part of a list does not pass
// for the whole.
TEST_F(WWWRequestTest, TruncatedBodyIsAFailedRead) {
    std::string rel = Serve("list.txt", std::string(4000, 'q'));
    WWWRequest www(server_->Url("/truncated/" + rel));
    FetchToEnd(www);
    EXPECT_EQ(www.WWWState, State::ERROR);
    EXPECT_EQ(server_->Hits(rel), 11);
}

}  // namespace
}  // namespace mv::test
