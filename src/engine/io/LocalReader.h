#pragma once
// Streams the body of a "file://" URL or of an entry of a ZIP package named by
// "jar:file://PACKAGE!/entry" (Android's install package), in chunks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zip;
struct zip_file;

namespace mv {

class LocalReader {
public:
    // True for the URLs this reader serves ("file://", "jar:file://").
    static bool Handles(std::string_view url);

    LocalReader() = default;
    ~LocalReader();
    LocalReader(const LocalReader&) = delete;
    LocalReader& operator=(const LocalReader&) = delete;

    // Opens the file or entry; false with the reason in `error`.
    bool Open(std::string_view url, std::string& error);
    // Size in bytes, or -1 when unknown.
    int64_t Size() const { return size_; }
    // Reads up to `cap` bytes into `buf`: the count, 0 at the end, -1 on failure (see `error`).
    int64_t Read(char* buf, size_t cap, std::string& error);
    void Close();

    // Splits a URL into the local path (and for jar URLs the entry name); false when
    // the URL is not one this reader serves or is malformed. Percent escapes in the
    // path are decoded; a query or fragment is dropped.
    static bool Parse(std::string_view url, std::string& path, std::optional<std::string>& entry, std::string& error);

private:
    int fd_ = -1;
    zip* archive_ = nullptr;
    zip_file* entry_ = nullptr;
    int64_t size_ = -1;
};

}  // namespace mv
