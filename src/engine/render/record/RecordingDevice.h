#pragma once
// The headless default backend: draws nothing and keeps the last submitted
// frame as data (FrameRecord), so tests and `--dump-frame` can say what was
// shown; a draw's look is recorded again only when its material state changed.
// Main thread only.
#include <vector>

#include "engine/render/FrameRecord.h"
#include "engine/render/RenderDevice.h"

namespace mv {

class RecordingDevice : public RenderDevice {
public:
    const char* Name() const override { return "recording"; }
    void Submit(const Frame& frame) override;
    int LastDrawCalls() const override { return last_.batches; }

    // The last frame submitted (the camera renders of a frame come first, the
    // frame itself last).
    const FrameRecord& Last() const { return last_; }
    // Every frame submitted since the last Clear, when keeping them was asked for.
    void KeepAll(bool on) { keepAll_ = on; }
    const std::vector<FrameRecord>& All() const { return all_; }
    void Clear() { all_.clear(); last_ = {}; }

    // The installed recording backend, or null when another one is installed.
    static RecordingDevice* Installed();

private:
    FrameRecord last_;
    LookCache looks_;
    bool keepAll_ = false;
    std::vector<FrameRecord> all_;
};

}  // namespace mv
