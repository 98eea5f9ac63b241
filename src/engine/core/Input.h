#pragma once
// Input settings. Headless runs have no touches; the flags are kept for the
// code that sets them.
namespace mv {

struct Input {
    static inline bool multiTouchEnabled = true;
};

}  // namespace mv
