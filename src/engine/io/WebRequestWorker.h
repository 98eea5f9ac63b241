#pragma once
// The one background thread that runs every WebRequest: libcurl's multi interface for
// http(s), chunked reads for file and jar URLs, and the stall and time-out checks.
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/io/WebRequest.h"

namespace mv {

struct WebTransfer;

class WebRequestWorker {
public:
    // The worker every request uses, started on first use and kept for the run.
    static std::shared_ptr<WebRequestWorker> Shared();

    WebRequestWorker();
    ~WebRequestWorker();
    WebRequestWorker(const WebRequestWorker&) = delete;
    WebRequestWorker& operator=(const WebRequestWorker&) = delete;

    // Any thread.
    void Submit(std::shared_ptr<WebTransfer> transfer);
    void Wake();

    // Runs one transfer to its end on the calling thread (GetSync).
    static WebRequest::Response RunBlocking(WebTransfer& t);

    // An "http://" or "https://" URL libcurl can parse.
    static bool IsHttpUrl(std::string_view url);

    // Milliseconds of the engine clock, which stalls and time-outs are measured on.
    static int64_t NowMs();

private:
    void Run();
    void Start(const std::shared_ptr<WebTransfer>& t);
    void Finish(const std::shared_ptr<WebTransfer>& t, WebRequest::Response response);
    void Drop(const std::shared_ptr<WebTransfer>& t);
    bool StepLocal(const std::shared_ptr<WebTransfer>& t);  // false when it ended
    void CheckDeadlines(int64_t now);

    CURLM* multi_ = nullptr;
    std::mutex mu_;
    std::vector<std::shared_ptr<WebTransfer>> incoming_;  // under mu_
    bool stop_ = false;                                     // under mu_
    std::vector<std::shared_ptr<WebTransfer>> active_;    // worker thread only
    std::thread thread_;
};

}  // namespace mv
