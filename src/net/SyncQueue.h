#pragma once
// A queue whose every operation takes the queue's own lock; the net threads hand
// items to each other through it. Given a capacity, it keeps at most that many
// items: when full, the oldest makes room (diagnostics whose producers can outrun
// the consumer).
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace mv {

template <class T>
class SyncQueue {
public:
    SyncQueue() = default;
    explicit SyncQueue(size_t capacity) : _capacity(capacity) {}

    void Enqueue(T item) {
        std::lock_guard lock(_mu);
        PushLocked(std::move(item));
    }
    template <class It>
    void EnqueueRange(It first, It last) {
        std::lock_guard lock(_mu);
        for (; first != last; ++first) PushLocked(std::move(*first));
    }
    std::optional<T> TryDequeue() {
        std::lock_guard lock(_mu);
        if (_items.empty()) return std::nullopt;
        T item = std::move(_items.front());
        _items.pop_front();
        return item;
    }
    size_t Count() const {
        std::lock_guard lock(_mu);
        return _items.size();
    }
    bool Empty() const { return Count() == 0; }
    // Items pushed out by newer ones so far.
    size_t Dropped() const {
        std::lock_guard lock(_mu);
        return _dropped;
    }
    void Clear() {
        std::lock_guard lock(_mu);
        _items.clear();
    }
    std::vector<T> Snapshot() const {
        std::lock_guard lock(_mu);
        return {_items.begin(), _items.end()};
    }

private:
    void PushLocked(T item) {
        if (_capacity && _items.size() == _capacity) {
            _items.pop_front();
            ++_dropped;
        }
        _items.push_back(std::move(item));
    }

    mutable std::mutex _mu;
    std::deque<T> _items;
    size_t _capacity = 0;  // 0: no bound
    size_t _dropped = 0;
};

}  // namespace mv
