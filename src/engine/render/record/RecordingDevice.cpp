/*
 * Converts each submitted frame into a record through a look cache kept across frames, and
 * optionally archives a copy.
 */
#include "engine/render/record/RecordingDevice.h"

#include "engine/render/Graphics.h"

namespace mv {

void RecordingDevice::Submit(const Frame& frame) {
    last_ = FrameRecord::From(frame, &looks_);
    if (keepAll_) all_.push_back(last_);
}

RecordingDevice* RecordingDevice::Installed() { return dynamic_cast<RecordingDevice*>(&Graphics::Device()); }

}  // namespace mv
