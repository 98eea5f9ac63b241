/*
 * Moves each request from Submit to a posted response on a background thread, or runs one to its
 * end on the caller's thread. Run loops in rounds: it starts new transfers, drops cancelled ones,
 * lets libcurl work, reads local files a chunk at a time, checks deadlines, then sleeps in the
 * poll. Incoming bytes pass through Feed into the body sink or the body string; Conclude turns the
 * end state into a Response, and Finish releases the transfer and posts that Response. Other
 * threads hand work over through incoming_ under mu_, while active_ belongs to the worker thread
 * alone. Conclude must run before Release, because it reads from the curl handle.
 */
#include "engine/io/WebRequestWorker.h"

#include <algorithm>
#include <cctype>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/io/WebRequestGroup.h"
#include "engine/io/WebTransfer.h"

namespace mv {

namespace {

using Result = WebRequest::Result;
constexpr size_t kLocalChunk = 64 * 1024;
constexpr int64_t kReserveCap = 64 << 20;
// Wake() cuts this wait short, so a new request does not sit out the minute.
constexpr int kIdleWaitMs = 60000;
constexpr int kBusyWaitMs = 20;  // how soon a stall or time-out is noticed

// The system CA bundle libcurl was built to trust, read once.
const std::string& SystemCABundle() {
    // The path belongs to the curl handle, so the file is read before the handle is cleaned up. If
    // any step fails, the bundle stays empty for the whole run.
    static const std::string bundle = [] {
        std::string out;
        CURL* e = curl_easy_init();
        char* path = nullptr;
        if (e && curl_easy_getinfo(e, CURLINFO_CAINFO, &path) == CURLE_OK && path) {
            if (auto data = Files::ReadAll(path)) out = std::move(*data);
        }
        if (e) curl_easy_cleanup(e);
        return out;
    }();
    return bundle;
}

void NoteActivity(WebTransfer& t) { t.lastDataMs = WebRequestWorker::NowMs(); }

// Runs the head sink once; false when it refused.
bool DeliverHead(WebTransfer& t) {
    // Later calls skip the sink and only report whether it refused, so Feed can call this for each
    // chunk.
    if (t.headDelivered) return !t.refusedByHead;
    t.headDelivered = true;
    if (t.easy) {
        long code = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
        t.status.store(code);
        curl_off_t len = -1;
        // libcurl reports -1 for an unknown length, which matches the field's initial value and
        // skips the reserve below.
        if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK)
            t.contentLength.store(len);
    } else {
        t.contentLength.store(t.local.Size());
    }
    // Room for an announced body up front (capped: the length is the server's word).
    if (!t.bodySink && t.contentLength.load() > 0)
        t.body.reserve(static_cast<size_t>(std::min<int64_t>(t.contentLength.load(), kReserveCap)));
    if (!t.headSink) return true;
    std::lock_guard lock(t.sinkMu);
    // Dispose() may have closed the sinks since the transfer began; the flag counts only when read
    // under sinkMu.
    if (t.sinksClosed) return false;
    if (!t.headSink(t.status.load(), t.contentLength.load())) t.refusedByHead = true;
    return !t.refusedByHead;
}

// Keeps at most one progress closure in flight: exchange(true) lets the first caller post and
// turns the others away. Three chunks that arrive before the main thread gets round to it give one
// report.
void PostProgress(const std::shared_ptr<WebTransfer>& t) {
    if (!t->post || !t->deliverProgress || t->cancelled.load() || t->progressPending.exchange(true)) return;
    t->post([t] {
        // Cleared before the delivery, so bytes that arrive while it runs can post another report.
        t->progressPending.store(false);
        t->deliverProgress();
    });
}

// One chunk of body; false stops the transfer.
bool Feed(WebTransfer& t, const char* data, size_t n) {
    if (t.cancelled.load()) return false;
    // The head sink has to see status and length before the first byte of body.
    if (!DeliverHead(t)) return false;
    NoteActivity(t);
    if (t.bodySink) {
        std::lock_guard lock(t.sinkMu);
        if (t.sinksClosed) return false;
        if (!t.bodySink(std::string_view(data, n))) {
            t.refusedByBody = true;
            return false;
        }
    } else {
        t.body.append(data, n);
    }
    // Counted only after the sink took the chunk, so a refused chunk does not show up in the
    // progress.
    t.received.fetch_add(n);
    return true;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<WebTransfer*>(user);
    size_t n = size * count;
    // Returning less than n makes libcurl abort with a write error. Conclude looks at the refusal
    // flags before that code, so the caller gets the real reason.
    return Feed(t, data, n) ? n : 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<WebTransfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    // With redirects followed, each response brings its own status line; the last one overwrites
    // the earlier ones and is what StatusError reports.
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
        t.statusLine = line;
    }
    NoteActivity(t);
    // Header lines count as activity too, so a slow run of headers does not stall out. Returning 0
    // aborts a cancelled transfer.
    return t.cancelled.load() ? 0 : n;
}

