#pragma once

#include <QtCore/QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace vorlex {

// FFmpeg's libraries, opened when the first audio file is written, read or measured rather
// than with the program: with the codecs they pull in they are some eighty libraries, which
// every start would load and relocate for what only a meeting needs. Members bear the names of
// the functions they point to.
struct Ffmpeg {
    // libavutil
    decltype(&::av_audio_fifo_alloc) av_audio_fifo_alloc = nullptr;
    decltype(&::av_audio_fifo_free) av_audio_fifo_free = nullptr;
    decltype(&::av_audio_fifo_read) av_audio_fifo_read = nullptr;
    decltype(&::av_audio_fifo_size) av_audio_fifo_size = nullptr;
    decltype(&::av_audio_fifo_write) av_audio_fifo_write = nullptr;
    decltype(&::av_channel_layout_copy) av_channel_layout_copy = nullptr;
    decltype(&::av_channel_layout_default) av_channel_layout_default = nullptr;
    decltype(&::av_dict_free) av_dict_free = nullptr;
    decltype(&::av_dict_set) av_dict_set = nullptr;
    decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype(&::av_frame_free) av_frame_free = nullptr;
    decltype(&::av_frame_get_buffer) av_frame_get_buffer = nullptr;
    decltype(&::av_frame_unref) av_frame_unref = nullptr;
    decltype(&::av_get_packed_sample_fmt) av_get_packed_sample_fmt = nullptr;
    decltype(&::av_log_set_level) av_log_set_level = nullptr;
    decltype(&::av_rescale_q) av_rescale_q = nullptr;
    decltype(&::av_sample_fmt_is_planar) av_sample_fmt_is_planar = nullptr;
    decltype(&::av_strerror) av_strerror = nullptr;
    // libavcodec
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_packet_rescale_ts) av_packet_rescale_ts = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
    decltype(&::avcodec_find_encoder) avcodec_find_encoder = nullptr;
    decltype(&::avcodec_flush_buffers) avcodec_flush_buffers = nullptr;
    decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype(&::avcodec_open2) avcodec_open2 = nullptr;
    decltype(&::avcodec_parameters_from_context) avcodec_parameters_from_context = nullptr;
    decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context = nullptr;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
    decltype(&::avcodec_receive_packet) avcodec_receive_packet = nullptr;
    decltype(&::avcodec_send_frame) avcodec_send_frame = nullptr;
    decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
    // libavformat
    decltype(&::av_find_best_stream) av_find_best_stream = nullptr;
    decltype(&::av_read_frame) av_read_frame = nullptr;
    decltype(&::av_seek_frame) av_seek_frame = nullptr;
    decltype(&::av_write_frame) av_write_frame = nullptr;
    decltype(&::av_write_trailer) av_write_trailer = nullptr;
    decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2 = nullptr;
    decltype(&::avformat_close_input) avformat_close_input = nullptr;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info = nullptr;
    decltype(&::avformat_free_context) avformat_free_context = nullptr;
    decltype(&::avformat_new_stream) avformat_new_stream = nullptr;
    decltype(&::avformat_open_input) avformat_open_input = nullptr;
    decltype(&::avformat_write_header) avformat_write_header = nullptr;
    decltype(&::avio_closep) avio_closep = nullptr;
    decltype(&::avio_flush) avio_flush = nullptr;
    decltype(&::avio_open) avio_open = nullptr;

    // The libraries, opened at the first call from any thread; null when one of them or one of
    // its functions is missing (logged once).
    static const Ffmpeg* load();
    // As load, but a missing library throws AppError naming its Debian package.
    static const Ffmpeg& require();
};

// FFmpeg's own text for an error code; the libraries are open, since the code came from them.
QString ffmpegText(int code);
// Throws AppError "what: FFmpeg's text" for a negative code.
void checkFfmpeg(int code, const char* what);

} // namespace vorlex
