#pragma once
// An HTTP GET for the scripts against the game server (NetManager.SendHTTPRequest):
// GET scheme + IP + "/" + url + "?" + content, the body handed to the callback on
// the main thread in a later frame. Failed tries are sent again at once while
// resends are left; the last failure reaches the callback as one error text:
//   { "Error": "<error>", "Code" :<status name>}
// where the status name is the HTTP status by its standard name (NotFound,
// InternalServerError, ...) and "NoResponse" when no response arrived at all
// (no connection, refused TLS, time-out). Characters that cannot stand in a URL are
// percent-encoded; a URL that still cannot be used is answered with that error text
// too (status NoResponse), in a later frame, without a resend.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Task.h"
#include "engine/io/WebRequest.h"

namespace mv {

class Component;

class HTTPRequest : public std::enable_shared_from_this<HTTPRequest> {
public:
    using ResponseCallback = std::function<void(const std::string& text)>;
    using TaskRunner = std::function<void(Task)>;

    // `ptr` picks the scheme (the settings' PTR flag: https when set); `port` is kept
    // but not part of the URL (IP carries it when it is not the default).
    static std::shared_ptr<HTTPRequest> Start(std::string IP, int port, std::string url, std::string content, bool post,
                                              int reconnect_times, ResponseCallback callback, bool ptr,
                                              TaskRunner runner, WebRequest::Options options = {});

    void Resend();
    bool IsDone() const { return done_; }

    // Runs the exchanges as tasks of `owner` (the net manager); they stop when it is
    // destroyed.
    static TaskRunner RunOn(Component* owner);

    // "NotFound" for 404; the number as text for codes without a name;
    // "NoResponse" for 0 (no response at all).
    static std::string StatusName(long status);
    static std::string ErrorText(const std::string& error, long status);
    // Percent-encodes what cannot stand in a URL as it is: blanks, control characters,
    // every byte outside ASCII (UTF-8 text byte by byte) and " < > \ ^ ` { | }.
    // Reserved characters and "%" stay, so the scripts' query syntax and their own
    // encoding pass through.
    static std::string EncodeUnsafe(std::string_view text);

    ResponseCallback Callback;
    int ReconnectTimes = 0;
    std::string IP;
    int port = 0;
    std::string url;
    std::string content;
    bool post = false;
    std::string get_full_url;

    // Use Start().
    HTTPRequest(std::string IP, int port, std::string url, std::string content, bool post, int reconnect_times,
                ResponseCallback callback, bool ptr, TaskRunner runner, WebRequest::Options options);

private:
    void Send();
    static Task Exchange(std::shared_ptr<HTTPRequest> self);

    TaskRunner runner_;
    WebRequest::Options options_;
    bool done_ = false;
};

}  // namespace mv