// Blocking transfers check their deadlines here (libcurl calls it often).
int OnProgressCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<WebTransfer*>(user);
    int64_t now = WebRequestWorker::NowMs();
    const auto& o = t.options;
    if (o.timeoutMs > 0 && now - t.startMs > o.timeoutMs) t.deadlineError = "Request timeout";
    else if (o.stallTimeoutMs > 0 && now - t.lastDataMs > o.stallTimeoutMs)
        t.deadlineError = "Request stalled: no data for " + std::to_string(now - t.lastDataMs) + " ms";
    // A non-zero return makes libcurl abort; Conclude then reports deadlineError ahead of the
    // abort code.
    return t.deadlineError.empty() ? 0 : 1;
}

// Sets up the transfer; false with a reason when it cannot start.
bool Prepare(WebTransfer& t, std::string& error) {
    // Both clocks start here and not in Submit, so time spent waiting in a group's line does not
    // count towards a time-out.
    t.startMs = t.lastDataMs = WebRequestWorker::NowMs();
    if (LocalReader::Handles(t.url)) {
        t.isLocal = true;
        return t.local.Open(t.url, error);
    }
    if (!WebRequestWorker::IsHttpUrl(t.url)) {
        error = (t.url.find("://") == std::string::npos ? "Malformed URL: " : "Unsupported URL: ") + t.url;
        return false;
    }
    t.easy = curl_easy_init();
    if (!t.easy) {
        error = "Cannot create a transfer";
        return false;
    }
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // FOLLOWLOCATION is on, so the redirect targets need their own limit: a redirect to another
    // scheme fails.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 32L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without this libcurl may use signals for name lookup time-outs, which does not work with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    // Lets Run get from a finished curl handle back to its transfer.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    if (t.options.connectTimeoutMs > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.options.connectTimeoutMs));
    if (!t.options.extraCAFile.empty()) {
        // libcurl's CA file replaces the system bundle, so hand it both: the system's
        // CAs followed by the extra ones. Being a blob it also keeps connections made
        // with it from being reused by requests without it.
        std::string readError;
        auto extra = Files::ReadAll(t.options.extraCAFile, &readError);
        if (!extra) {
            LogError("WebRequest: cannot read the extra CA file (" + readError + "); trusting the system CAs only");
        } else {
            std::string both = SystemCABundle() + "\n" + *extra;
            // CURL_BLOB_COPY is needed because `both` is gone at the end of this block, before the
            // transfer connects.
            curl_blob blob{both.data(), both.size(), CURL_BLOB_COPY};
            curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
        }
    }
    return true;
}

// Frees what Prepare acquired. A handle must leave the multi before its cleanup; blocking
// transfers were never in one and pass null. Clearing `easy` makes a second call do nothing.
void Release(WebTransfer& t, CURLM* multi) {
    if (t.easy) {
        if (multi) curl_multi_remove_handle(multi, t.easy);
        curl_easy_cleanup(t.easy);
        t.easy = nullptr;
    }
    t.local.Close();
}

// Gives the server's own line, such as "HTTP/1.1 404 Not Found", or just "HTTP 404" when no status
// line was seen.
std::string StatusError(const WebTransfer& t) {
    return t.statusLine.empty() ? "HTTP " + std::to_string(t.status.load()) : t.statusLine;
}

