/*
 * Implements the file helpers with POSIX calls where errors, durability and interrupted calls
 * matter, and with std::filesystem for queries, removal and listing. The methods keep no open
 * handles between calls; the one piece of shared state is the atomic counter that keeps
 * WriteAtomic's temporary names apart. Failures pass through Fail, which stores the reason if the
 * caller wants it.
 */
#include "engine/io/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace mv {
namespace fs = std::filesystem;

namespace {

// Returns false in every case, so a bool method can report and leave in one statement.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

std::string Errno(std::string_view what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

// write may accept only part of the data, so this loops until nothing is left. On false, errno
// still holds the cause for the caller to report.
bool WriteFully(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> Files::ReadAll(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail(error, Errno("cannot open", path, errno));
        return std::nullopt;
    }
    std::string out;
    struct stat st {};
    // Opening a folder read-only succeeds, so it is caught here with a clear message. If fstat
    // itself fails, st stays zeroed and reading goes ahead without a size.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        Fail(error, "cannot read " + path + ": is a directory");
        return std::nullopt;
    }
    // The size is only a hint for the allocation. The loop reads until end of file, so a file that
    // reports 0 bytes or grows meanwhile is still read to its end.
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno.
            int err = errno;
            ::close(fd);
            Fail(error, Errno("cannot read", path, err));
            return std::nullopt;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::string> Files::ReadText(const std::string& path, std::string* error) {
    auto data = ReadAll(path, error);
    if (data && data->starts_with("\xEF\xBB\xBF")) data->erase(0, 3);
    return data;
}

bool Files::WriteAtomic(const std::string& path, std::string_view data, std::string* error) {
    // With the process id, this keeps concurrent writers on separate temporary files. The third
    // call in process 412 for "a/save.json" writes "a/.save.json.tmp-412-2".
    static std::atomic<unsigned> counter{0};
    fs::path target(path);
    fs::path dir = target.parent_path();
    if (target.filename().empty()) return Fail(error, "cannot write " + path + ": no file name");
    // Same folder as the target, so the rename never crosses file systems.
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp-";
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(counter.fetch_add(1));
    fs::path tmp = dir / name;
    // O_EXCL makes the open fail if the name already exists, rather than write into another file.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(error, Errno("cannot create", tmp.string(), errno));
    // The data must be on disk before the rename; otherwise a crash could leave the new name
    // pointing at incomplete contents.
    if (!WriteFully(fd, data) || ::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return Fail(error, Errno("cannot write", tmp.string(), err));
    }
    // Some file systems report a delayed write error only at close, so the target is left
    // untouched until this succeeds.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Fail(error, Errno("cannot write", tmp.string(), err));
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Fail(error, Errno("cannot replace", path, err));
    }
    // The rename itself is durable only once the folder entry is on disk.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target has already been replaced by now, so the outcome of this step does not change the
    // result.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool Files::CreateDirectories(const std::string& path, std::string* error) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // The state of the path decides, not ec: a folder that already existed counts as success. ec
    // only supplies the message.
    if (fs::is_directory(path)) return true;
    return Fail(error, "cannot create folder " + path + ": " + (ec ? ec.message() : "a file is in the way"));
}

bool Files::Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool Files::IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool Files::IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool Files::Remove(const std::string& path, std::string* error) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return Fail(error, "cannot remove " + path + ": " + ec.message());
    return true;
}

bool Files::RemoveAll(const std::string& path, std::string* error) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return Fail(error, "cannot remove " + path + ": " + ec.message());
    return true;
}

std::optional<uint64_t> Files::FileSize(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return static_cast<uint64_t>(n);
}

std::vector<std::string> Files::ListFiles(const std::string& dir, std::string* error) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::path root(dir);
    // Folders that may not be read are skipped without an error.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        Fail(error, "cannot list " + dir + ": " + ec.message());
        return out;
    }
    for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            Fail(error, "cannot list " + dir + ": " + ec.message());
            break;
        }
        // Kept apart from ec, so an entry whose type cannot be read is left out without ending the
        // walk.
        std::error_code sec;
        if (it->is_regular_file(sec)) out.push_back(it->path().lexically_relative(root).generic_string());
    }
    // Directory iteration has no fixed order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace mv
