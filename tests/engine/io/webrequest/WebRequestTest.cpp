/*
 * Runs WebRequest against a local HTTP server, files, zip packages and HTTPS servers with freshly
 * made certificates, mostly both ways: the asynchronous one with callbacks and the blocking
 * GetSync. Asynchronous requests work on another thread and post their callbacks to a queue, so
 * nothing reaches the test until it pumps that queue. WebRequestTest also swaps the global clock
 * for a manual one, which lets timeouts pass without real waiting. WebRequestTlsTest makes its own
 * CA and two servers once for the suite and catches log output for each test.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/io/WebRequest.h"
#include "engine/core/MainThreadQueue.h"
#include "support/HttpFaultServer.h"
#include "support/MainThreadPump.h"
#include "support/TestSupport.h"

namespace mv {
namespace {
using namespace std::chrono_literals;
using test::MainThreadPump;
using test::HttpFaultServer;

// The server's /f path answers with these same bytes, so bodies can be compared by content. The
// pattern starts over every 256 bytes: byte 256 is 0 again, so a gap of exactly 256 bytes would
// show only in the length.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 256);
    return s;
}

// A port nothing listens on.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves the port at 0, which makes the kernel choose a free one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    // Reads back the port the kernel chose. The socket never listens, so connecting to that port
    // is refused as long as nobody else takes it after the close.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

class WebRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new HttpFaultServer(HttpFaultServer::Options{}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->ok()) << "test server did not start";
        char tmpl[] = "/tmp/mv-web-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // From here on time moves for the code under test only when a test calls Advance, so
        // limits of many seconds cost no real time.
        Clock::Set(clock_);
    }
    void TearDown() override {
        // The clock is a global setting that outlives the fixture, so it is taken out before the
        // next test.
        Clock::Set(nullptr);
        Files::RemoveAll(dir_);
    }

    // Routes callbacks to queue_, where they run on the test's own thread while it pumps. Plain
    // variables are therefore enough for what callbacks write.
    WebRequest::Options Opts() {
        WebRequest::Options o;
        o.post = queue_.Post();
        return o;
    }
    // Sends and pumps the queue until the completion callback has run.
    void RunToEnd(WebRequest& r) {
        bool completed = false;
        r.OnComplete([&](WebRequest&) { completed = true; });
        r.Send();
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // own checks still run. The callback writes to a local variable, which is why the wait has
        // to happen in here.
        ASSERT_TRUE(queue_.PumpUntil([&] { return completed; })) << r.Url();
    }
    std::string Url(const std::string& path) { return server_->Url(path); }

    static HttpFaultServer* server_;
    MainThreadPump queue_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1'000'000'000);
    std::string dir_;
};
HttpFaultServer* WebRequestTest::server_ = nullptr;

struct Case {
    std::string url;  // "%" is replaced by the server's base URL
    WebResult result;
    long status;
    std::string body;       // expected body on success
    std::string errorPart;  // expected in the error text
};

TEST_F(WebRequestTest, OutcomesMatchForAsyncAndSyncGets) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
    // Status 0 goes with requests that never got an answer, while the truncated one keeps 200
    // because its head came before the body broke off. "onnect" lacks its first letter so that
    // either case of it matches.
    const std::vector<Case> cases = {
        {"%/ok", WebResult::Success, 200, "hello world", ""},
        {"%/f?n=0", WebResult::Success, 200, "", ""},
        {"%/redirect", WebResult::Success, 200, "hello world", ""},
        {"%/status/404", WebResult::ProtocolError, 404, "", "HTTP/1.1 404 Not Found"},
        {"%/status/500", WebResult::ProtocolError, 500, "", "HTTP/1.1 500"},
        {"%/truncated", WebResult::ConnectionError, 200, "", "remaining"},
        {refused, WebResult::ConnectionError, 0, "", "onnect"},
        {"ftp://127.0.0.1/x", WebResult::ConnectionError, 0, "", "Unsupported URL"},
        {"not a url", WebResult::ConnectionError, 0, "", "Malformed URL"},
        {"http://127.0.0.1:99999999/x", WebResult::ConnectionError, 0, "", "URL"},
    };
    for (const auto& c : cases) {
        std::string url = c.url;
        // The server's address is known only at run time: "%/ok" becomes Url("/ok").
        if (url.starts_with("%")) url = Url(url.substr(1));
        SCOPED_TRACE(url);
        WebRequest r(url, Opts());
        RunToEnd(r);
        EXPECT_EQ(ToString(r.GetResult()), std::string(ToString(c.result)));
        EXPECT_EQ(r.ResponseCode(), c.status);
        // Error pages may have a body of their own, so the text is compared for successes only.
        if (c.result == WebResult::Success) {
            EXPECT_EQ(r.Text(), c.body);
        }
        // Searching for an empty part always succeeds, so rows without one are not tested here;
        // successes get their own check for an empty error below.
        EXPECT_NE(r.Error().find(c.errorPart), std::string::npos) << r.Error();
        if (c.result == WebResult::Success) {
            EXPECT_EQ(r.Error(), "");
        }

        // Needs no queue and no pumping: the call blocks and returns result, status, body and
        // error together.
        auto s = WebRequest::GetSync(url);
        EXPECT_EQ(ToString(s.result), std::string(ToString(c.result)));
        EXPECT_EQ(s.status, c.status);
        if (c.result == WebResult::Success) {
            EXPECT_EQ(s.body, c.body);
        }
        EXPECT_NE(s.error.find(c.errorPart), std::string::npos) << s.error;
    }
}

TEST(WebRequestUrl, SupportedUrlsAreToldFromMalformedOnes) {
    // Schemes count in either case, a port must fit in 16 bits, a file URL may not name a foreign
    // host, and a jar URL needs "!/" with an entry after the package.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://example.com/a?t=1", true},   {"HTTPS://127.0.0.1:9600/x", true},
        {"file:///tmp/a.txt", true},           {"jar:file:///data/base.apk!/assets/v.txt", true},
        {"http://exa mple.com/", false},       {"http://127.0.0.1:99999999/", false},
        {"ftp://example.com/a", false},        {"jar:file:///data/base.apk", false},
        {"file://host/a", false},              {"", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(WebRequest::IsSupportedUrl(url), ok) << url;
}

TEST_F(WebRequestTest, BodyStreamsToTheSinkOffTheMainThreadAndCallbacksRunOnIt) {
    // Large enough that the body has to arrive in more than one chunk, which is checked below.
    const size_t n = 3 * 1000 * 1000;
    const auto mainId = std::this_thread::get_id();
    // Not atomic, unlike the counters: the sink alone appends to it, and the test reads it only
    // after the completion has come through the queue.
    std::string got;
    std::atomic<int> chunks{0}, sinkOnMain{0};
    long headStatus = -1;
    int64_t headLength = -2;
    int progressCalls = 0, offMainCallbacks = 0;
    uint64_t lastSeen = 0;
    bool shrank = false;

    WebRequest r(Url("/f?n=" + std::to_string(n)), Opts());
    r.SetHeadSink([&](long status, int64_t len) {
         headStatus = status;
         headLength = len;
         return true;
     })
        .SetBodySink([&](std::string_view chunk) {
            if (std::this_thread::get_id() == mainId) sinkOnMain++;
            chunks++;
            got.append(chunk);
            return true;
        })
        .OnProgress([&](WebRequest& req) {
            if (std::this_thread::get_id() != mainId) offMainCallbacks++;
            progressCalls++;
            // Two reports may show the same count; only a smaller one than before is wrong.
            if (req.DownloadedBytes() < lastSeen) shrank = true;
            lastSeen = req.DownloadedBytes();
        });
    RunToEnd(r);
    EXPECT_EQ(r.GetResult(), WebResult::Success) << r.Error();
    EXPECT_EQ(headStatus, 200);
    EXPECT_EQ(headLength, static_cast<int64_t>(n));
    EXPECT_EQ(got, Pattern(n));
    EXPECT_GT(chunks.load(), 1);
    EXPECT_EQ(sinkOnMain.load(), 0);
    // How many reports a download gives is not fixed, so one is all that is asked for.
    EXPECT_GE(progressCalls, 1);
    EXPECT_EQ(offMainCallbacks, 0);
    EXPECT_FALSE(shrank);
    EXPECT_EQ(r.Text(), "");  // went to the sink instead
    // The count covers bytes handed to the sink too, even though Text stays empty.
    EXPECT_EQ(r.DownloadedBytes(), n);
    EXPECT_EQ(r.DownloadProgress(), 1.0f);
}

TEST_F(WebRequestTest, SinksThatRefuseEndTheTransfer) {
    struct SinkCase {
        std::string path;
        bool headAccepts, bodyAccepts;
        WebResult result;
        bool bodySeen;
    };
    // A refused head keeps the body sink from being called at all. An HTTP error outranks the
    // refusal: 404 stays ProtocolError, whereas the same refusal of a 200 gives
    // DataProcessingError. In the last row nobody refuses, and the sink does receive the error
    // page.
    const std::vector<SinkCase> cases = {
        {"/status/404", false, true, WebResult::ProtocolError, false},  // e.g. a downloader refusing error pages
        {"/ok", false, true, WebResult::DataProcessingError, false},
        {"/f?n=500000", true, false, WebResult::DataProcessingError, true},
        {"/status/404", true, true, WebResult::ProtocolError, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::atomic<bool> seen{false};
        WebRequest r(Url(c.path), Opts());
        r.SetHeadSink([&](long, int64_t) { return c.headAccepts; }).SetBodySink([&](std::string_view) {
            seen = true;
            return c.bodyAccepts;
        });
        RunToEnd(r);
        EXPECT_EQ(ToString(r.GetResult()), std::string(ToString(c.result))) << r.Error();
        EXPECT_EQ(seen.load(), c.bodySeen);
    }
}

TEST_F(WebRequestTest, StallIsDetectedFromTheClockAndDataResetsIt) {
    WebRequest::Options o = Opts();
    o.stallTimeoutMs = 10000;
    // After a pause this path sends more data, which takes the count from 100 to 200 and must
    // restart the stall measurement.
    WebRequest r(Url("/stall?gap=100"), o);
    bool completed = false;
    r.OnComplete([&](WebRequest&) { completed = true; });
    r.Send();
    ASSERT_TRUE(queue_.PumpUntil([&] { return r.DownloadedBytes() >= 100; }));
    clock_->Advance(std::chrono::milliseconds(6000));  // silent for 6 s: not yet a stall
    // Also stops on completion, so a stall reported too early fails at the next check at once and
    // not after the pump's full wait.
    ASSERT_TRUE(queue_.PumpUntil([&] { return r.DownloadedBytes() >= 200 || completed; }));
    EXPECT_FALSE(completed) << r.Error();
    clock_->Advance(std::chrono::milliseconds(6000));  // 12 s since the start but only 6 s since the last data
    // Real time for the transfer thread to look at the moved clock and end the request if it
    // wrongly saw a stall.
    queue_.PumpFor(60ms);
    EXPECT_FALSE(completed) << r.Error();
    // 6000 + 4001 = 10001 ms of silence, just over the limit of 10000.
    clock_->Advance(std::chrono::milliseconds(4001));
    ASSERT_TRUE(queue_.PumpUntil([&] { return completed; }));
    EXPECT_EQ(r.GetResult(), WebResult::ConnectionError);
    EXPECT_NE(r.Error().find("stalled"), std::string::npos) << r.Error();
    // The head had arrived before the stall, so its status survives the failure.
    EXPECT_EQ(r.ResponseCode(), 200);
}

TEST_F(WebRequestTest, TimeoutsCoverSilentServersAndTheWholeRequest) {
    struct TimeCase {
        std::string path;
        int64_t stallMs, timeoutMs, advance;
        std::string errorPart;
    };
    // Each row sets one limit and leaves the other at 0, so the error text shows which of the two
    // ended the request.
    const std::vector<TimeCase> cases = {
        {"/nohead", 5000, 0, 5001, "stalled"},  // never answers at all
        {"/stall", 0, 3000, 3001, "timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        WebRequest::Options o = Opts();
        o.stallTimeoutMs = c.stallMs;
        o.timeoutMs = c.timeoutMs;
        WebRequest r(Url(c.path), o);
        bool completed = false;
        r.OnComplete([&](WebRequest&) { completed = true; });
        r.Send();
        // Lets the request get under way before the clock jumps; a start taken after the jump
        // would leave no time elapsed.
        queue_.PumpFor(50ms);
        EXPECT_FALSE(completed);
        clock_->Advance(std::chrono::milliseconds(c.advance));
        ASSERT_TRUE(queue_.PumpUntil([&] { return completed; }));
        EXPECT_EQ(r.GetResult(), WebResult::ConnectionError);
        EXPECT_NE(r.Error().find(c.errorPart), std::string::npos) << r.Error();
    }
}

// The blocking call has to obey the manual clock as well, though no queue is pumped for it.
TEST_F(WebRequestTest, GetSyncAlsoEndsOnAStall) {
    std::atomic<bool> done{false};
    WebResponse s;
    // GetSync blocks its caller, so it gets a thread of its own while this one moves the clock.
    std::thread tool([&] {
        WebRequest::Options o;
        o.stallTimeoutMs = 2000;
        s = WebRequest::GetSync(Url("/stall"), o);
        done = true;
    });
    // Real time for the thread to enter the transfer, so that the jump counts as silence. An early
    // return would show up in the next check.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done.load());
    clock_->Advance(std::chrono::milliseconds(2001));
    // After the join the plain response can be read without a lock.
    tool.join();
    EXPECT_EQ(s.result, WebResult::ConnectionError);
    EXPECT_NE(s.error.find("stalled"), std::string::npos) << s.error;
}

TEST_F(WebRequestTest, DisposeStopsSinksAndCallbacks) {
    std::atomic<bool> disposed{false}, sinkAfterDispose{false};
    bool completed = false;
    auto r = std::make_unique<WebRequest>(Url("/stall"), Opts());
    r->SetBodySink([&](std::string_view) {
         if (disposed) sinkAfterDispose = true;
         return true;
     }).OnComplete([&](WebRequest&) { completed = true; });
    r->Send();
    // Waits for data so that the disposal meets a running transfer and not one still connecting.
    ASSERT_TRUE(queue_.PumpUntil([&] { return r->DownloadedBytes() >= 100; }));
    r->Dispose();
    // Set only after Dispose has returned, so a sink call still running during it is not counted.
    // The rule tested is that none starts afterwards.
    disposed = true;
    EXPECT_EQ(r->GetResult(), WebResult::Aborted);
    queue_.PumpFor(50ms);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(sinkAfterDispose.load());
    // Callbacks posted earlier may still be in the queue; pumping once more checks that they cope
    // with the request being gone.
    r.reset();
    queue_.PumpFor(20ms);
}

TEST_F(WebRequestTest, ARequestMayBeDestroyedFromItsOwnCallbacks) {
    // Disposed from a progress report, and deleted from its completion.
    auto a = std::make_unique<WebRequest>(Url("/f?n=2000000"), Opts());
    auto b = std::make_unique<WebRequest>(Url("/ok"), Opts());
    int aProgress = 0, aComplete = 0;
    bool bDeleted = false;
    a->OnProgress([&](WebRequest& self) {
         aProgress++;
         // Disposing inside the callback must stop the later reports too, although a body of
         // 2000000 bytes could give many.
         self.Dispose();
     }).OnComplete([&](WebRequest&) { aComplete++; });
    b->OnComplete([&](WebRequest&) {
        // Destroys the request while its own completion is still running, so the code that calls
        // the callback must not touch the request afterwards.
        b.reset();
        bDeleted = true;
    });
    a->Send();
    b->Send();
    ASSERT_TRUE(queue_.PumpUntil([&] { return bDeleted && aProgress > 0; }));
    queue_.PumpFor(50ms);
    EXPECT_EQ(aProgress, 1);
    EXPECT_EQ(aComplete, 0);
    // Dispose ends the transfer but leaves the object, so its result can still be read.
    EXPECT_EQ(a->GetResult(), WebResult::Aborted);
}

TEST_F(WebRequestTest, ManyTransfersRunTogether) {
    std::vector<std::unique_ptr<WebRequest>> reqs;
    int done = 0;
    for (int i = 0; i < 8; ++i) {
        // Each body has its own length, 100000 to 100007 bytes, so a mix-up between transfers
        // would show.
        reqs.push_back(std::make_unique<WebRequest>(Url("/f?n=" + std::to_string(100000 + i)), Opts()));
        reqs.back()->OnComplete([&](WebRequest&) { done++; });
        reqs.back()->Send();
    }
    // A stalled one does not hold up the others.
    WebRequest stalled(Url("/stall"), Opts());
    stalled.Send();
    ASSERT_TRUE(queue_.PumpUntil([&] { return done == 8; }));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(reqs[i]->GetResult(), WebResult::Success) << reqs[i]->Error();
        EXPECT_EQ(reqs[i]->Text(), Pattern(100000 + i));
    }
    // Proves that the stalled request was still open while the eight finished; it is ended by its
    // destructor.
    EXPECT_FALSE(stalled.IsDone());
}

TEST_F(WebRequestTest, FileUrls) {
    ASSERT_TRUE(Files::CreateDirectories(dir_ + "/a b"));
    const std::string big = Pattern(300000);
    ASSERT_TRUE(Files::WriteAtomic(dir_ + "/a b/data.bin", big));
    ASSERT_TRUE(Files::WriteAtomic(dir_ + "/v.txt", "1.0.3"));
    struct FileCase {
        std::string url;
        WebResult result;
        std::string body;
    };
    // A space may stand as it is or as %20, a query is dropped before the file is opened, and
    // localhost counts as no host. A missing file, a directory and a foreign host all end as
    // ConnectionError.
    const std::vector<FileCase> cases = {
        {"file://" + dir_ + "/a b/data.bin", WebResult::Success, big},
        {"file://" + dir_ + "/a%20b/data.bin", WebResult::Success, big},
        {"file://localhost" + dir_ + "/v.txt?t=123", WebResult::Success, "1.0.3"},
        {"FILE://" + dir_ + "/v.txt", WebResult::Success, "1.0.3"},
        {"file://" + dir_ + "/missing.txt", WebResult::ConnectionError, ""},
        {"file://" + dir_, WebResult::ConnectionError, ""},
        {"file://otherhost/etc/hostname", WebResult::ConnectionError, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        WebRequest r(c.url, Opts());
        RunToEnd(r);
        EXPECT_EQ(ToString(r.GetResult()), std::string(ToString(c.result))) << r.Error();
        EXPECT_EQ(r.Text(), c.body);
        // The wording of these errors is left open; there only has to be one.
        if (c.result != WebResult::Success) {
            EXPECT_FALSE(r.Error().empty());
        }
        auto s = WebRequest::GetSync(c.url);
        EXPECT_EQ(ToString(s.result), std::string(ToString(c.result))) << s.error;
        EXPECT_EQ(s.body, c.body);
    }
}

TEST_F(WebRequestTest, JarUrlsReadEntriesOfTheZipPackage) {
    const std::string pkg = dir_ + "/base.apk";
    // Half pattern and half one repeated letter, 400000 bytes in all, so the entry holds data that
    // compresses very differently.
    const std::string big = Pattern(200000) + std::string(200000, 'z');
    {
        int err = 0;
        zip_t* z = zip_open(pkg.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr);
        static const std::string files = "/lua/Main.lua|0123456789abcdef0123456789abcdef\n";
        // libzip does not copy the buffer, and the final 0 tells it not to free it. Both strings
        // must therefore live until zip_close has written them.
        zip_source_t* s1 = zip_source_buffer(z, files.data(), files.size(), 0);
        zip_source_t* s2 = zip_source_buffer(z, big.data(), big.size(), 0);
        ASSERT_GE(zip_file_add(z, "assets/lua/files.txt", s1, 0), 0);
        ASSERT_GE(zip_file_add(z, "assets/AssetBundles/big bundle", s2, 0), 0);
        // The package is written to disk only here, so this has to come before the first request
        // for it.
        ASSERT_EQ(zip_close(z), 0);
    }
    struct JarCase {
        std::string url;
        WebResult result;
        std::string body;
    };
    // "!/" parts the package path from the entry name. The failing rows lack, in turn, the entry,
    // any entry name, the separator and the package itself.
    const std::vector<JarCase> cases = {
        {"jar:file://" + pkg + "!/assets/lua/files.txt", WebResult::Success,
         "/lua/Main.lua|0123456789abcdef0123456789abcdef\n"},
        {"jar:file://" + pkg + "!/assets/AssetBundles/big%20bundle", WebResult::Success, big},
        {"jar:file://" + pkg + "!/assets/missing.txt", WebResult::ConnectionError, ""},
        {"jar:file://" + pkg + "!/", WebResult::ConnectionError, ""},
        {"jar:file://" + pkg + "/assets/lua/files.txt", WebResult::ConnectionError, ""},
        {"jar:file://" + dir_ + "/nope.apk!/assets/lua/files.txt", WebResult::ConnectionError, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        WebRequest r(c.url, Opts());
        RunToEnd(r);
        EXPECT_EQ(ToString(r.GetResult()), std::string(ToString(c.result))) << r.Error();
        EXPECT_EQ(r.Text(), c.body);
        auto s = WebRequest::GetSync(c.url);
        EXPECT_EQ(ToString(s.result), std::string(ToString(c.result))) << s.error;
        EXPECT_EQ(s.body, c.body);
    }
}

TEST_F(WebRequestTest, ResultsGoThroughTheMainThreadQueueByDefault) {
    // The queue is global, so callbacks left by earlier tests are dropped first.
    MainThreadQueue::Clear();
    // No options are given, so the results go to MainThreadQueue and not to the fixture's queue_.
    WebRequest r(Url("/ok"));
    bool completed = false;
    r.OnComplete([&](WebRequest&) { completed = true; });
    r.Send();
    EXPECT_FALSE(completed);  // never inside Send
    // Uses steady_clock directly, because the engine's clock is the manual one here and would
    // never reach a deadline.
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!completed && std::chrono::steady_clock::now() < end) {
        // Sleeps only when nothing was waiting, which keeps the loop from spinning.
        if (MainThreadQueue::Drain() == 0) std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(completed);
    EXPECT_EQ(r.Text(), "hello world");
}

// HTTPS against servers whose certificates come from a CA made for this run.
class WebRequestTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/mv-tls-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // An ASSERT inside the lambda leaves just the lambda, so a failed openssl call is recorded
        // while the setup goes on. args[1] is the openssl subcommand.
        auto req = [](std::vector<std::string> args) {
            auto r = test::RunProcess(args);
            ASSERT_EQ(r.exitCode, 0) << args[1] << ": " << r.err;
        };
        const std::string d = dir_ + "/";
        // A self-signed root that may sign other certificates. -nodes leaves the key without a
        // passphrase, so openssl never stops to ask for one.
        req({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2", "-subj", "/CN=Mistvale Test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
        // Both certificates come from the same CA and differ only in their names, so the second
        // can fail on the host name alone.
        for (auto [name, san] : {std::pair{"good", "IP:127.0.0.1,DNS:localhost"}, std::pair{"wronghost", "DNS:other.example"}}) {
            std::string n = d + name;
            // Signing a request does not carry its extensions over by default, so the names are
            // handed over in a file of their own.
            ASSERT_TRUE(Files::WriteAtomic(n + ".ext", "subjectAltName=" + std::string(san) +
                                                        "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"));
            req({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 n + ".key", "-out", n + ".csr", "-subj", "/CN=" + std::string(name)});
            req({"openssl", "x509", "-req", "-in", n + ".csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
                 "-CAcreateserial", "-out", n + ".pem", "-days", "2", "-extfile", n + ".ext"});
        }
        good_ = new HttpFaultServer(HttpFaultServer::Options{".", d + "good.pem", d + "good.key"});
        wrongHost_ = new HttpFaultServer(HttpFaultServer::Options{".", d + "wronghost.pem", d + "wronghost.key"});
    }
    static void TearDownTestSuite() {
        delete good_;
        delete wrongHost_;
        Files::RemoveAll(dir_);
    }
    void SetUp() override {
        // An ASSERT that fails in the suite setup returns before the servers are made, so the
        // pointers may still be null here.
        ASSERT_TRUE(good_ && good_->ok() && wrongHost_ && wrongHost_->ok());
        // A new sink for each test, so one test's messages cannot satisfy another's check.
        log_ = std::make_shared<MemorySink>();
        Log::AddSink(log_);
    }
    void TearDown() override { Log::RemoveSink(log_); }

    // Fetches the URL both ways with the same CA file, compares the two results and returns the
    // asynchronous response.
    WebResponse Get(const std::string& url, const std::string& ca) {
        WebRequest::Options o;
        o.post = queue_.Post();
        o.extraCAFile = ca;
        WebRequest r(url, o);
        bool completed = false;
        r.OnComplete([&](WebRequest&) { completed = true; });
        r.Send();
        // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
        EXPECT_TRUE(queue_.PumpUntil([&] { return completed; }));
        // The blocking path must agree.
        WebRequest::Options so;
        so.extraCAFile = ca;
        auto s = WebRequest::GetSync(url, so);
        EXPECT_EQ(s.result, r.GetResult()) << s.error;
        return WebResponse{r.GetResult(), r.ResponseCode(), r.Text(), r.Error()};
    }

    static std::string dir_;
    static HttpFaultServer* good_;
    static HttpFaultServer* wrongHost_;
    MainThreadPump queue_;
    std::shared_ptr<MemorySink> log_;
};
std::string WebRequestTlsTest::dir_;
HttpFaultServer* WebRequestTlsTest::good_ = nullptr;
HttpFaultServer* WebRequestTlsTest::wrongHost_ = nullptr;

TEST_F(WebRequestTlsTest, UnknownCaIsRefusedAndTheExtraCaFileIsTrusted) {
    const std::string url = good_->Url("/ok", "https");
    // Refused, then accepted with the CA, then refused again: an accepted connection
    // must not be reused by a request that does not trust that CA.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto refused = Get(url, "");
        EXPECT_EQ(refused.result, WebResult::ConnectionError);
        EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;
        auto accepted = Get(url, dir_ + "/ca.pem");
        EXPECT_EQ(accepted.result, WebResult::Success) << accepted.error;
        EXPECT_EQ(accepted.body, "hello world");
    }
    // An upper-case scheme must reach the same TLS setup, extra CA included.
    auto upper = Get(good_->Url("/ok", "HTTPS"), dir_ + "/ca.pem");
    EXPECT_EQ(upper.result, WebResult::Success) << upper.error;
}

TEST_F(WebRequestTlsTest, HostNameIsCheckedEvenWithTheCaTrusted) {
    // The CA is trusted and has signed this certificate, but the certificate names only
    // other.example, so the name check has to refuse it.
    auto r = Get(wrongHost_->Url("/ok", "https"), dir_ + "/ca.pem");
    EXPECT_EQ(r.result, WebResult::ConnectionError);
    EXPECT_FALSE(r.error.empty());
}

TEST_F(WebRequestTlsTest, UnreadableExtraCaFileIsLoggedAndTrustsNothingExtra) {
    // The server's certificate is the good one, so the refusal can come only from the CA that
    // could not be loaded.
    auto r = Get(good_->Url("/ok", "https"), dir_ + "/no-such-ca.pem");
    EXPECT_EQ(r.result, WebResult::ConnectionError);
    // The request's own error speaks of the failed connection; the log is where the unreadable
    // file is reported.
    EXPECT_TRUE(log_->Contains("extra CA file"));
}

}  // namespace
}  // namespace mv
