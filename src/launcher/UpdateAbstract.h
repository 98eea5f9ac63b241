#pragma once
// The update summary: the parsed local and remote file lists and, per state, the
// entries an update adds, replaces or deletes. The launch manager owns one and
// runs the compares through it.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/TypeRegistry.h"
#include "launcher/BundleCRC.h"
#include "launcher/FileMD5.h"
#include "launcher/FileState.h"
#include "launcher/OrderedDictionary.h"

namespace mv {

class UpdateAbstract {
public:
    MV_CLASS(UpdateAbstract, void)

    using FileDict = OrderedDictionary<std::shared_ptr<FileMD5>>;
    using BundleDict = OrderedDictionary<std::shared_ptr<BundleCRC>>;

    UpdateAbstract();

    BundleDict local_bundle_abs, remote_bundle_abs;
    std::map<FileState, std::vector<std::shared_ptr<BundleCRC>>> bundle_records;
    FileDict local_file_abs, remote_file_abs;
    std::map<FileState, std::vector<std::shared_ptr<FileMD5>>> file_records;

    // Parses a "files.txt" text; every entry Stay. Lines without exactly two fields
    // are skipped, and so are lines whose key could name a path outside the
    // script folder (logged as errors).
    static FileDict _OrganizeMD5(std::string_view raw);
    // Parses a "BundleCRC.txt" text; every entry Stay. Lines with fewer than four
    // fields, an unreadable size, or an unsafe key are skipped (logged), and their
    // keys added to `refusedKeys`. A size may have blanks around it and a "+".
    static BundleDict _OrganizeCRC(std::string_view raw, std::set<std::string>* refusedKeys = nullptr);

    // Parses both texts into the local and remote dictionaries and appends the
    // differences to the records (nothing is cleared). A local bundle whose remote
    // line was refused stays as it is (logged), never counted as deleted.
    void BundleCompare(std::string_view local, std::string_view remote);
    void LuaFileCompare(std::string_view local, std::string_view remote);

    // Empties the records' lists (the pipeline does so after each update).
    void ClearRecords();

    // A key that is absolute, has a ".." segment, a backslash or a NUL (or is
    // empty) would name a path outside its folder. `rooted` keys ("/lua/...") may
    // begin with one "/".
    static bool IsSafeKey(std::string_view key, bool rooted);

    const std::vector<std::shared_ptr<FileMD5>>& FileRecords(FileState s) const;
    const std::vector<std::shared_ptr<BundleCRC>>& BundleRecords(FileState s) const;
};

}  // namespace mv
