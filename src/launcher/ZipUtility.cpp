/*
 * Unpacks ZIP archives into a folder tree and inflates compressed message bodies. UnZipFile opens
 * the archive, checks each entry's path, creates its folder and copies its content to disk through
 * a small buffer, stopping at the first read or write error. Refused entries are passed over and
 * do not change the result. DecompressBytes is independent of this and works in memory.
 */
#include "launcher/ZipUtility.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/io/ZipArchive.h"

namespace mv {

namespace {

// Why an entry path may not be unpacked, or "" when it stays inside the target.
std::string UnsafeEntryReason(const ZipEntry& e, const std::string& path) {
    if (e.isSymlink) return "symbolic link";
    if (path.empty()) return "empty path";
    if (path.front() == '/') return "absolute path";
    // Counts the folders below the target. "a/../b" goes 1, 0, 1 and passes; "a/../../b" reaches
    // -1 and is refused at that point. Empty and "." segments leave the count unchanged.
    int depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view seg(path.data() + start, end - start);
        if (seg == "..") {
            if (--depth < 0) return "path leaves the target folder";
        } else if (!seg.empty() && seg != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return {};
}

struct FileCloser {
    // unique_ptr calls this only for a non-null file. The result of fclose is lost here, so the
    // success path closes the file by hand.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool Fail(std::string* error, const std::string& why) {
    LogError("UnZipFile: " + why);
    if (error) *error = why;
    return false;
}

}  // namespace

bool ZipUtility::UnZipFile(const std::string& zipPath, const std::string& outPath, const std::string&,
                           std::string* error) {
    if (!Files::Exists(zipPath)) {
        LogInfo("没找到该文件 ： " + zipPath);
        if (error) *error = "no such file: " + zipPath;
        return false;
    }
    std::string why;
    auto zip = ZipArchive::Open(zipPath, &why);
    if (!zip) return Fail(error, why);

    char buf[2048];
    for (const ZipEntry& e : zip->Entries()) {
        // A copy with "/" as its only separator: the check below splits at "/" and would otherwise
        // take "..\x" for one ordinary segment. e.name stays as stored for the messages.
        std::string path = e.name;
        for (char& c : path)
            if (c == '\\') c = '/';
        if (std::string reason = UnsafeEntryReason(e, path); !reason.empty()) {
            LogError("UnZipFile: refused entry \"" + e.name + "\" (" + reason + ")");
            continue;
        }
        size_t slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // A folder entry ends with a separator (name empty here) or is marked as one;
        // a one-character name is a file like any other.
        if (name == "." || name == ".." || e.isDir) name.clear();

        // For "a/b.txt" under "out/" the target is "out/a/b.txt" and the folder "out/a". The
        // folder is created for a file too, since an archive need not list its folders as entries.
        std::string target = outPath + path;
        size_t cut = target.rfind('/');
        std::string folder = name.empty() && e.isDir ? target : (cut == std::string::npos ? "" : target.substr(0, cut));
        if (!folder.empty() && !Files::CreateDirectories(folder, &why))
            return Fail(error, "cannot create " + folder + ": " + why);
        if (name.empty()) continue;

        // Opened before the target, because fopen with "wb" empties an existing file, which an
        // unreadable entry should not cost.
        auto reader = zip->OpenEntry(e.index, &why);
        if (!reader) return Fail(error, "cannot read entry " + e.name + ": " + why);
        std::unique_ptr<std::FILE, FileCloser> out(std::fopen(target.c_str(), "wb"));
        if (!out) return Fail(error, "cannot write " + target);
        bool ok = true;
        for (;;) {
            int64_t n = reader->Read(buf, sizeof buf);
            if (n < 0) {
                why = "cannot read entry " + e.name + ": " + reader->Error();
                ok = false;
                break;
            }
            if (n == 0) break;
            if (std::fwrite(buf, 1, static_cast<size_t>(n), out.get()) != static_cast<size_t>(n)) {
                why = "cannot write " + target;
                ok = false;
                break;
            }
        }
        // Buffered bytes may reach the disk only at fclose, so a full disk can show up here.
        // release() gives the file up first, or the deleter would close it a second time.
        if (ok && std::fclose(out.release()) != 0) {
            why = "cannot write " + target;
            ok = false;
        }
        if (!ok) {
            // A half-written script would load as a broken one; leave none behind.
            out.reset();
            Files::Remove(target);
            return Fail(error, why);
        }
    }
    LogInfo("解压完成");
    return true;
}

InflateResult ZipUtility::DecompressBytes(std::span<const uint8_t> inputBytes) {
    InflateResult r = Inflate(inputBytes, InflateLimit());
    if (r.ok())
        LogInfo("Decompress " + std::to_string(inputBytes.size()) + " => " + std::to_string(r.data.size()));
    else
        LogError("Decompress " + std::to_string(inputBytes.size()) + " failed: " + r.error);
    return r;
}

InflateResult ZipUtility::DecompressBytes(const std::string& inputBytes) {
    // Views the string's bytes in place without copying them.
    return DecompressBytes(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(inputBytes.data()), inputBytes.size()));
}

void ZipUtility::Declare(TypeBuilder<ZipUtility>& t) {
    t.Module("Mistvale")
        .Static("UnZipFile",
                [](std::string zipPath, std::string outPath, std::string directoryName) {
                    // `error` is left out, so a script sees a failure only as false and the cause
                    // goes to the log.
                    return UnZipFile(zipPath, outPath, directoryName);
                })
        .Static("DecompressBytes", [](std::string input) {
            // Scripts get the text, or "" when the body is broken (the error is logged).
            return DecompressBytes(input).data;
        });
}

}  // namespace mv
