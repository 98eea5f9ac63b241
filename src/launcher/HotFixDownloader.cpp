#include "launcher/HotFixDownloader.h"

#include <charconv>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace mv {

namespace {

// The shortest text that reads back as the same float (2.5, 0.1, 12345.6).
std::string Decimal(float v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

}  // namespace

HotFixDownloader::HotFixDownloader() { _Running.reserve(EXECUTION_LIMIT); }

void HotFixDownloader::AddTask(std::unique_ptr<ThreadHTTP> task) {
    if (task) _Queue.push_back(std::move(task));
}

void HotFixDownloader::Execute() {
    _TotalCount = static_cast<float>(_Queue.size());
    for (const auto& t : _Queue) _Total += t->Weight;
}

void HotFixDownloader::Process() {
    using State = ThreadHTTP::State;
    // Tasks a transfer thread began by itself, in places freed since the last poll.
    for (size_t i = _Queue.size(); i-- > 0;) {
        auto& task = _Queue[i];
        if (task->GetState() == State::NotInit || !task->HasBegun()) continue;
        if (task->GetState() == State::Finished) {
            Retire(*task);
        } else if (_Running.size() < EXECUTION_LIMIT) {
            _Running.push_back(std::move(task));
        } else {
            continue;  // not while three are polled; it is taken in by a later poll
        }
        _Queue.erase(_Queue.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The head of the group's line: the last queued, which begin next.
    for (size_t i = _Queue.size(); i-- > 0 && _Running.size() < EXECUTION_LIMIT;) {
        _Running.push_back(std::move(_Queue[i]));
        _Queue.erase(_Queue.begin() + static_cast<std::ptrdiff_t>(i));
        if (_Running.back()->GetState() == State::NotInit) _Running.back()->AsyDownLoad(group_, false);
    }
    // The rest wait in the line in the same order, so no frame passes between two of them.
    for (size_t i = _Queue.size(); i-- > 0;)
        if (_Queue[i]->GetState() == State::NotInit) _Queue[i]->AsyDownLoad(group_, false);
}

bool HotFixDownloader::Check() {
    // Unscaled: a stalled transfer is a matter of real time, not of game time.
    return Check(Time::unscaledDeltaTime(), Time::frameCount());
}

bool HotFixDownloader::Check(float frameSeconds, int64_t frameCount) {
    // Nothing of the group begins while the lists are brought up to date.
    WebRequestGroup::HoldScope hold(*group_);
    if (frameCount % 30 == 0) {
        LogInfo("------------------------------------------------");
        LogInfo("CHECK ====> " + std::to_string(_Running.size()));
        for (const auto& t : _Running)
            LogInfo("TASK " + std::to_string(t->trial_time) + " " + Decimal(t->Weight) + " " + t->url);
        LogInfo("------------------------------------------------");
    }
    for (size_t i = _Running.size(); i-- > 0;) {
        auto& task = _Running[i];
        switch (task->GetState()) {
            case ThreadHTTP::State::Finished:
                Retire(*task);
                _Running.erase(_Running.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            case ThreadHTTP::State::Error:
                Restart(task);
                break;
            default:
                if (task->HasResponse()) break;
                task->StockTime += frameSeconds;
                if (task->StockTime > ThreadHTTP::STOCK_TIME) {
                    LogInfo("============ STOP ============");
                    Restart(task);
                }
                break;
        }
    }
    Process();
    return _Running.empty() && _Queue.empty();
}

std::unique_ptr<ThreadHTTP> HotFixDownloader::Again(const ThreadHTTP& task) {
    // A fresh time stamp on the original URL: stamping the stamped URL again would
    // grow it by one query per failure, without end.
    return std::make_unique<ThreadHTTP>(task.tag, task.destination, task.origin_url, task.Weight, task.md5,
                                        task.Options());
}

void HotFixDownloader::Restart(std::unique_ptr<ThreadHTTP>& task) {
    // Stopped first: its place in the group goes to the new task, at the front of the line.
    task->Stop();
    task = Again(*task);
    task->AsyDownLoad(group_, true);
}

float HotFixDownloader::CountProgress() const {
    return (_TotalCount - static_cast<float>(_Queue.size())) / (_TotalCount + 0.01f);
}

void HotFixDownloader::Clear() {
    // Held, so no queued task takes a place the stopped ones give back.
    WebRequestGroup::HoldScope hold(*group_);
    for (auto& t : _Running) t->Stop();
    _Running.clear();
    // Queued tasks already wait in the group's line (or began there): they go back to unstarted.
    for (auto& t : _Queue)
        if (t->GetState() != ThreadHTTP::State::NotInit) t = Again(*t);
}

}  // namespace mv
