#pragma once
// One incoming server message. The numeric fields come from signed 16-bit header
// fields, sign-extended.
#include <cstdint>
#include <string>

namespace mv {

class Response {
public:
    int32_t MainId = 0;
    int32_t SubId = 0;
    int32_t MsgIndex = 0;
    int32_t ErrCode = 0;
    std::string Datas;
};

}  // namespace mv
