#pragma once
// Screen settings of the device.
namespace mv {

struct SleepTimeout {
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
};

struct Screen {
    static inline int sleepTimeout = SleepTimeout::SystemSetting;
    static inline int width = 1280;
    static inline int height = 720;
};

}  // namespace mv
