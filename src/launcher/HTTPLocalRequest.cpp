/*
 * Performs a GET as a frame-stepped task and repeats it until it succeeds or the resends run out.
 * Start creates the shared object, Send hands an Exchange task to the runner, and a failed
 * Exchange goes through Resend to start the next one. done_ is set before the callback runs, so a
 * callback that polls the request finds it finished.
 */
#include "launcher/HTTPLocalRequest.h"

#include "engine/core/Log.h"
#include "engine/io/WebRequestWorker.h"
#include "launcher/HTTPSettings.h"

namespace mv {

HTTPLocalRequest::HTTPLocalRequest(std::string url_, std::string content_, bool post_, int reconnect_times,
                                   ResponseDelegate callback, TaskRunner runner, WebRequest::Options options)
    : Callback(std::move(callback)),
      ReconnectTimes(reconnect_times),
      url(std::move(url_)),
      content(std::move(content_)),
      post(post_),
      runner_(std::move(runner)),
      options_(HTTPSettings::Complete(std::move(options))) {}

std::shared_ptr<HTTPLocalRequest> HTTPLocalRequest::Start(std::string url, std::string content, bool post,
                                                          int reconnect_times, ResponseDelegate callback,
                                                          TaskRunner runner, WebRequest::Options options) {
    auto r = std::make_shared<HTTPLocalRequest>(std::move(url), std::move(content), post, reconnect_times,
                                                std::move(callback), std::move(runner), std::move(options));
    if (r->post) {
        // Only GET is performed.
        LogInfo(r->url);
        r->done_ = true;
    } else {
        r->Send();
    }
    return r;
}

void HTTPLocalRequest::Resend() {
    --ReconnectTimes;
    Send();
}

void HTTPLocalRequest::Send() {
    if (!runner_) {
        LogError("HTTPLocalRequest: no task runner for " + url);
        done_ = true;
        return;
    }
    // shared_from_this needs an object already owned by a shared_ptr, which Start provides. The
    // task's copy keeps the request alive if the caller drops its own.
    runner_(Exchange(shared_from_this()));
}

Task HTTPLocalRequest::Exchange(std::shared_ptr<HTTPLocalRequest> self) {
    if (!WebRequestWorker::IsHttpUrl(self->url)) {
        // Not a transfer failure: no callback, no resend.
        LogError("HTTPLocalRequest: unusable URL " + self->url);
        self->done_ = true;
        co_return;
    }
    WebRequest request(self->url, self->options_);
    request.Send();
    while (!request.IsDone()) co_await NextFrame();
    if (request.GetResult() == WebResult::Success) {
        self->done_ = true;
        if (self->Callback) self->Callback(false, request.Text());
        co_return;
    }
    // With ReconnectTimes at 2 there are up to three tries: the count goes to 1, then 0, and the
    // third failure reaches the callback.
    if (self->ReconnectTimes > 0) {
        self->Resend();
        co_return;
    }
    self->done_ = true;
    if (self->Callback) self->Callback(true, request.Error());
}

}  // namespace mv
