#include "platform/audio/Ffmpeg.h"

#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "foundation/DynamicLibrary.h"

extern "C" {
#include <libavcodec/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/version.h>
}

namespace vorlex {

const Ffmpeg* Ffmpeg::load()
{
    static const Ffmpeg* const loaded = []() -> const Ffmpeg* {
        static DynamicLibrary util("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
        static DynamicLibrary codec("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
        static DynamicLibrary format("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
        static Ffmpeg api;
#define VORLEX_RESOLVE(library, name) library.resolve(api.name, #name)
        const bool complete = VORLEX_RESOLVE(util, av_audio_fifo_alloc)
            && VORLEX_RESOLVE(util, av_audio_fifo_free) && VORLEX_RESOLVE(util, av_audio_fifo_read)
            && VORLEX_RESOLVE(util, av_audio_fifo_size) && VORLEX_RESOLVE(util, av_audio_fifo_write)
            && VORLEX_RESOLVE(util, av_channel_layout_copy) && VORLEX_RESOLVE(util, av_channel_layout_default)
            && VORLEX_RESOLVE(util, av_dict_free) && VORLEX_RESOLVE(util, av_dict_set)
            && VORLEX_RESOLVE(util, av_frame_alloc) && VORLEX_RESOLVE(util, av_frame_free)
            && VORLEX_RESOLVE(util, av_frame_get_buffer) && VORLEX_RESOLVE(util, av_frame_unref)
            && VORLEX_RESOLVE(util, av_get_packed_sample_fmt) && VORLEX_RESOLVE(util, av_log_set_level)
            && VORLEX_RESOLVE(util, av_rescale_q) && VORLEX_RESOLVE(util, av_sample_fmt_is_planar)
            && VORLEX_RESOLVE(util, av_strerror) && VORLEX_RESOLVE(codec, av_packet_alloc)
            && VORLEX_RESOLVE(codec, av_packet_free) && VORLEX_RESOLVE(codec, av_packet_rescale_ts)
            && VORLEX_RESOLVE(codec, av_packet_unref) && VORLEX_RESOLVE(codec, avcodec_alloc_context3)
            && VORLEX_RESOLVE(codec, avcodec_find_decoder) && VORLEX_RESOLVE(codec, avcodec_find_encoder)
            && VORLEX_RESOLVE(codec, avcodec_flush_buffers) && VORLEX_RESOLVE(codec, avcodec_free_context)
            && VORLEX_RESOLVE(codec, avcodec_open2) && VORLEX_RESOLVE(codec, avcodec_parameters_from_context)
            && VORLEX_RESOLVE(codec, avcodec_parameters_to_context)
            && VORLEX_RESOLVE(codec, avcodec_receive_frame) && VORLEX_RESOLVE(codec, avcodec_receive_packet)
            && VORLEX_RESOLVE(codec, avcodec_send_frame) && VORLEX_RESOLVE(codec, avcodec_send_packet)
            && VORLEX_RESOLVE(format, av_find_best_stream) && VORLEX_RESOLVE(format, av_read_frame)
            && VORLEX_RESOLVE(format, av_seek_frame) && VORLEX_RESOLVE(format, av_write_frame)
            && VORLEX_RESOLVE(format, av_write_trailer)
            && VORLEX_RESOLVE(format, avformat_alloc_output_context2)
            && VORLEX_RESOLVE(format, avformat_close_input)
            && VORLEX_RESOLVE(format, avformat_find_stream_info)
            && VORLEX_RESOLVE(format, avformat_free_context) && VORLEX_RESOLVE(format, avformat_new_stream)
            && VORLEX_RESOLVE(format, avformat_open_input) && VORLEX_RESOLVE(format, avformat_write_header)
            && VORLEX_RESOLVE(format, avio_closep) && VORLEX_RESOLVE(format, avio_flush)
            && VORLEX_RESOLVE(format, avio_open);
#undef VORLEX_RESOLVE
        if (!complete) {
            logError(QStringLiteral(
                         "Ses dosyası kitaplığı açılamadı (Debian paketleri libavformat59, libavcodec59): ")
                + util.error() + QLatin1Char(' ') + codec.error() + QLatin1Char(' ') + format.error());
            return nullptr;
        }
        // FFmpeg's own lines (the encoder's statistics at every close) would go to stderr; its
        // errors reach the callers as exceptions.
        api.av_log_set_level(AV_LOG_ERROR);
        return &api;
    }();
    return loaded;
}

const Ffmpeg& Ffmpeg::require()
{
    const Ffmpeg* api = load();
    if (!api)
        throw AppError(
            QStringLiteral("FFmpeg's libraries did not open (Debian packages libavformat59, libavcodec59)"));
    return *api;
}

QString ffmpegText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Ffmpeg::require().av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void checkFfmpeg(int code, const char* what)
{
    if (code < 0)
        throw AppError(QString::fromLatin1(what) + QStringLiteral(": ") + ffmpegText(code));
}

} // namespace vorlex
