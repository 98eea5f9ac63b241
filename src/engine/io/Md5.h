#pragma once
// MD5 digests as 32 lower-case hex digits (file lists and download checks compare
// them as text). Files are read in chunks, never whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mv {

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(const void* data, size_t size);
    // The digest of everything fed so far; the object starts over afterwards.
    std::string FinalHex();

    static std::string OfBuffer(std::span<const uint8_t> data);
    static std::string OfString(std::string_view text);
    // The digest of a file's bytes, or nullopt with the cause in `error`.
    static std::optional<std::string> OfFile(const std::string& path, std::string* error = nullptr);

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

}  // namespace mv
