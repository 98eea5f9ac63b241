#pragma once
// One server message as handed to the scripts.
#include <cstdint>
#include <string>

namespace mv {

class Instruction {
public:
    int32_t MSG = 0;       // message id
    int32_t Module = 0;    // module id
    int32_t PlayerID = 0;  // never set
    int32_t ErrorCode = 0;
    std::string Data;
};

}  // namespace mv
