#pragma once
// The protocol-buffers wire layer shared by the "pb" and "protobuf.c" Lua modules:
// varints, zigzag, fixed-width values, length-delimited reads with bounds checks,
// and a growable writer. No Lua here.
//
//   pbwire::Reader r(bytes);
//   uint32_t field, wt;
//   while (r.Tag(field, wt) == pbwire::TagResult::Ok) { ... r.Varint(v) ... }
//
//   pbwire::Writer w;
//   w.Tag(1, pbwire::kBytes);
//   size_t mark = w.BeginLength();  ... w.EndLength(mark);
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mv::pbwire {

enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kBytes = 2, kGroupStart = 3, kGroupEnd = 4, kFixed32 = 5 };

// "varint", "fixed64", "bytes", "group start", "group end", "fixed32", or "invalid".
const char* WireTypeName(uint32_t wt);

constexpr uint32_t kMaxFieldNumber = (1u << 29) - 1;
// Groups and nested messages deeper than this are refused rather than recursed into.
constexpr int kMaxDepth = 100;

inline uint64_t ZigZag64(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
inline int64_t UnZigZag64(uint64_t v) { return static_cast<int64_t>((v >> 1) ^ (0 - (v & 1))); }
inline uint32_t ZigZag32(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }
inline int32_t UnZigZag32(uint32_t v) { return static_cast<int32_t>((v >> 1) ^ (0 - (v & 1))); }

inline size_t VarintSize(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Writes v at p (which has room for 10 bytes); returns the bytes written.
inline size_t EncodeVarint(uint8_t* p, uint64_t v) {
    size_t n = 0;
    while (v >= 0x80) {
        p[n++] = static_cast<uint8_t>(v) | 0x80;
        v >>= 7;
    }
    p[n++] = static_cast<uint8_t>(v);
    return n;
}

// A Lua number as an integer: truncated toward zero, clamped to 64 bits; values
// of 2^63 and more keep their unsigned bits, NaN is 0.
uint64_t DoubleToInteger(double d);

// An integer text: an optional sign, then decimal or 0x hex digits, all of it.
// False on anything else or a magnitude past 64 bits; negatives wrap to two's complement.
bool ParseInteger(std::string_view s, uint64_t& out);

enum class TagResult { Ok, End, Truncated, Invalid };

// A read cursor over [begin, end). A failed read leaves the cursor where it was.
// Offsets count from `base`, the start of the outermost input, so errors inside
// nested messages still point into the caller's data.
class Reader {
public:
    Reader() = default;
    Reader(const void* data, size_t size)
        : base_(static_cast<const uint8_t*>(data)), p_(base_), end_(base_ + size) {}
    explicit Reader(std::string_view s) : Reader(s.data(), s.size()) {}

    // A reader over a sub-range of this one's input, sharing its base.
    Reader Sub(std::string_view range) const {
        Reader r;
        r.base_ = base_;
        r.p_ = reinterpret_cast<const uint8_t*>(range.data());
        r.end_ = r.p_ + range.size();
        return r;
    }

    bool AtEnd() const { return p_ >= end_; }
    size_t Left() const { return static_cast<size_t>(end_ - p_); }
    size_t Offset() const { return static_cast<size_t>(p_ - base_); }
    const uint8_t* Pos() const { return p_; }
    void Seek(const uint8_t* p) { p_ = p < base_ ? base_ : (p > end_ ? end_ : p); }

    bool Varint(uint64_t& v) {
        if (p_ < end_ && *p_ < 0x80) {
            v = *p_++;
            return true;
        }
        return VarintSlow(v);
    }
    bool Fixed32(uint32_t& v) {
        if (Left() < 4) return false;
        v = static_cast<uint32_t>(p_[0]) | static_cast<uint32_t>(p_[1]) << 8 | static_cast<uint32_t>(p_[2]) << 16 |
            static_cast<uint32_t>(p_[3]) << 24;
        p_ += 4;
        return true;
    }
    bool Fixed64(uint64_t& v) {
        if (Left() < 8) return false;
        v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | p_[i];
        p_ += 8;
        return true;
    }
    // A varint length then that many bytes.
    bool Bytes(std::string_view& v) {
        const uint8_t* start = p_;
        uint64_t n;
        if (!Varint(n)) return false;
        if (n > Left()) {
            p_ = start;
            return false;
        }
        v = std::string_view(reinterpret_cast<const char*>(p_), static_cast<size_t>(n));
        p_ += n;
        return true;
    }
    bool Raw(size_t n, std::string_view& v) {
        if (n > Left()) return false;
        v = std::string_view(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return true;
    }

    // Reads a field key. End at the end of input, Truncated when the input stops
    // inside the key, Invalid for field number 0, a number past 2^29-1 or wire
    // type 6 or 7 (the cursor is then left before the key).
    TagResult Tag(uint32_t& field, uint32_t& wt) {
        if (p_ >= end_) return TagResult::End;
        const uint8_t* start = p_;
        uint64_t v;
        if (!Varint(v)) return TagResult::Truncated;
        if (v > 0xFFFFFFFFu || (v >> 3) == 0 || (v & 7) > 5) {
            p_ = start;
            return TagResult::Invalid;
        }
        field = static_cast<uint32_t>(v >> 3);
        wt = static_cast<uint32_t>(v & 7);
        return TagResult::Ok;
    }

    // Skips one value of wire type wt whose key was just read (`field` closes a group).
    bool Skip(uint32_t wt, uint32_t field = 0, int depth = 0);

private:
    bool VarintSlow(uint64_t& v);

    const uint8_t* base_ = nullptr;
    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// A growable byte buffer with protobuf writers. Length-delimited values are written
// in place: BeginLength leaves one byte for the length, EndLength fills it in and
// moves the body when the length needs more bytes.
class Writer {
public:
    Writer() = default;
    ~Writer() { delete[] data_; }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    Writer(Writer&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
        o.data_ = nullptr;
        o.size_ = o.cap_ = 0;
    }

    size_t Size() const { return size_; }
    const char* Data() const { return reinterpret_cast<const char*>(data_); }
    std::string_view View() const { return std::string_view(Data(), size_); }
    void Clear() { size_ = 0; }
    // Drops the memory too.
    void Release() {
        delete[] data_;
        data_ = nullptr;
        size_ = cap_ = 0;
    }

    void Reserve(size_t extra) {
        if (cap_ - size_ < extra) Grow(extra);
    }
    void Varint(uint64_t v) {
        Reserve(10);
        size_ += EncodeVarint(data_ + size_, v);
    }
    void Tag(uint32_t field, uint32_t wt) { Varint(static_cast<uint64_t>(field) << 3 | wt); }
    void Fixed32(uint32_t v) {
        Reserve(4);
        for (int i = 0; i < 4; ++i) data_[size_++] = static_cast<uint8_t>(v >> (8 * i));
    }
    void Fixed64(uint64_t v) {
        Reserve(8);
        for (int i = 0; i < 8; ++i) data_[size_++] = static_cast<uint8_t>(v >> (8 * i));
    }
    void Raw(const void* p, size_t n) {
        if (n == 0) return;
        Reserve(n);
        std::memcpy(data_ + size_, p, n);
        size_ += n;
    }
    void Raw(std::string_view s) { Raw(s.data(), s.size()); }
    // A varint length, then the bytes.
    void Bytes(std::string_view s) {
        Varint(s.size());
        Raw(s);
    }

    size_t BeginLength() {
        Reserve(1);
        ++size_;
        return size_;
    }
    void EndLength(size_t mark) {
        size_t len = size_ - mark;
        size_t n = VarintSize(len);
        if (n > 1) {
            Reserve(n - 1);
            std::memmove(data_ + mark + n - 1, data_ + mark, len);
            size_ += n - 1;
        }
        EncodeVarint(data_ + mark - 1, len);
    }
    // Inserts a varint at byte offset `at` (at <= Size()).
    void InsertVarint(size_t at, uint64_t v);

private:
    void Grow(size_t extra);

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
};

}  // namespace mv::pbwire
