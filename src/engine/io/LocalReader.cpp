/*
 * Reads local files and entries inside zip packages through one interface, chosen by the URL. Open
 * has Parse split the URL into a path and an optional entry name, then sets up either a plain
 * descriptor or a libzip archive with an open entry. Read follows whichever is set, looking at the
 * entry first. Close releases both kinds and restores the empty state, so a reader can be opened
 * again for another URL.
 */
#include "engine/io/LocalReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace mv {

namespace {

constexpr std::string_view kFile = "file://";
constexpr std::string_view kJar = "jar:file://";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is.
std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs two characters after the "%". "%41" gives 4 * 16 + 1 = 65, which is "A", while
        // "100%" and "%zz" pass through unchanged.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Only s is lowercased, so prefix must already be in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// "file://" authority: empty or "localhost"; what follows is an absolute path.
bool LocalPath(std::string_view rest, std::string& path, std::string& error) {
    // Removes 9 of the 10 matched characters, keeping the slash: "localhost/a" becomes "/a".
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with("/")) {
        error = "Unsupported file URL host or relative path";
        return false;
    }
    path = Unescape(rest);
    // "%00" decodes to a null byte, which would end the path early in the C calls and open a
    // different file.
    if (path.find('\0') != std::string::npos) {
        error = "Malformed file URL";
        return false;
    }
    return true;
}

}  // namespace

bool LocalReader::Handles(std::string_view url) { return StartsWithNoCase(url, kFile) || StartsWithNoCase(url, kJar); }

bool LocalReader::Parse(std::string_view url, std::string& path, std::optional<std::string>& entry,
                        std::string& error) {
    entry.reset();
    bool jar = StartsWithNoCase(url, kJar);
    if (!jar && !StartsWithNoCase(url, kFile)) {
        error = "Unsupported URL";
        return false;
    }
    std::string_view rest = url.substr(jar ? kJar.size() : kFile.size());
    // The query and fragment are cut before unescaping, so an escaped "%3F" or "%23" stays part of
    // the file name.
    if (auto q = rest.find_first_of("?#"); q != std::string_view::npos) rest = rest.substr(0, q);
    if (!jar) return LocalPath(rest, path, error);
    auto bang = rest.find("!/");
    if (bang == std::string_view::npos) {
        error = "Malformed jar URL: no \"!/\" after the package";
        return false;
    }
    if (!LocalPath(rest.substr(0, bang), path, error)) return false;
    // The separator is searched for in the raw text and each side is decoded afterwards, so an
    // escaped "%21/" does not split the URL.
    std::string name = Unescape(rest.substr(bang + 2));
    if (name.empty()) {
        error = "Malformed jar URL: no entry name";
        return false;
    }
    entry = std::move(name);
    return true;
}

LocalReader::~LocalReader() { Close(); }

// The entry belongs to the archive and is closed before it. Resetting the members makes a second
// call harmless, which matters because Open, its failure paths and the destructor all call this.
void LocalReader::Close() {
    if (entry_) zip_fclose(entry_);
    if (archive_) zip_discard(archive_);
    if (fd_ >= 0) ::close(fd_);
    entry_ = nullptr;
    archive_ = nullptr;
    fd_ = -1;
    size_ = -1;
}

bool LocalReader::Open(std::string_view url, std::string& error) {
    Close();
    std::string path;
    std::optional<std::string> entry;
    if (!Parse(url, path, entry, error)) return false;
    if (!entry) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
            // The message is built before Close, whose own calls could change errno.
            error = "Cannot read " + path + ": " + std::strerror(errno);
            Close();
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            error = "Cannot read " + path + ": is a directory";
            Close();
            return false;
        }
        size_ = st.st_size;
        return true;
    }
    // libzip reports an open failure through this code, as there is no archive object to ask; the
    // code is turned into text below.
    int zerr = 0;
    archive_ = zip_open(path.c_str(), ZIP_RDONLY, &zerr);
    if (!archive_) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, zerr);
        error = "Cannot open package " + path + ": " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
    zip_int64_t index = zip_name_locate(archive_, entry->c_str(), 0);
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 || zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
        error = "No entry " + *entry + " in package " + path;
        Close();
        return false;
    }
    entry_ = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!entry_) {
        // The error text comes from the archive, so it must be copied before Close discards it.
        error = "Cannot read entry " + *entry + " in package " + path + ": " + zip_strerror(archive_);
        Close();
        return false;
    }
    // A zip entry's size counts only if libzip marks the field as valid; otherwise it stays -1 for
    // unknown.
    size_ = (st.valid & ZIP_STAT_SIZE) ? static_cast<int64_t>(st.size) : -1;
    return true;
}

// Returns the number of bytes read, which may be less than cap, 0 at the end, or -1 with error
// set. On success error is left as it was.
int64_t LocalReader::Read(char* buf, size_t cap, std::string& error) {
    if (entry_) {
        zip_int64_t n = zip_fread(entry_, buf, cap);
        if (n < 0) error = std::string("Cannot read package entry: ") + zip_file_strerror(entry_);
        return n;
    }
    if (fd_ < 0) {
        error = "Not open";
        return -1;
    }
    for (;;) {
        ssize_t n = ::read(fd_, buf, cap);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = std::string("Cannot read file: ") + std::strerror(errno);
        return -1;
    }
}

}  // namespace mv
