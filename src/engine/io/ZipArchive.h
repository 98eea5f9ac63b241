#pragma once
// A read-only ZIP archive (libzip): the entries in archive order, each readable in
// chunks. Opens a file or a buffer held by the archive.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mv {

struct ZipEntry {
    uint64_t index = 0;
    std::string name;      // as stored, "/" or "\" separators left alone
    uint64_t size = 0;     // uncompressed bytes as the archive states them
    bool isDir = false;    // a folder entry (name ends in "/" or the attributes say so)
    bool isSymlink = false;  // a Unix symbolic link (by the external attributes)
};

class ZipArchive {
public:
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Null with the cause in `error` when the file is missing or not a ZIP archive.
    static std::unique_ptr<ZipArchive> Open(const std::string& path, std::string* error = nullptr);
    static std::unique_ptr<ZipArchive> OpenBuffer(std::string data, std::string* error = nullptr);

    const std::vector<ZipEntry>& Entries() const { return entries_; }

    // Reads one entry's data piece by piece. Read() returns the number of bytes
    // put into `buf` (0 at the end) or -1 on failure (a bad checksum included).
    class Reader {
    public:
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        int64_t Read(void* buf, size_t len);
        const std::string& Error() const { return error_; }

    private:
        friend class ZipArchive;
        explicit Reader(void* file) : file_(file) {}
        void* file_;
        std::string error_;
    };
    // Null with the cause in `error` (an encrypted entry, a compression method
    // libzip lacks, a bad index).
    std::unique_ptr<Reader> OpenEntry(uint64_t index, std::string* error = nullptr);

    // The whole entry into `out`; false (and `out` empty) on failure.
    bool ReadEntry(uint64_t index, std::string& out, std::string* error = nullptr);

private:
    ZipArchive() = default;
    bool Load(std::string* error);

    void* zip_ = nullptr;
    std::unique_ptr<std::string> buffer_;  // backing bytes of OpenBuffer
    std::vector<ZipEntry> entries_;
};

}  // namespace mv
