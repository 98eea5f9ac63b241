#pragma once
// The background threads that run the WebRequests: libcurl's multi interface for
// http(s), chunked reads for file and jar URLs, and the stall and time-out checks.
// Requests without a group run on one shared thread. Requests of groups run on a pool
// of kGroupThreads threads, each with its own connections, which take the groups'
// waiting requests as places free (at most a share of each group per thread, so a
// group's transfers spread over the pool and write their files side by side).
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

class WebRequestGroup;

class WebRequestWorker {
public:
    static constexpr size_t kGroupThreads = 4;

    // The worker of requests without a group, started on first use and kept for the run.
    static std::shared_ptr<WebRequestWorker> Shared();
    // Wakes the threads of the group pool (a group's line or places changed).
    static void WakeGroupThreads();

    explicit WebRequestWorker(bool servesGroups = false);
    ~WebRequestWorker();
    WebRequestWorker(const WebRequestWorker&) = delete;
    WebRequestWorker& operator=(const WebRequestWorker&) = delete;

    // Main thread (a grouped transfer joins its group's line at once, for the pool);
    // Wake: any thread.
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
    // Pool threads: begins what the groups' free places allow; true when something began.
    bool StartFromGroups();

    CURLM* multi_ = nullptr;
    std::mutex mu_;
    std::vector<std::shared_ptr<WebTransfer>> incoming_;  // under mu_
    const bool servesGroups_;
    bool stop_ = false;                                     // under mu_
    std::vector<std::shared_ptr<WebTransfer>> active_;    // worker thread only
    std::thread thread_;
};

}  // namespace mv
