/*
 * Builds a full URL from host, path and query, fetches it with GET in a frame-stepped task, and
 * answers the callback once with the body or an error text. Start creates the shared request, Send
 * passes an Exchange task to the runner, and a failed Exchange uses Resend to start another while
 * tries are left. The request keeps its callback across the tries and lets go of it with the
 * answer. Tasks advance frame by frame on the runner, so callers must not expect the answer before
 * Start returns.
 */
#include "launcher/HTTPRequest.h"

#include <cstring>
#include <utility>

#include "engine/core/Component.h"
#include "engine/core/Log.h"
#include "engine/io/WebRequestWorker.h"
#include "launcher/HTTPSettings.h"

namespace mv {

HTTPRequest::HTTPRequest(std::string IP_, int port_, std::string url_, std::string content_, bool post_,
                         int reconnect_times, ResponseCallback callback, bool ptr, TaskRunner runner,
                         WebRequest::Options options)
    : Callback(std::move(callback)),
      ReconnectTimes(reconnect_times),
      IP(std::move(IP_)),
      port(port_),
      url(std::move(url_)),
      content(std::move(content_)),
      post(post_),
      runner_(std::move(runner)),
      options_(HTTPSettings::Complete(std::move(options))) {
    get_full_url = (ptr ? "https://" : "http://") + IP + "/" + EncodeUnsafe(url) + "?" + EncodeUnsafe(content);
}

// Escapes control characters, spaces, bytes outside ASCII and the listed punctuation, and passes
// the rest. Since "%" passes, text that is already escaped stays as it is: "%20" does not become
// "%2520". "&", "=" and "#" pass as well, so a caller who means one of them as plain data inside a
// value must escape it first.
std::string HTTPRequest::EncodeUnsafe(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Plain char may be signed; without the cast a byte from 0x80 up could turn negative and
        // index kHex out of bounds.
        auto c = static_cast<unsigned char>(ch);
        if (c > 0x20 && c < 0x7F && !std::strchr("\"<>\\^`{|}", ch)) {
            out += ch;
        } else {
            out += '%';
            // High half first, then low: a space, 0x20, becomes "%20", and the UTF-8 bytes C3 A9
            // become "%C3%A9".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::shared_ptr<HTTPRequest> HTTPRequest::Start(std::string IP, int port, std::string url, std::string content,
                                                bool post, int reconnect_times, ResponseCallback callback, bool ptr,
                                                TaskRunner runner, WebRequest::Options options) {
    auto r = std::make_shared<HTTPRequest>(std::move(IP), port, std::move(url), std::move(content), post,
                                           reconnect_times, std::move(callback), ptr, std::move(runner),
                                           std::move(options));
    if (r->post) {
        // Only GET is performed: a POST is logged and never sent or answered.
        LogInfo("http://" + r->IP + "/" + r->url);
        r->done_ = true;
        return r;
    }
    LogInfo("full_url " + r->get_full_url);
    r->Send();
    return r;
}

// The runner holds a handle to the component, not a pointer, so it may outlive it. Once the
// component is gone a task handed over is dropped unstarted, and the callback is not called.
HTTPRequest::TaskRunner HTTPRequest::RunOn(Component* owner) {
    return [owner = Handle<Component>(owner)](Task task) {
        if (Component* c = owner.Get()) c->StartTask(std::move(task));
    };
}

// The count drops before the send, so the next Exchange already sees what is left. Starting from
// 1, the first failure lowers it to 0 and the second is reported.
void HTTPRequest::Resend() {
    --ReconnectTimes;
    Send();
}

void HTTPRequest::Send() {
    // Nothing could step the task without a runner, so the request ends here with a log line and
    // no callback.
    if (!runner_) {
        LogError("HTTPRequest: no task runner for " + get_full_url);
        done_ = true;
        return;
    }
    runner_(Exchange(shared_from_this()));
}

// Static, with the shared pointer taken by value: the coroutine frame then owns a reference, and
// the request lives through every suspension even if no one else holds it.
Task HTTPRequest::Exchange(std::shared_ptr<HTTPRequest> self) {
    if (!WebRequestWorker::IsHttpUrl(self->get_full_url)) {
        // No try would ever go better: no resend, but the scripts hear of it (in a
        // later frame, like every other answer) instead of waiting for ever.
        std::string error = "unusable URL " + self->get_full_url;
        LogError("HTTPRequest: " + error);
        co_await NextFrame();
        // Set before the callback, so the request already counts as finished while the callback
        // runs.
        self->done_ = true;
        // Emptying the member before the call means the function cannot be called again from here,
        // and it is released when this local goes.
        auto callback = std::exchange(self->Callback, nullptr);
        if (callback) callback(ErrorText(error, 0));
        co_return;
    }
    // Each try gets its own WebRequest, which stays in the coroutine frame across the waits below.
    WebRequest request(self->get_full_url, self->options_);
    request.Send();
    while (!request.IsDone()) co_await NextFrame();
    if (request.GetResult() == WebResult::Success) {
        self->done_ = true;
        if (self->Callback) self->Callback(request.Text());
        self->Callback = nullptr;
        co_return;
    }
    if (self->ReconnectTimes > 0) {
        LogInfo("WebException " + self->get_full_url + " " + request.Error());
        // Hands a new Exchange to the runner and ends this one. done_ stays false and Callback
        // stays set, because the next try still has to answer.
        self->Resend();
        co_return;
    }
    self->done_ = true;
    // Released after the call: the scripts' function is not kept past its answer.
    auto callback = std::exchange(self->Callback, nullptr);
    if (callback) callback(ErrorText(request.Error(), request.ResponseCode()));
}

// For the error "timeout" and status 0 the text is { "Error": "timeout", "Code" :NoResponse}. The
// message is inserted as it is, and the status name stands without quotes.
std::string HTTPRequest::ErrorText(const std::string& error, long status) {
    return "{ \"Error\": \"" + error + "\", \"Code\" :" + StatusName(status) + "}";
}

std::string HTTPRequest::StatusName(long status) {
    switch (status) {
        // Not an HTTP status: Exchange passes 0 itself for an unusable URL, where nothing was
        // sent.
        case 0: return "NoResponse";
        case 100: return "Continue";
        case 101: return "SwitchingProtocols";
        case 102: return "Processing";
        case 103: return "EarlyHints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "NonAuthoritativeInformation";
        case 204: return "NoContent";
        case 205: return "ResetContent";
        case 206: return "PartialContent";
        case 207: return "MultiStatus";
        case 208: return "AlreadyReported";
        case 226: return "IMUsed";
        case 300: return "MultipleChoices";
        case 301: return "MovedPermanently";
        case 302: return "Found";
        case 303: return "SeeOther";
        case 304: return "NotModified";
        case 305: return "UseProxy";
        case 306: return "Unused";
        case 307: return "TemporaryRedirect";
        case 308: return "PermanentRedirect";
        case 400: return "BadRequest";
        case 401: return "Unauthorized";
        case 402: return "PaymentRequired";
        case 403: return "Forbidden";
        case 404: return "NotFound";
        case 405: return "MethodNotAllowed";
        case 406: return "NotAcceptable";
        case 407: return "ProxyAuthenticationRequired";
        case 408: return "RequestTimeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "LengthRequired";
        case 412: return "PreconditionFailed";
        case 413: return "RequestEntityTooLarge";
        case 414: return "RequestUriTooLong";
        case 415: return "UnsupportedMediaType";
        case 416: return "RequestedRangeNotSatisfiable";
        case 417: return "ExpectationFailed";
        case 421: return "MisdirectedRequest";
        case 422: return "UnprocessableEntity";
        case 423: return "Locked";
        case 424: return "FailedDependency";
        case 426: return "UpgradeRequired";
        case 428: return "PreconditionRequired";
        case 429: return "TooManyRequests";
        case 431: return "RequestHeaderFieldsTooLarge";
        case 451: return "UnavailableForLegalReasons";
        case 500: return "InternalServerError";
        case 501: return "NotImplemented";
        case 502: return "BadGateway";
        case 503: return "ServiceUnavailable";
        case 504: return "GatewayTimeout";
        case 505: return "HttpVersionNotSupported";
        case 506: return "VariantAlsoNegotiates";
        case 507: return "InsufficientStorage";
        case 508: return "LoopDetected";
        case 510: return "NotExtended";
        case 511: return "NetworkAuthenticationRequired";
        // A status without a name here is given as its digits, so 418 becomes "418".
        default: return std::to_string(status);
    }
}

}  // namespace mv
