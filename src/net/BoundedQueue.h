#pragma once
// A locked FIFO that keeps at most `capacity` items: when full, the oldest item
// makes room. For diagnostics whose producers can outrun the consumer.
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace mv {

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : _capacity(capacity ? capacity : 1) {}

    void Enqueue(T item) {
        std::lock_guard lock(_mu);
        if (_items.size() == _capacity) {
            _items.pop_front();
            ++_dropped;
        }
        _items.push_back(std::move(item));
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
    // Items pushed out by newer ones so far.
    size_t Dropped() const {
        std::lock_guard lock(_mu);
        return _dropped;
    }
    void Clear() {
        std::lock_guard lock(_mu);
        _items.clear();
    }

private:
    mutable std::mutex _mu;
    std::deque<T> _items;
    size_t _capacity;
    size_t _dropped = 0;
};

}  // namespace mv
