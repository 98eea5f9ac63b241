#pragma once
// Web requests: GET over "http://" and "https://" (HTTP/1.1, libcurl), and reads of
// "file://" and "jar:file://PACKAGE!/entry" URLs (an entry of a ZIP package, as on
// Android), all with one interface.
//
// Transfers run on background threads (libcurl's multi interface), several at once: one
// thread for requests without a group, a small pool for those of request groups
// (WebRequestGroup.h: at most N of a group at once, the next begun as one ends).
// Results reach the main thread through a poster (MainThreadQueue::Post unless the
// options name another): progress and completion callbacks run there, in a later frame, never
// inside Send(). The head, body and end sinks are the exception: they run on the transfer
// thread, chunk by chunk, so big bodies can go straight to a file; they must not touch
// the engine or wait for the main thread.
//
// HTTPS always verifies the server certificate and host name against the system's
// trusted CAs; Options::extraCAFile names a PEM file whose CAs are trusted in addition.
// There is no way to switch verification off.
//
// Stall and time-out checks read the engine Clock, so tests can trigger them by
// advancing a ManualClock instead of waiting.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mv {

struct WebTransfer;
class WebRequestWorker;
class WebRequestGroup;

enum class WebResult {
    InProgress,
    Success,              // the body arrived whole and the status is below 400
    ConnectionError,      // no connection, TLS refused, broken body, stall, time-out, missing file
    ProtocolError,        // HTTP status 400 or above
    DataProcessingError,  // a sink refused the data
    Aborted,              // Dispose() before the end
};

// Hands a closure to the main thread.
using WebPoster = std::function<void(std::function<void()>)>;

struct WebRequestOptions {
    std::string extraCAFile;       // PEM CAs trusted in addition to the system's
    int64_t timeoutMs = 0;         // the whole request; 0 = none
    int64_t stallTimeoutMs = 0;    // longest time without any data; 0 = none
    int64_t connectTimeoutMs = 0;  // 0 = libcurl's default
    WebPoster post;                // empty = MainThreadQueue::Post
    // At most the group's limit of its requests transfer at once (WebRequestGroup.h);
    // a request sent with groupFirst joins the group's line at its front (a retry).
    std::shared_ptr<WebRequestGroup> group;
    bool groupFirst = false;
};

struct WebResponse {
    WebResult result = WebResult::InProgress;
    long status = 0;
    std::string body;
    std::string error;
    bool ok() const { return result == WebResult::Success; }
};

class WebRequest {
public:
    using Result = WebResult;
    using Poster = WebPoster;
    // Transfer thread: once, before the first body chunk (or at the end of an empty
    // body), with the status (0 for files) and the announced length (-1 unknown).
    // Returning false ends the transfer: a status of 400 or above still reports as a
    // ProtocolError, anything else as a DataProcessingError.
    using HeadSink = std::function<bool(long status, int64_t contentLength)>;
    // Transfer thread: each chunk of the body in order. Returning false ends the
    // transfer as a DataProcessingError.
    using BodySink = std::function<bool(std::string_view chunk)>;
    // Transfer thread: once when the body has arrived whole, before the completion is
    // posted. Returning false ends the transfer as a DataProcessingError.
    using EndSink = std::function<bool()>;

    using Options = WebRequestOptions;
    using Response = WebResponse;

    explicit WebRequest(std::string url, Options options = {});
    ~WebRequest();  // disposes
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Set these before Send().
    WebRequest& SetHeadSink(HeadSink sink);
    WebRequest& SetBodySink(BodySink sink);  // without one, the body is kept for Text()
    WebRequest& SetEndSink(EndSink sink);
    WebRequest& OnProgress(std::function<void(WebRequest&)> callback);
    WebRequest& OnComplete(std::function<void(WebRequest&)> callback);

    // Starts the transfer (once; not after Dispose). Main thread.
    void Send();
    // Stops the transfer. After it returns no sink runs and no callback follows.
    // Main thread; safe at any time, also from inside a callback.
    void Dispose();

    const std::string& Url() const { return url_; }
    bool IsDone() const { return result_ != Result::InProgress; }
    Result GetResult() const { return result_; }
    long ResponseCode() const;
    const std::string& Error() const { return error_; }
    const std::string& Text() const { return body_; }
    // The transfer has begun: sent, and out of its group's line when it has a group.
    bool HasBegun() const;
    // Live while the transfer runs.
    uint64_t DownloadedBytes() const;
    int64_t ContentLength() const;  // -1 while unknown
    float DownloadProgress() const;  // 0..1; 0 while the length is unknown, 1 when done

    // A URL this class can fetch: http(s) that parses, or a well-formed file or jar URL.
    // Lets callers tell a malformed URL from a failed transfer before sending.
    static bool IsSupportedUrl(std::string_view url);
    // How many requests were sent in this process (start-up checks count them).
    static uint64_t SentCount();

    // A blocking GET on the calling thread, for tools. Sinks and posters are not used.
    static Response GetSync(const std::string& url, const Options& options = {});

private:
    void Deliver(Response&& response);
    void DeliverProgress();

    std::string url_;
    Options options_;
    HeadSink headSink_;
    BodySink bodySink_;
    EndSink endSink_;
    std::function<void(WebRequest&)> onProgress_;
    std::function<void(WebRequest&)> onComplete_;
    std::shared_ptr<WebTransfer> transfer_;
    std::shared_ptr<WebRequestWorker> worker_;
    std::shared_ptr<int> alive_;  // closures posted to the main thread check it
    bool sent_ = false;
    Result result_ = Result::InProgress;
    long status_ = 0;
    std::string error_;
    std::string body_;
};

const char* ToString(WebResult result);

}  // namespace mv