// The outcome of a transfer that has ended. `failure` is a local read error.
WebRequest::Response Conclude(WebTransfer& t, CURLcode code, const std::string& failure) {
    // The order of the checks below decides which cause wins. A deadline or a refusal also leaves
    // a curl error or an early end behind, so those come first and the generic codes after them.
    WebRequest::Response r;
    if (t.easy) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        t.status.store(status);
    }
    // An empty body still gets its head delivered.
    if (code == CURLE_OK && failure.empty() && t.deadlineError.empty()) DeliverHead(t);
    r.status = t.status.load();
    if (!t.deadlineError.empty()) {
        r.result = Result::ConnectionError;
        r.error = t.deadlineError;
    } else if (t.refusedByHead) {
        // A head sink that turns down a 404 yields a ProtocolError with the status line; one that
        // turns down a 200 yields a DataProcessingError.
        r.result = r.status >= 400 ? Result::ProtocolError : Result::DataProcessingError;
        r.error = r.status >= 400 ? StatusError(t) : "Refused by the head sink";
    } else if (t.refusedByBody) {
        r.result = Result::DataProcessingError;
        r.error = "Refused by the body sink";
    } else if (!failure.empty()) {
        r.result = Result::ConnectionError;
        r.error = failure;
    } else if (code != CURLE_OK) {
        r.result = Result::ConnectionError;
        // The buffer holds the more detailed text when libcurl wrote one; otherwise the code's
        // general description is used.
        r.error = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
    } else if (r.status >= 400) {
        r.result = Result::ProtocolError;
        r.error = StatusError(t);
    } else {
        r.result = Result::Success;
        // Runs only when everything else went well, and can still turn the success into a failure.
        if (t.endSink) {
            std::lock_guard lock(t.sinkMu);
            if (!t.sinksClosed && !t.endSink()) {
                r.result = Result::DataProcessingError;
                r.error = "Refused by the end sink";
            }
        }
    }
    // Moved out whatever the result, so a failed response can carry an error page or a partial
    // body.
    r.body = std::move(t.body);
    return r;
}

void InitCurlOnce() {
    // Workers and blocking callers can get here from different threads; call_once makes the later
    // ones wait until the set-up is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The groups that had requests, and the threads that serve them (made on first use
// and kept for the run).
struct GroupPool {
    std::mutex mu;
    // Weak, so the pool does not keep a group alive; Submit sweeps out the expired ones.
    std::vector<std::weak_ptr<WebRequestGroup>> groups;
    std::vector<std::shared_ptr<WebRequestWorker>> threads;
};

GroupPool& Pool() {
    // The statics the pool's threads use come first, so they outlive the pool at exit.
    static const bool ready = [] {
        Clock::Get();
        MainThreadQueue::Pending();
        return true;
    }();
    (void)ready;
    static GroupPool pool;
    return pool;
}

}  // namespace

bool WebRequestWorker::IsHttpUrl(std::string_view url) {
    auto lower = [&](size_t n) {
        std::string s(url.substr(0, n));
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    if (lower(7) != "http://" && lower(8) != "https://") return false;
    CURLU* u = curl_url();
    bool ok = u && curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
    if (u) curl_url_cleanup(u);
    return ok;
}

int64_t WebRequestWorker::NowMs() { return Clock::Get()->NowMs(); }

std::shared_ptr<WebRequestWorker> WebRequestWorker::Shared() {
    // One worker for the whole run: its connection cache keeps connections to the
    // update server alive between requests.
    static const std::shared_ptr<WebRequestWorker> worker = std::make_shared<WebRequestWorker>();
    return worker;
}

WebRequestWorker::WebRequestWorker(bool servesGroups) : servesGroups_(servesGroups) {
    // The clock and the main-thread queue are statics this thread uses; touching them
    // first makes them outlive this worker at exit.
    Clock::Get();
    MainThreadQueue::Pending();
    InitCurlOnce();
    multi_ = curl_multi_init();
    // Started last, because Run uses multi_ at once.
    thread_ = std::thread([this] { Run(); });
}

WebRequestWorker::~WebRequestWorker() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    Wake();
    // Run releases its handles through multi_, so the thread has to end before the multi is
    // cleaned up.
    thread_.join();
    curl_multi_cleanup(multi_);
}

void WebRequestWorker::Submit(std::shared_ptr<WebTransfer> transfer) {
    if (const auto& group = transfer->options.group) {
        // Into the line now, in the caller's order; a pool thread begins it when a place frees.
        bool now = group->Join(transfer);
        {
            GroupPool& pool = Pool();
            std::lock_guard lock(pool.mu);
            while (pool.threads.size() < kGroupThreads) pool.threads.push_back(std::make_shared<WebRequestWorker>(true));
            std::erase_if(pool.groups, [](const auto& g) { return g.expired(); });
            bool known = std::ranges::any_of(pool.groups, [&](const auto& g) { return g.lock() == group; });
            if (!known) pool.groups.push_back(group);
        }
        // Called after the block above has let go of pool.mu, which WakeGroupThreads locks again.
        if (now) WakeGroupThreads();
        return;
    }
    transfer->begun.store(true);
    {
        std::lock_guard lock(mu_);
        incoming_.push_back(std::move(transfer));
    }
    Wake();
}

