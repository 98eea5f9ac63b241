#pragma once
// Writes ZIP archives for tests with libzip: files, folder entries and symbolic
// links, under any name (backslashes, "..", absolute paths included).
#include <string>
#include <vector>

namespace mv::test {

class ZipBuilder {
public:
    ZipBuilder& File(std::string name, std::string data, bool store = false);
    ZipBuilder& Dir(std::string name);  // stored as given (add the trailing "/")
    ZipBuilder& Symlink(std::string name, std::string target);

    // Writes the archive; false when libzip refuses.
    bool Write(const std::string& path) const;
    std::string ToBuffer() const;

private:
    enum class Kind { File, Dir, Symlink };
    struct Entry {
        Kind kind;
        std::string name, data;
        bool store = false;
    };
    std::vector<Entry> entries_;
};

}  // namespace mv::test
