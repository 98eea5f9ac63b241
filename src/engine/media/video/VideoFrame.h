#pragma once
// What the video decoder hands the main thread: the clip's facts once opened,
// and each picture's index, time and size; `rgba` holds the picture as RGBA8
// rows, top row first, once someone asked for it (VideoPlayer::currentFrame).
#include <cstdint>
#include <string>
#include <vector>

namespace mv {

struct VideoInfo {
    int width = 0, height = 0;
    double frameRate = 0;
    double length = 0;       // seconds
    int64_t frameCount = 0;  // estimated from the container when it does not say
    bool hasAudio = false;
};

struct VideoFrame {
    int64_t index = 0;
    double pts = 0;  // seconds from the clip's start
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

}  // namespace mv