void WebRequestWorker::WakeGroupThreads() {
    GroupPool& pool = Pool();
    std::lock_guard lock(pool.mu);
    // Wakes every thread, because how much one may take depends on its own active_, which no other
    // thread reads.
    for (const auto& t : pool.threads) t->Wake();
}

bool WebRequestWorker::StartFromGroups() {
    if (!servesGroups_) return false;
    // The live groups are copied out under the lock, so starting transfers does not hold up Submit
    // or the other pool threads.
    std::vector<std::shared_ptr<WebRequestGroup>> groups;
    {
        GroupPool& pool = Pool();
        std::lock_guard lock(pool.mu);
        for (const auto& g : pool.groups)
            if (auto live = g.lock()) groups.push_back(std::move(live));
    }
    std::vector<std::shared_ptr<WebTransfer>> ready;
    for (const auto& g : groups) {
        // This thread's share of the group's places, less what it runs of it already.
        size_t share = (g->limit() + kGroupThreads - 1) / kGroupThreads;
        size_t mine = static_cast<size_t>(
            std::ranges::count_if(active_, [&](const auto& t) { return t->options.group == g; }));
        if (mine < share) g->TakeStartable(ready, share - mine);
    }
    for (const auto& t : ready) Start(t);
    return !ready.empty();
}

// Callable from any thread. A wake-up sent while the thread is not polling makes its next poll
// return at once, so none is lost.
void WebRequestWorker::Wake() { curl_multi_wakeup(multi_); }

void WebRequestWorker::Run() {
    std::vector<std::shared_ptr<WebTransfer>> incoming;
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (stop_) break;
            // Swapped out so that Start runs without mu_ and Submit is not blocked meanwhile.
            incoming.swap(incoming_);
        }
        for (auto& t : incoming) Start(t);
        incoming.clear();

        // Walks backwards because Drop erases from active_. Drop gets its own shared_ptr, since a
        // reference to the element would dangle after the erase.
        for (size_t i = active_.size(); i-- > 0;)
            if (active_[i]->cancelled.load()) Drop(std::shared_ptr<WebTransfer>(active_[i]));
        StartFromGroups();

        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            WebTransfer* raw = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&raw));
            // Copied now, because Finish removes the handle from the multi and the message does
            // not survive that.
            CURLcode code = msg->data.result;
            // The raw pointer is only compared here; the shared_ptr found in active_ is what keeps
            // the transfer alive through Finish.
            auto it = std::find_if(active_.begin(), active_.end(), [&](auto& p) { return p.get() == raw; });
            if (it != active_.end()) {
                auto t = *it;
                Finish(t, Conclude(*t, code, ""));
            }
        }

        // One report per round for curl transfers, however many chunks came in. Local ones report
        // from StepLocal.
        for (auto& t : active_) {
            uint64_t got = t->received.load();
            if (!t->isLocal && got != t->reportedBytes) {
                t->reportedBytes = got;
                PostProgress(t);
            }
        }

        bool localBusy = false;
        for (size_t i = active_.size(); i-- > 0;) {
            if (i >= active_.size()) continue;
            auto t = active_[i];
            // One chunk per local transfer and round, so a big file does not starve the other
            // transfers on this thread.
            if (t->isLocal && StepLocal(t)) localBusy = true;
        }
        // Comes after the reads above, so data that arrived in this round counts before a stall is
        // declared.
        CheckDeadlines(NowMs());
        // Places freed in this round go to the next waiting requests at once.
        if (StartFromGroups()) localBusy = true;

        // Local files give the poll nothing to wait on, so their next chunk must not be delayed.
        // With sockets the poll also returns early on traffic.
        int wait = localBusy ? 0 : active_.empty() ? kIdleWaitMs : kBusyWaitMs;
        curl_multi_poll(multi_, nullptr, 0, wait, nullptr);
    }
    // Transfers still active at shutdown are released without a response being posted.
    for (auto& t : active_) Release(*t, multi_);
    active_.clear();
}

