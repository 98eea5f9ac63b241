#pragma once
// What an update does with one listed file.

namespace mv {

enum class FileState : int { Stay = 0, Delete = 1, Add = 2, Replace = 3 };

}  // namespace mv
