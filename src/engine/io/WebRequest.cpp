/*
 * Runs one web request as seen from the main thread. Send packs the URL, options and sinks into a
 * shared WebTransfer and submits it to the worker; the outcome comes back through the poster into
 * Deliver, which stores it and calls the completion callback. While the transfer runs, the getters
 * read its atomic fields. Dispose cuts the link from both sides: alive_ stops closures already
 * posted, and the transfer's cancelled and sinksClosed flags stop the background work.
 */
#include "engine/io/WebRequest.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "engine/core/MainThreadQueue.h"
#include "engine/io/WebRequestGroup.h"
#include "engine/io/WebRequestWorker.h"
#include "engine/io/WebTransfer.h"

namespace mv {

const char* ToString(WebResult result) {
    switch (result) {
        case WebRequest::Result::InProgress: return "InProgress";
        case WebRequest::Result::Success: return "Success";
        case WebRequest::Result::ConnectionError: return "ConnectionError";
        case WebRequest::Result::ProtocolError: return "ProtocolError";
        case WebRequest::Result::DataProcessingError: return "DataProcessingError";
        case WebRequest::Result::Aborted: return "Aborted";
    }
    return "?";
}

WebRequest::WebRequest(std::string url, Options options)
    : url_(std::move(url)), options_(std::move(options)), alive_(std::make_shared<int>(0)) {}

WebRequest::~WebRequest() { Dispose(); }

WebRequest& WebRequest::SetHeadSink(HeadSink sink) {
    headSink_ = std::move(sink);
    return *this;
}

WebRequest& WebRequest::SetBodySink(BodySink sink) {
    bodySink_ = std::move(sink);
    return *this;
}

WebRequest& WebRequest::SetEndSink(EndSink sink) {
    endSink_ = std::move(sink);
    return *this;
}

WebRequest& WebRequest::OnProgress(std::function<void(WebRequest&)> callback) {
    onProgress_ = std::move(callback);
    return *this;
}

WebRequest& WebRequest::OnComplete(std::function<void(WebRequest&)> callback) {
    onComplete_ = std::move(callback);
    return *this;
}

namespace {
std::atomic<uint64_t> g_sent{0};
}  // namespace

// Relaxed order is enough because the counter does not order access to other data.
uint64_t WebRequest::SentCount() { return g_sent.load(std::memory_order_relaxed); }

void WebRequest::Send() {
    if (sent_ || !alive_) return;  // once, and never after Dispose
    sent_ = true;
    g_sent.fetch_add(1, std::memory_order_relaxed);
    Poster post = options_.post ? options_.post : Poster(&MainThreadQueue::Post);
    auto t = std::make_shared<WebTransfer>();
    t->url = url_;
    t->options = options_;
    // The sinks move to the transfer, which the transfer thread uses, so this object no longer
    // holds them after Send.
    t->headSink = std::move(headSink_);
    t->bodySink = std::move(bodySink_);
    t->endSink = std::move(endSink_);
    t->post = std::move(post);
    std::weak_ptr<int> alive = alive_;
    // The raw pointer is used only after the alive check. Poster closures and Dispose both run on
    // the main thread, so the request cannot go away between the check and the call.
    t->deliver = [this, alive](Response&& r) {
        if (!alive.expired()) Deliver(std::move(r));
    };
    t->deliverProgress = [this, alive] {
        if (!alive.expired()) DeliverProgress();
    };
    transfer_ = t;
    worker_ = WebRequestWorker::Shared();
    worker_->Submit(std::move(t));
}

void WebRequest::Dispose() {
    alive_.reset();
    if (transfer_) {
        // Set before Leave: if the transfer ends in between, WebRequestGroup::Ended sees the flag
        // and frees the group place instead of keeping it for a retry.
        transfer_->cancelled.store(true);
        {
            // Waits for a sink that is running right now; none starts after this.
            std::lock_guard lock(transfer_->sinkMu);
            transfer_->sinksClosed = true;
        }
        // Without a group the worker is woken to notice the cancellation. With one, the pool is
        // woken only if Leave says there is work, such as a running transfer to drop or a place
        // for the next in line.
        if (!transfer_->options.group)
            worker_->Wake();
        else if (transfer_->options.group->Leave(*transfer_))
            WebRequestWorker::WakeGroupThreads();
    }
    // A finished request keeps its result, and one that was never sent stays InProgress.
    if (sent_ && result_ == Result::InProgress) {
        result_ = Result::Aborted;
        error_ = "Request aborted";
    }
}

void WebRequest::Deliver(Response&& r) {
    if (result_ != Result::InProgress) return;
    result_ = r.result;
    status_ = r.status;
    error_ = std::move(r.error);
    body_ = std::move(r.body);
    if (onComplete_) {
        // The callback may destroy this request; keep it alive for the call only.
        auto callback = onComplete_;
        // Last statement on purpose: members must not be touched after the callback, which may
        // have destroyed the object.
        callback(*this);
    }
}

void WebRequest::DeliverProgress() {
    if (result_ != Result::InProgress || !onProgress_) return;
    auto callback = onProgress_;
    callback(*this);
}

long WebRequest::ResponseCode() const {
    // Once done, the delivered status counts; after an abort before delivery that is still 0, even
    // if the transfer had received one.
    if (IsDone() || !transfer_) return status_;
    return transfer_->status.load();
}

bool WebRequest::HasBegun() const { return transfer_ && transfer_->begun.load(); }

uint64_t WebRequest::DownloadedBytes() const { return transfer_ ? transfer_->received.load() : 0; }

int64_t WebRequest::ContentLength() const { return transfer_ ? transfer_->contentLength.load() : -1; }

float WebRequest::DownloadProgress() const {
    if (result_ == Result::Success) return 1.0f;
    int64_t len = ContentLength();
    // Covers both the unknown length, -1, and a zero length, which would divide by zero. Otherwise
    // 512 of 2048 bytes gives 0.25.
    if (len <= 0) return 0.0f;
    return std::min(1.0f, static_cast<float>(static_cast<double>(DownloadedBytes()) / static_cast<double>(len)));
}

bool WebRequest::IsSupportedUrl(std::string_view url) {
    if (LocalReader::Handles(url)) {
        std::string path, error;
        std::optional<std::string> entry;
        // Only the form of the URL is checked here; the file is not opened, so a missing one shows
        // up as a failed transfer.
        return LocalReader::Parse(url, path, entry, error);
    }
    return WebRequestWorker::IsHttpUrl(url);
}

WebRequest::Response WebRequest::GetSync(const std::string& url, const Options& options) {
    WebTransfer t;
    t.url = url;
    t.options = options;
    return WebRequestWorker::RunBlocking(t);
}

}  // namespace mv
