/*
 * Checks how a request builds its URL, encodes it and hands the reply to the scripts' callback.
 * That callback takes one text and no error flag, so failures arrive as an error text in the same
 * place as a body. The fixture's Get keeps the last text and the number of calls, and tests run
 * frames until the request is done.
 */
#include <optional>

#include "HttpFixture.h"
#include "launcher/HTTPRequest.h"

namespace mv::test {
namespace {

class HTTPRequestTest : public HttpFixture {
protected:
    // The port is fixed at 9600 and does not enter the URL: `ip` already carries the port that is
    // really used, as with server_->Host().
    std::shared_ptr<HTTPRequest> Get(const std::string& ip, const std::string& url, const std::string& content,
                                     int reconnect_times, bool ptr = false, bool post = false) {
        return HTTPRequest::Start(
            ip, 9600, url, content, post, reconnect_times,
            [this](const std::string& t) {
                ++calls_;
                text_ = t;
            },
            ptr, Runner());
    }
    std::optional<std::string> text_;
    int calls_ = 0;
};

TEST_F(HTTPRequestTest, FullUrlFollowsPtr) {
    // `ptr` switches the scheme to https. The question mark is added even when there is no
    // content.
    struct Case {
        const char* content;
        bool ptr;
        const char* expected;
    } cases[] = {
        {"uid=7&k=v", false, "http://game.example:9600/api/login?uid=7&k=v"},
        {"", false, "http://game.example:9600/api/login?"},
        {"uid=7", true, "https://game.example:9600/api/login?uid=7"},
    };
    for (const auto& c : cases) {
        // The runner is left out: only the URL matters here.
        HTTPRequest r("game.example:9600", 9600, "api/login", c.content, false, 0, nullptr, c.ptr, nullptr, {});
        EXPECT_EQ(r.get_full_url, c.expected);
        EXPECT_EQ(r.port, 9600);
    }
}

TEST_F(HTTPRequestTest, BodyReachesCallbackInALaterFrame) {
    std::string rel = Serve("rank", "{\"top\":[1,2]}");
    auto r = Get(server_->Host(), "f/" + rel, "season=3", 10);
    // The URL is logged when the request starts, before any frame has run.
    EXPECT_TRUE(log_->Contains("full_url http://" + server_->Host() + "/f/" + rel + "?season=3"));
    EXPECT_FALSE(text_);
    ASSERT_TRUE(FramesUntil([&] { return r->IsDone(); }));
    EXPECT_EQ(text_.value_or(""), "{\"top\":[1,2]}");
    EXPECT_EQ(calls_, 1);
}

TEST_F(HTTPRequestTest, LastFailureReachesScriptsAsErrorText) {
    std::string rel = Serve("missing", "x");
    auto r = Get(server_->Host(), "status/404/" + rel, "", 2);
    ASSERT_TRUE(FramesUntil([&] { return r->IsDone(); }));
    EXPECT_EQ(server_->Hits(rel), 3);
    // Two resends make three failures, but only two are logged with this text: the last one goes
    // to the callback instead.
    EXPECT_EQ(log_->Count("WebException " + r->get_full_url), 2u);
    // Compared in full, including the unquoted status name, because this is exactly what the
    // callback gets in place of a body.
    EXPECT_EQ(text_.value_or(""), "{ \"Error\": \"HTTP/1.1 404 Not Found\", \"Code\" :NotFound}");
    EXPECT_FALSE(r->Callback);  // the scripts' function is released
}

TEST_F(HTTPRequestTest, ZeroResendsAndNoResponse) {
    std::string rel = Serve("boom", "x");
    auto failing = Get(server_->Host(), "status/500/" + rel, "a=1", 0);
    ASSERT_TRUE(FramesUntil([&] { return failing->IsDone(); }));
    EXPECT_EQ(server_->Hits(rel), 1);
    EXPECT_NE(text_.value_or("").find("\"Code\" :InternalServerError}"), std::string::npos) << *text_;

    // Without this the answer of the first request could be taken for that of the second.
    text_.reset();
    auto refused = Get("127.0.0.1:1", "x", "", 0);
    ASSERT_TRUE(FramesUntil([&] { return refused->IsDone(); }));
    EXPECT_NE(text_.value_or("").find("\"Code\" :NoResponse}"), std::string::npos) << text_.value_or("");
}

// Blanks, control characters and non-ASCII text are percent-encoded and sent;
// reserved characters and the scripts' own encoding pass through.
TEST_F(HTTPRequestTest, TextThatCannotStandInAUrlIsEncodedAndSent) {
    auto r = Get(server_->Host(), "echo/a b/雾", "name=雾谷&note=x y\t|%41", 0);
    // 雾 is E9 9B BE in UTF-8 and becomes %E9%9B%BE, the tab becomes %09, and the existing %41
    // stays as it is instead of turning into %2541.
    EXPECT_EQ(r->get_full_url,
              "http://" + server_->Host() + "/echo/a%20b/%E9%9B%BE?name=%E9%9B%BE%E8%B0%B7&note=x%20y%09%7C%41");
    ASSERT_TRUE(FramesUntil([&] { return r->IsDone(); }));
    // The server sends back the request target it received, so this checks what was really sent.
    EXPECT_EQ(text_.value_or(""), "/echo/a%20b/%E9%9B%BE?name=%E9%9B%BE%E8%B0%B7&note=x%20y%09%7C%41");
    EXPECT_EQ(HTTPRequest::EncodeUnsafe("a-z_0~9/?&=:@!$'()*+,;%"), "a-z_0~9/?&=:@!$'()*+,;%");
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    EXPECT_EQ(HTTPRequest::EncodeUnsafe(std::string("\0\x7f\"<>\\^`{}", 10)), "%00%7F%22%3C%3E%5C%5E%60%7B%7D");
}

// A URL that still cannot be used is answered with an error, in a later frame.
TEST_F(HTTPRequestTest, AnUnusableUrlAnswersWithAnError) {
    auto r = Get("bad host", "x", "", 10);
    EXPECT_FALSE(text_);
    ASSERT_TRUE(FramesUntil([&] { return r->IsDone(); }));
    // Ten resends were allowed, yet the answer comes once: the blank in the host is not encoded,
    // and trying again could not help.
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(text_.value_or(""), "{ \"Error\": \"unusable URL http://bad host/x?\", \"Code\" :NoResponse}");
    EXPECT_FALSE(r->Callback);
    // Some more frames, to show that no late second answer follows.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(calls_, 1);
}

TEST_F(HTTPRequestTest, PostIsLoggedNeverSent) {
    std::string rel = Serve("post", "x");
    auto r = Get(server_->Host(), "f/" + rel, "a=1", 10, false, true);
    EXPECT_TRUE(log_->Contains("http://" + server_->Host() + "/f/" + rel));
    for (int i = 0; i < 5; ++i) Frame();
    // A post ends as done without calling back, so a caller cannot rely on the callback to learn
    // that it is over.
    EXPECT_TRUE(r->IsDone());
    EXPECT_EQ(calls_, 0);
    EXPECT_EQ(server_->Hits(rel), 0);
}

TEST(HTTPRequestStatusTest, StandardNames) {
    EXPECT_EQ(HTTPRequest::StatusName(404), "NotFound");
    EXPECT_EQ(HTTPRequest::StatusName(500), "InternalServerError");
    EXPECT_EQ(HTTPRequest::StatusName(503), "ServiceUnavailable");
    EXPECT_EQ(HTTPRequest::StatusName(200), "OK");
    EXPECT_EQ(HTTPRequest::StatusName(0), "NoResponse");
    // A code without a name gives its number as text, while 0 stands for no response at all.
    EXPECT_EQ(HTTPRequest::StatusName(599), "599");
}

}  // namespace
}  // namespace mv::test
