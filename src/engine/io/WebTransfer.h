#pragma once
// The state of one transfer, shared by its WebRequest (main thread) and the transfer
// thread. Fields are grouped by who may touch them.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/io/LocalReader.h"
#include "engine/io/WebRequest.h"

namespace mv {

struct WebTransfer {
    // Fixed before the transfer is handed to the worker.
    std::string url;
    WebRequest::Options options;
    WebRequest::HeadSink headSink;
    WebRequest::BodySink bodySink;
    WebRequest::EndSink endSink;
    WebRequest::Poster post;
    // Main thread only (called from posted closures); they check the request is alive.
    std::function<void(WebRequest::Response&&)> deliver;
    std::function<void()> deliverProgress;

    // Any thread.
    std::atomic<bool> cancelled{false};
    std::atomic<uint64_t> received{0};
    std::atomic<int64_t> contentLength{-1};
    std::atomic<long> status{0};
    std::atomic<bool> progressPending{false};

    // The transfer left its group's line (at once without a group).
    std::atomic<bool> begun{false};

    // Dispose() closes the sinks under this lock, so none runs once it returns.
    std::mutex sinkMu;
    bool sinksClosed = false;

    // Under the group's lock (options.group).
    enum class Place { None, Waiting, Running, Failed, Done };
    Place place = Place::None;

    // Transfer thread only, until the result is posted.
    CURL* easy = nullptr;
    LocalReader local;
    bool isLocal = false;
    uint64_t reportedBytes = 0;
    bool headDelivered = false;
    bool refusedByHead = false;
    bool refusedByBody = false;
    std::string statusLine;
    std::string body;
    std::string deadlineError;  // set when a stall or time-out ended it
    char errorBuffer[CURL_ERROR_SIZE] = {};
    int64_t startMs = 0;
    int64_t lastDataMs = 0;
};

}  // namespace mv
