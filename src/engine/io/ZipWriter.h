#pragma once
// Writes ZIP archives whose bytes depend only on their entries: entries in name
// order (or the order given), one fixed time, fixed permissions. Media that are
// compressed already (PNG, JPEG, Ogg, MP3, ZIP) are stored, the rest deflated.
// So rebuilding unchanged input gives byte-identical archives (libzip).
#include <string>
#include <utility>
#include <vector>

namespace mv {

class ZipWriter {
public:
    // An entry; a name given again replaces the earlier bytes.
    ZipWriter& Add(std::string name, std::string bytes);
    // Entries that must come first, in this order (a format's own index file).
    ZipWriter& AddFirst(std::string name, std::string bytes);
    bool Empty() const { return entries_.empty() && first_.empty(); }

    // Replaces the file at `path` (its folder must exist); false with the cause.
    bool Write(const std::string& path, std::string* error = nullptr) const;

    static bool StoredUncompressed(const std::string& name);

private:
    std::vector<std::pair<std::string, std::string>> first_;
    std::vector<std::pair<std::string, std::string>> entries_;  // kept sorted by name
};

}  // namespace mv
