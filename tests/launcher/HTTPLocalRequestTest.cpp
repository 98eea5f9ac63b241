/*
 * Sends requests to a local server that can fail on demand, and checks when the callback runs, how
 * often, and how many resends are used up. The fixture's Get records the last answer and counts
 * the calls, so a double answer is noticed. Nothing arrives inside Get itself: a test has to run
 * frames until the request is done.
 */
#include <optional>

#include "HttpFixture.h"
#include "launcher/HTTPLocalRequest.h"

namespace mv::test {
namespace {

struct Answer {
    bool is_error;
    std::string text;
    int64_t frame;
};

class HTTPLocalRequestTest : public HttpFixture {
protected:
    std::shared_ptr<HTTPLocalRequest> Get(const std::string& url, int reconnect_times = 10, bool post = false) {
        return HTTPLocalRequest::Start(
            url, "", post, reconnect_times,
            [this](bool e, const std::string& t) {
                ++calls_;
                // The frame number is kept to prove that the answer came after the frame that
                // started the request.
                answer_ = Answer{e, t, Time::frameCount()};
            },
            Runner());
    }
    std::optional<Answer> answer_;
    int calls_ = 0;
};

TEST_F(HTTPLocalRequestTest, AnswersOnMainThreadInALaterFrame) {
    std::string rel = Serve("hard_version.txt", "1.3.0");
    int64_t started = Time::frameCount();
    auto r = Get(server_->Url("/f/" + rel + "?t=123"));
    EXPECT_FALSE(answer_);  // never inside the call
    ASSERT_TRUE(FramesUntil([&] { return r->IsDone(); }));
    ASSERT_TRUE(answer_);
    EXPECT_FALSE(answer_->is_error);
    EXPECT_EQ(answer_->text, "1.3.0");
    EXPECT_GT(answer_->frame, started);
    EXPECT_EQ(calls_, 1);
}

TEST_F(HTTPLocalRequestTest, FailuresAreResentThenReported) {
    // `hits` is the number of requests the server sees, the first try included. /fail/2/404/ fails
    // the first two requests, so one resend (2 hits) still ends in an error.
    struct Case {
        const char* route;
        int reconnect;
        bool error;
        int hits;
    } cases[] = {
        {"/status/404/", 10, true, 11},  // every try fails: Callback(true, ...) after the last
        {"/status/500/", 0, true, 1},    // no resends: the first failure is the answer
        {"/fail/3/500/", 10, false, 4},
        {"/fail/1/404/", 1, false, 2},
        {"/fail/2/404/", 1, true, 2},
        {"/truncated/", 2, true, 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Hits are counted per path, so each case needs a file name of its own.
        std::string rel = Serve("file" + std::to_string(n++) + ".txt", std::string(3000, 'v'));
        answer_.reset();
        calls_ = 0;
        auto r = Get(server_->Url(c.route + rel), c.reconnect);
        ASSERT_TRUE(FramesUntil([&] { return r->IsDone(); })) << c.route;
        ASSERT_TRUE(answer_) << c.route;
        EXPECT_EQ(answer_->is_error, c.error) << c.route;
        EXPECT_EQ(calls_, 1) << c.route;
        EXPECT_EQ(server_->Hits(rel), c.hits) << c.route;
        // Each resend takes one off: 10 resends and 4 hits leave 10 - 3 = 7.
        EXPECT_EQ(r->ReconnectTimes, c.reconnect - (c.hits - 1)) << c.route;
        if (c.error) {
            EXPECT_FALSE(answer_->text.empty());
        } else {
            EXPECT_EQ(answer_->text, std::string(3000, 'v'));
        }
    }
}

TEST_F(HTTPLocalRequestTest, NoServerIsAnErrorAfterResends) {
    auto r = Get("http://127.0.0.1:1/version.txt", 2);
    ASSERT_TRUE(FramesUntil([&] { return r->IsDone(); }));
    ASSERT_TRUE(answer_);
    EXPECT_TRUE(answer_->is_error);
    EXPECT_EQ(r->ReconnectTimes, 0);
}

TEST_F(HTTPLocalRequestTest, PostAndUnusableUrlsEndWithoutCallback) {
    std::string rel = Serve("v.txt", "1");
    auto post = Get(server_->Url("/f/" + rel), 10, true);
    auto bad = Get("not a url", 10);
    auto ftp = Get("ftp://127.0.0.1/x", 10);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_TRUE(post->IsDone());
    EXPECT_TRUE(bad->IsDone());
    EXPECT_TRUE(ftp->IsDone());
    EXPECT_EQ(calls_, 0);
    EXPECT_EQ(server_->Hits(rel), 0);
    EXPECT_EQ(bad->ReconnectTimes, 10);  // not a transfer failure: no resend
}

TEST_F(HTTPLocalRequestTest, DestroyedRunnerStopsTheExchange) {
    std::string rel = Serve("held.txt", "x");
    auto r = Get(server_->Url("/gate/" + key_ + "/" + rel));
    // The server has the request but holds its answer back, so the runner is destroyed in the
    // middle of the exchange.
    ASSERT_TRUE(FramesUntil([&] { return server_->Hits(rel) == 1; }));
    Object::Destroy(runnerObject_);
    // The destruction takes effect during this frame, before the answer is released.
    Frame();
    server_->Open(key_);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(calls_, 0);
    // A stopped request is never marked done, so waiting for IsDone here would only run into the
    // time limit.
    EXPECT_FALSE(r->IsDone());
}

}  // namespace
}  // namespace mv::test