void WebRequestWorker::Start(const std::shared_ptr<WebTransfer>& t) {
    if (t->cancelled.load()) {
        // Cancelled after it left the line: its place was already taken and must be given back
        // here.
        if (t->options.group) t->options.group->Ended(*t, false);
        return;
    }
    // Added before Prepare, so a failed start ends through Finish like any other transfer.
    active_.push_back(t);
    std::string error;
    if (!Prepare(*t, error)) {
        Finish(t, Conclude(*t, CURLE_OK, error));
        return;
    }
    if (t->easy) curl_multi_add_handle(multi_, t->easy);
}

// Callers pass a shared_ptr that is not an element of active_, as the erase below would destroy it
// while still in use.
void WebRequestWorker::Finish(const std::shared_ptr<WebTransfer>& t, WebRequest::Response response) {
    Release(*t, multi_);
    std::erase(active_, t);
    // A failed transfer keeps its group place until its request is disposed.
    if (t->options.group) t->options.group->Ended(*t, response.result == Result::Success);
    if (t->cancelled.load() || !t->post) return;
    // The last progress report goes out before the completion.
    PostProgress(t);
    t->post([t, r = std::move(response)]() mutable {
        if (t->deliver) t->deliver(std::move(r));
    });
}

// Ends a cancelled transfer. Unlike Finish it builds no response and posts nothing.
void WebRequestWorker::Drop(const std::shared_ptr<WebTransfer>& t) {
    Release(*t, multi_);
    std::erase(active_, t);
    if (t->options.group) t->options.group->Ended(*t, false);
}

bool WebRequestWorker::StepLocal(const std::shared_ptr<WebTransfer>& t) {
    char buf[kLocalChunk];
    std::string error;
    int64_t n = t->local.Read(buf, sizeof buf, error);
    if (n > 0) {
        if (Feed(*t, buf, static_cast<size_t>(n))) {
            PostProgress(t);
            return true;
        }
        // The sink's refusal is already in the transfer's flags, where Conclude finds it.
        Finish(t, Conclude(*t, CURLE_OK, ""));
    } else {
        Finish(t, Conclude(*t, CURLE_OK, n < 0 ? error : ""));
    }
    return false;
}

void WebRequestWorker::CheckDeadlines(int64_t now) {
    for (size_t i = active_.size(); i-- > 0;) {
        auto t = active_[i];
        const auto& o = t->options;
        // Zero turns a limit off. The time-out runs from the start, the stall from the last data:
        // with a stall limit of 10000 and no data for 12000 ms the request ends here, however
        // recently it began.
        if (o.timeoutMs > 0 && now - t->startMs > o.timeoutMs) {
            t->deadlineError = "Request timeout";
        } else if (o.stallTimeoutMs > 0 && now - t->lastDataMs > o.stallTimeoutMs) {
            t->deadlineError = "Request stalled: no data for " + std::to_string(now - t->lastDataMs) + " ms";
        } else {
            continue;
        }
        Finish(t, Conclude(*t, CURLE_OK, ""));
    }
}

// Uses no worker thread and no multi, so the sinks run on the calling thread and Release gets
// null.
WebRequest::Response WebRequestWorker::RunBlocking(WebTransfer& t) {
    InitCurlOnce();
    std::string error;
    if (!Prepare(t, error)) {
        auto r = Conclude(t, CURLE_OK, error);
        Release(t, nullptr);
        return r;
    }
    if (t.isLocal) {
        std::vector<char> buf(kLocalChunk);
        for (;;) {
            int64_t n = t.local.Read(buf.data(), buf.size(), error);
            if (n < 0) break;
            if (n == 0) {
                // Conclude takes any text in `error` for a read failure, so it is cleared at a
                // normal end and after a refusal; only a negative read keeps it.
                error.clear();
                break;
            }
            if (!Feed(t, buf.data(), static_cast<size_t>(n))) {
                error.clear();
                break;
            }
        }
        auto r = Conclude(t, CURLE_OK, error);
        Release(t, nullptr);
        return r;
    }
    // libcurl skips the progress callback by default; without this line the deadlines would not be
    // checked.
    curl_easy_setopt(t.easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(t.easy, CURLOPT_XFERINFOFUNCTION, &OnProgressCheck);
    curl_easy_setopt(t.easy, CURLOPT_XFERINFODATA, &t);
    CURLcode code = curl_easy_perform(t.easy);
    auto r = Conclude(t, code, "");
    Release(t, nullptr);
    return r;
}

}  // namespace mv
