/*
 * Joins a listed file's key and digest into one text line and registers the record with the type
 * registry.
 */
#include "launcher/FileMD5.h"

namespace mv {

std::string FileMD5::ToString() const { return key + "|" + md5; }

void FileMD5::Declare(TypeBuilder<FileMD5>& t) {
    t.Module("Mistvale")
        .Constructor<>()
        .Field("key", &FileMD5::key)
        .Field("md5", &FileMD5::md5)
        .Field("state", &FileMD5::state)
        .Method("ToString", &FileMD5::ToString);
}

}  // namespace mv
