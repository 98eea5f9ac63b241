#pragma once
// FFmpeg and the hundred-odd libraries it pulls in cost about 20 ms at every
// process start, and most runs never play a video. So they are not linked: the
// first decoder opens them, and the calls go through the pointers below, named
// as the functions they point at (`ffmpeg::av_read_frame(...)`).
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// library, function
#define MV_FFMPEG_FUNCTIONS(X)                                                                                \
    X(avformat, avformat_open_input) X(avformat, avformat_find_stream_info) X(avformat, avformat_close_input) \
    X(avformat, av_find_best_stream) X(avformat, av_read_frame) X(avformat, av_seek_frame)                    \
    X(avformat, av_guess_frame_rate)                                                                          \
    X(avcodec, avcodec_alloc_context3) X(avcodec, avcodec_free_context) X(avcodec, avcodec_open2)            \
    X(avcodec, avcodec_parameters_to_context) X(avcodec, avcodec_send_packet)                                 \
    X(avcodec, avcodec_receive_frame) X(avcodec, avcodec_flush_buffers) X(avcodec, av_packet_alloc)           \
    X(avcodec, av_packet_free) X(avcodec, av_packet_unref)                                                    \
    X(avutil, av_frame_alloc) X(avutil, av_frame_free) X(avutil, av_frame_unref) X(avutil, av_frame_move_ref) \
    X(avutil, av_strerror)                                                                                    \
    X(swscale, sws_getContext) X(swscale, sws_getCachedContext) X(swscale, sws_freeContext)                  \
    X(swscale, sws_scale) X(swscale, sws_isSupportedInput)                                                    \
    X(swresample, swr_alloc_set_opts2) X(swresample, swr_init) X(swresample, swr_free)                       \
    X(swresample, swr_convert) X(swresample, swr_get_out_samples)

namespace mv::ffmpeg {

// Opens the libraries once (any thread); false, with the reason in `why`, when
// one is missing. Nothing below may be called before it returned true.
bool Load(std::string* why);

#define MV_FFMPEG_DECLARE(lib, fn) extern decltype(&::fn) fn;
MV_FFMPEG_FUNCTIONS(MV_FFMPEG_DECLARE)
#undef MV_FFMPEG_DECLARE

}  // namespace mv::ffmpeg
