#pragma once
// An HTTP GET for the shell itself (the update server's files): reports
// (is_error, text) to a callback on the main thread, in a later frame. A failed try
// is sent again at once while resends are left.
//
// The exchange is a frame-stepped task run by a task runner (the net manager's
// HTTPProgress); Start() hands it over and returns the request, which callers may
// poll with IsDone().
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Task.h"
#include "engine/io/WebRequest.h"

namespace mv {

class HTTPLocalRequest : public std::enable_shared_from_this<HTTPLocalRequest> {
public:
    using ResponseDelegate = std::function<void(bool is_error, const std::string& text)>;
    using TaskRunner = std::function<void(Task)>;

    // Stores the values and starts the send on `runner`.
    static std::shared_ptr<HTTPLocalRequest> Start(std::string url, std::string content, bool post,
                                                   int reconnect_times, ResponseDelegate callback,
                                                   TaskRunner runner, WebRequest::Options options = {});

    // One resend fewer left, and the send starts again.
    void Resend();
    // The callback ran, or the request ended without one (POST, unusable URL).
    bool IsDone() const { return done_; }

    ResponseDelegate Callback;
    int ReconnectTimes = 0;
    std::string url;
    std::string content;
    bool post = false;

    // Use Start().
    HTTPLocalRequest(std::string url, std::string content, bool post, int reconnect_times, ResponseDelegate callback,
                     TaskRunner runner, WebRequest::Options options);

private:
    void Send();
    static Task Exchange(std::shared_ptr<HTTPLocalRequest> self);

    TaskRunner runner_;
    WebRequest::Options options_;
    bool done_ = false;
};

}  // namespace mv
