#pragma once
// A failure whose text is part of a member's contract (scripts match on it, as on
// GetFileMD5's "md5file() fail, error:" + cause). Every other failure of a bound
// member reaches the scripts after the member's name ("Cls.Method: why"); this one
// reaches them exactly as written.
#include "engine/core/TypeRegistry.h"

namespace mv {

class ContractError : public BindError {
public:
    using BindError::BindError;
};

}  // namespace mv
