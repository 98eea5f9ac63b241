/*
 * Wraps an engine web request and repeats it on failure. The constructor sends it; Fetch waits for
 * it to finish and lets Round settle the result or start a fresh request. With ten retries, a dead
 * URL is tried eleven times before ERROR.
 */
#include "launcher/WWWRequest.h"

#include "launcher/HTTPSettings.h"

namespace mv {

namespace {
// The desktop's folders (its streaming folder) are plain paths; Android's are
// jar:file URLs already.
std::string AsUrl(const std::string& url) {
    bool path = url.rfind('/', 0) == 0 && url.find("://") == std::string::npos;
    return path ? "file://" + url : url;
}
}  // namespace

WWWRequest::WWWRequest(std::string url, WebRequest::Options options)
    : URL(AsUrl(url)), options_(HTTPSettings::Complete(std::move(options))) {
    Start();
}

void WWWRequest::Start() {
    request_ = std::make_unique<WebRequest>(URL, options_);
    request_->Send();
}

void WWWRequest::Dispose() {
    if (request_) request_->Dispose();
    request_.reset();
}

Task WWWRequest::Fetch() {
    while (request_ && !request_->IsDone()) co_await NextFrame();
    Round();
}

void WWWRequest::Round() {
    // A settled result stays as it is, even if Fetch is called after Dispose.
    if (IsFinished()) return;
    if (!request_) {
        WWWState = State::ERROR;
        Content = "Request disposed";
        return;
    }
    if (request_->GetResult() == WebResult::Success) {
        Content = request_->Text();
        WWWState = State::OK;
        return;
    }
    if (TrailTime > 0) {
        --TrailTime;
        Start();
        return;
    }
    Content = request_->Error();
    WWWState = State::ERROR;
}

}  // namespace mv
