// FFmpeg's libraries, opened at the first use rather than linked into every
// program: they bring some seventy shared libraries with them (every codec
// and its dependencies), which each process would otherwise map and
// relocate at start and scan at exit, whether it plays a movie or not.
// Internal to the stand-in's FFmpeg-backed modules.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <span>
#include <string>

namespace standin::ffmpeg {

// Every FFmpeg function the stand-in calls.
#define STANDIN_FFMPEG_FUNCTIONS(X) \
  X(av_channel_layout_compare)      \
  X(av_channel_layout_copy)         \
  X(av_channel_layout_default)      \
  X(av_channel_layout_uninit)       \
  X(av_frame_alloc)                 \
  X(av_frame_free)                  \
  X(av_frame_get_buffer)            \
  X(av_frame_unref)                 \
  X(av_free)                        \
  X(av_freep)                       \
  X(av_image_get_linesize)          \
  X(av_log_set_level)               \
  X(av_malloc)                      \
  X(av_pix_fmt_count_planes)        \
  X(av_pix_fmt_desc_get)            \
  X(av_rescale)                     \
  X(av_rescale_q)                   \
  X(av_rescale_q_rnd)               \
  X(av_rescale_rnd)                 \
  X(swr_alloc_set_opts2)            \
  X(swr_convert)                    \
  X(swr_free)                       \
  X(swr_get_out_samples)            \
  X(swr_init)                       \
  X(sws_freeContext)                \
  X(sws_getCachedContext)           \
  X(sws_isSupportedInput)           \
  X(sws_isSupportedOutput)          \
  X(sws_scale)                      \
  X(av_packet_alloc)                \
  X(av_packet_free)                 \
  X(av_packet_unref)                \
  X(avcodec_alloc_context3)         \
  X(avcodec_find_decoder)           \
  X(avcodec_flush_buffers)          \
  X(avcodec_free_context)           \
  X(avcodec_open2)                  \
  X(avcodec_parameters_to_context)  \
  X(avcodec_receive_frame)          \
  X(avcodec_send_packet)            \
  X(av_find_best_stream)            \
  X(av_probe_input_buffer2)         \
  X(av_read_frame)                  \
  X(av_seek_frame)                  \
  X(avformat_alloc_context)         \
  X(avformat_close_input)           \
  X(avformat_find_stream_info)      \
  X(avformat_open_input)            \
  X(avio_alloc_context)             \
  X(avio_context_free)              \
  X(avio_seek)

struct Functions {
#define STANDIN_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
  STANDIN_FFMPEG_FUNCTIONS(STANDIN_FFMPEG_POINTER)
#undef STANDIN_FFMPEG_POINTER
};

// Opens the libraries (by the major versions the stand-in was built
// against) once a process and finds the functions; FFmpeg's own messages
// are then turned off. False when a library or a function is missing: the
// first failure writes which one, and why, to the standard error stream,
// and every later call answers false at once. Safe from any thread.
bool LoadLibraries();

// Opens the libraries `names` in order and finds every function in them.
// Empty with `out` filled when all are there; else the reason (naming the
// library that would not open, with the loader's words, or the missing
// function), with `out` untouched and nothing left open.
std::string OpenLibraries(std::span<const char* const> names, Functions* out);

// Whether LoadLibraries has answered true: what an object that may never
// have been used asks before it frees what it holds, without opening them.
bool Loaded();

// The functions. Only reached by code that runs after LoadLibraries
// answered true (an open that succeeded); anything else is a fault in the
// stand-in and ends the process with a message.
const Functions& Av();

}  // namespace standin::ffmpeg
