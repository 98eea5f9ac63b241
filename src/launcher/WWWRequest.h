#pragma once
// Reads a URL of any scheme the engine's web requests know (http, https, file,
// jar:file), or an absolute path (read as a file:// URL), and keeps the text. A failed read is tried again at once, up to ten
// more times; callers repeat Fetch() until WWWState is OK or ERROR.
#include <memory>
#include <string>

#include "engine/core/Task.h"
#include "engine/io/WebRequest.h"

namespace mv {

class WWWRequest {
public:
    // ACTING is never entered here; callers treat it like NOTINIT.
    enum class State : int { NOTINIT = 0, ACTING = 1, ERROR = 2, OK = 3 };

    // Starts the read at once.
    explicit WWWRequest(std::string url, WebRequest::Options options = {});
    ~WWWRequest() = default;
    WWWRequest(const WWWRequest&) = delete;
    WWWRequest& operator=(const WWWRequest&) = delete;

    // Frame-stepped: one round. Waits for the running read; then retries it, or
    // settles WWWState and Content.
    Task Fetch();
    bool IsFinished() const { return WWWState == State::OK || WWWState == State::ERROR; }
    // Releases the engine request.
    void Dispose();

    std::string URL;
    State WWWState = State::NOTINIT;
    int TrailTime = 10;  // retries left
    std::string Content;

private:
    void Start();
    void Round();

    WebRequest::Options options_;
    std::unique_ptr<WebRequest> request_;
};

}  // namespace mv
