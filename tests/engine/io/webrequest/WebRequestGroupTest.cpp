/*
 * Checks how a WebRequestGroup shares a fixed number of transfer places among requests to a local
 * server. Send puts each request into requests_ and counts its completion in completed_; callbacks
 * arrive through queue_, so the tests wait by pumping it. A success gives its place back by
 * itself, a failure keeps it until disposal, and a HoldScope stops new starts while it lives. The
 * last test uses no group and checks when the end sink runs and what its refusal does.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/WebRequest.h"
#include "engine/io/WebRequestGroup.h"
#include "support/HttpFaultServer.h"
#include "support/MainThreadPump.h"

namespace mv {
namespace {
using namespace std::chrono_literals;
using test::HttpFaultServer;
using test::MainThreadPump;

class WebRequestGroupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new HttpFaultServer(HttpFaultServer::Options{}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->ok()) << "test server did not start"; }

    // A request of `group` (sent at once), counting its completions.
    WebRequest& Send(const std::string& path, const std::shared_ptr<WebRequestGroup>& group, bool first = false) {
        WebRequest::Options o;
        o.post = queue_.Post();
        o.group = group;
        o.groupFirst = first;
        // The vector holds pointers, so the reference returned below stays valid when later calls
        // make the vector grow.
        requests_.push_back(std::make_unique<WebRequest>(server_->Url(path), o));
        WebRequest& r = *requests_.back();
        r.OnComplete([this](WebRequest&) { ++completed_; });
        r.Send();
        return r;
    }
    int Begun() const {
        int n = 0;
        for (const auto& r : requests_) n += r->HasBegun() ? 1 : 0;
        return n;
    }

    static HttpFaultServer* server_;
    MainThreadPump queue_;
    // Declared after queue_ and so destroyed before it: the requests are gone while the queue they
    // post to still exists.
    std::vector<std::unique_ptr<WebRequest>> requests_;
    int completed_ = 0;
};
HttpFaultServer* WebRequestGroupTest::server_ = nullptr;

TEST_F(WebRequestGroupTest, AtMostTheLimitTransferAndTheNextBeginsWhenOneEnds) {
    auto group = std::make_shared<WebRequestGroup>(2);
    WebRequest& a = Send("/stall", group);
    WebRequest& b = Send("/stall", group);
    WebRequest& c = Send("/stall", group);
    WebRequest& d = Send("/ok", group);
    // Received bytes prove that both transfers are really running, not merely counted as busy.
    ASSERT_TRUE(queue_.PumpUntil([&] { return a.DownloadedBytes() >= 100 && b.DownloadedBytes() >= 100; }));
    // Gives c time to begin wrongly; that something does not happen can only be seen after a wait.
    queue_.PumpFor(50ms);
    EXPECT_EQ(group->Busy(), 2u);
    EXPECT_EQ(group->Waiting(), 2u);
    EXPECT_FALSE(c.HasBegun());
    EXPECT_EQ(c.DownloadedBytes(), 0u);
    // A place freed by a disposal goes to the first in line, without the main thread asking.
    a.Dispose();
    ASSERT_TRUE(queue_.PumpUntil([&] { return c.DownloadedBytes() >= 100; }));
    EXPECT_FALSE(d.HasBegun());
    // c now holds one of the two places, so d can begin only on the one b gives up.
    b.Dispose();
    ASSERT_TRUE(queue_.PumpUntil([&] { return d.IsDone(); }));
    EXPECT_EQ(d.Text(), "hello world");
    EXPECT_EQ(group->Busy(), 1u);  // c, still silent
    c.Dispose();
    // Waited for instead of read at once, so the test does not rely on the place being free the
    // moment Dispose returns.
    EXPECT_TRUE(queue_.PumpUntil([&] { return group->Busy() == 0; }));
}

TEST_F(WebRequestGroupTest, WholeTransfersGiveTheirPlaceBackByThemselves) {
    auto group = std::make_shared<WebRequestGroup>(1);
    // With a single place the six have to run one after another.
    for (int i = 0; i < 6; ++i) Send("/ok", group);
    // No disposal and no poll between them: each ends and the next begins on the transfer thread.
    ASSERT_TRUE(queue_.PumpUntil([&] { return completed_ == 6; }));
    for (const auto& r : requests_) EXPECT_EQ(r->GetResult(), WebResult::Success) << r->Error();
    EXPECT_EQ(group->Busy(), 0u);
}

TEST_F(WebRequestGroupTest, AFailedTransferKeepsItsPlaceUntilDisposedAndARetryGoesFirst) {
    auto group = std::make_shared<WebRequestGroup>(1);
    WebRequest& failing = Send("/status/404", group);
    WebRequest& waiting = Send("/stall", group);
    ASSERT_TRUE(queue_.PumpUntil([&] { return failing.IsDone(); }));
    EXPECT_EQ(failing.GetResult(), WebResult::ProtocolError);
    queue_.PumpFor(50ms);
    EXPECT_FALSE(waiting.HasBegun()) << "the failed one's place is kept for its retry";
    EXPECT_EQ(group->Busy(), 1u);
    // The owner retries as one step: the old request goes, the retry takes the place
    // before the waiting one.
    WebRequest* retry = nullptr;
    {
        // Without the hold, Dispose would free the only place and the waiting request could take
        // it before the retry is sent. The end of the scope lets the group start requests again,
        // with the retry now in front.
        WebRequestGroup::HoldScope hold(*group);
        failing.Dispose();
        retry = &Send("/stall", group, true);
    }
    ASSERT_TRUE(queue_.PumpUntil([&] { return retry->DownloadedBytes() >= 100; }));
    EXPECT_FALSE(waiting.HasBegun());
    retry->Dispose();
    // The waiting request was only passed over, not dropped: it begins once the retry gives up the
    // place.
    ASSERT_TRUE(queue_.PumpUntil([&] { return waiting.DownloadedBytes() >= 100; }));
    waiting.Dispose();
}

TEST_F(WebRequestGroupTest, NothingBeginsWhileHeldAndAWaitingDisposalLeavesTheLine) {
    auto group = std::make_shared<WebRequestGroup>(3);
    {
        // There are three places for three requests, so only the hold can be what keeps them from
        // beginning.
        WebRequestGroup::HoldScope hold(*group);
        Send("/ok", group);
        WebRequest& gone = Send("/ok", group);
        Send("/ok", group);
        queue_.PumpFor(50ms);
        EXPECT_EQ(Begun(), 0);
        EXPECT_EQ(group->Waiting(), 3u);
        gone.Dispose();
        EXPECT_EQ(group->Waiting(), 2u);
    }
    // The disposed request reports no completion, so two of the three are expected. The short pump
    // afterwards gives a stray third one time to show.
    ASSERT_TRUE(queue_.PumpUntil([&] { return completed_ == 2; }));
    queue_.PumpFor(20ms);
    EXPECT_EQ(completed_, 2);
    EXPECT_EQ(requests_[1]->GetResult(), WebResult::Aborted);
}

TEST_F(WebRequestGroupTest, EndSinkRunsOnceAfterTheWholeBodyAndMayRefuseIt) {
    struct Case {
        const char* path;
        bool accepts;
        WebResult result;
        int ends;  // end sink calls
    } cases[] = {
        {"/f?n=300000", true, WebResult::Success, 1},
        {"/f?n=300000", false, WebResult::DataProcessingError, 1},
        {"/f?n=0", true, WebResult::Success, 1},
        {"/truncated", true, WebResult::ConnectionError, 0},  // a broken body has no end
        {"/status/404", true, WebResult::ProtocolError, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Atomic because body sinks run off the main thread while this thread reads the totals.
        std::atomic<int> ends{0};
        std::atomic<size_t> bytesAtEnd{0}, bytes{0};
        WebRequest::Options o;
        o.post = queue_.Post();
        WebRequest r(server_->Url(c.path), o);
        bool done = false;
        r.SetBodySink([&](std::string_view chunk) {
             bytes += chunk.size();
             return true;
         })
            .SetEndSink([&] {
                ++ends;
                bytesAtEnd = bytes.load();
                return c.accepts;
            })
            .OnComplete([&](WebRequest&) { done = true; });
        r.Send();
        ASSERT_TRUE(queue_.PumpUntil([&] { return done; }));
        // Compared as text so that a mismatch prints names; the std::string makes it a comparison
        // of characters, not of pointers.
        EXPECT_EQ(ToString(r.GetResult()), std::string(ToString(c.result))) << r.Error();
        EXPECT_EQ(ends.load(), c.ends);
        // Where the end sink never ran, bytesAtEnd is still 0 and says nothing about the bytes
        // received.
        if (c.ends) {
            EXPECT_EQ(bytesAtEnd.load(), bytes.load());
        }
        // Here the whole body arrived, yet the refusal alone turns the result into
        // DataProcessingError.
        if (!c.accepts) {
            EXPECT_EQ(r.Error(), "Refused by the end sink");
        }
    }
}

}  // namespace
}  // namespace mv
