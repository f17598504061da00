#pragma once

#include <pulse/pulseaudio.h>

namespace vorlex {

// libpulse, opened at the first use of the sound server rather than with the program: with the
// codec libraries it pulls in (libsndfile, FLAC, Vorbis, Opus, mpg123, LAME) it is a dozen
// libraries that every start would load and relocate beside the renderer's. Members bear the
// names of the functions they point to.
struct LibPulse {
    decltype(&::pa_bytes_to_usec) pa_bytes_to_usec = nullptr;
    decltype(&::pa_context_connect) pa_context_connect = nullptr;
    decltype(&::pa_context_disconnect) pa_context_disconnect = nullptr;
    decltype(&::pa_context_errno) pa_context_errno = nullptr;
    decltype(&::pa_context_get_server_info) pa_context_get_server_info = nullptr;
    decltype(&::pa_context_get_sink_info_by_index) pa_context_get_sink_info_by_index = nullptr;
    decltype(&::pa_context_get_sink_info_list) pa_context_get_sink_info_list = nullptr;
    decltype(&::pa_context_get_sink_input_info) pa_context_get_sink_input_info = nullptr;
    decltype(&::pa_context_get_sink_input_info_list) pa_context_get_sink_input_info_list = nullptr;
    decltype(&::pa_context_get_source_info_by_name) pa_context_get_source_info_by_name = nullptr;
    decltype(&::pa_context_get_source_info_list) pa_context_get_source_info_list = nullptr;
    decltype(&::pa_context_get_state) pa_context_get_state = nullptr;
    decltype(&::pa_context_new) pa_context_new = nullptr;
    decltype(&::pa_context_ref) pa_context_ref = nullptr;
    decltype(&::pa_context_set_state_callback) pa_context_set_state_callback = nullptr;
    decltype(&::pa_context_set_subscribe_callback) pa_context_set_subscribe_callback = nullptr;
    decltype(&::pa_context_subscribe) pa_context_subscribe = nullptr;
    decltype(&::pa_context_unref) pa_context_unref = nullptr;
    decltype(&::pa_gettimeofday) pa_gettimeofday = nullptr;
    decltype(&::pa_mainloop_free) pa_mainloop_free = nullptr;
    decltype(&::pa_mainloop_get_api) pa_mainloop_get_api = nullptr;
    decltype(&::pa_mainloop_iterate) pa_mainloop_iterate = nullptr;
    decltype(&::pa_mainloop_new) pa_mainloop_new = nullptr;
    decltype(&::pa_mainloop_wakeup) pa_mainloop_wakeup = nullptr;
    decltype(&::pa_operation_cancel) pa_operation_cancel = nullptr;
    decltype(&::pa_operation_get_state) pa_operation_get_state = nullptr;
    decltype(&::pa_operation_set_state_callback) pa_operation_set_state_callback = nullptr;
    decltype(&::pa_operation_unref) pa_operation_unref = nullptr;
    decltype(&::pa_proplist_gets) pa_proplist_gets = nullptr;
    decltype(&::pa_sample_spec_valid) pa_sample_spec_valid = nullptr;
    decltype(&::pa_stream_connect_playback) pa_stream_connect_playback = nullptr;
    decltype(&::pa_stream_connect_record) pa_stream_connect_record = nullptr;
    decltype(&::pa_stream_disconnect) pa_stream_disconnect = nullptr;
    decltype(&::pa_stream_drain) pa_stream_drain = nullptr;
    decltype(&::pa_stream_drop) pa_stream_drop = nullptr;
    decltype(&::pa_stream_flush) pa_stream_flush = nullptr;
    decltype(&::pa_stream_get_context) pa_stream_get_context = nullptr;
    decltype(&::pa_stream_get_state) pa_stream_get_state = nullptr;
    decltype(&::pa_stream_get_time) pa_stream_get_time = nullptr;
    decltype(&::pa_stream_get_timing_info) pa_stream_get_timing_info = nullptr;
    decltype(&::pa_stream_new) pa_stream_new = nullptr;
    decltype(&::pa_stream_peek) pa_stream_peek = nullptr;
    decltype(&::pa_stream_readable_size) pa_stream_readable_size = nullptr;
    decltype(&::pa_stream_set_monitor_stream) pa_stream_set_monitor_stream = nullptr;
    decltype(&::pa_stream_set_moved_callback) pa_stream_set_moved_callback = nullptr;
    decltype(&::pa_stream_set_read_callback) pa_stream_set_read_callback = nullptr;
    decltype(&::pa_stream_set_state_callback) pa_stream_set_state_callback = nullptr;
    decltype(&::pa_stream_set_write_callback) pa_stream_set_write_callback = nullptr;
    decltype(&::pa_stream_trigger) pa_stream_trigger = nullptr;
    decltype(&::pa_stream_unref) pa_stream_unref = nullptr;
    decltype(&::pa_stream_update_timing_info) pa_stream_update_timing_info = nullptr;
    decltype(&::pa_stream_writable_size) pa_stream_writable_size = nullptr;
    decltype(&::pa_stream_write) pa_stream_write = nullptr;
    decltype(&::pa_strerror) pa_strerror = nullptr;
    decltype(&::pa_threaded_mainloop_free) pa_threaded_mainloop_free = nullptr;
    decltype(&::pa_threaded_mainloop_get_api) pa_threaded_mainloop_get_api = nullptr;
    decltype(&::pa_threaded_mainloop_lock) pa_threaded_mainloop_lock = nullptr;
    decltype(&::pa_threaded_mainloop_new) pa_threaded_mainloop_new = nullptr;
    decltype(&::pa_threaded_mainloop_set_name) pa_threaded_mainloop_set_name = nullptr;
    decltype(&::pa_threaded_mainloop_signal) pa_threaded_mainloop_signal = nullptr;
    decltype(&::pa_threaded_mainloop_start) pa_threaded_mainloop_start = nullptr;
    decltype(&::pa_threaded_mainloop_stop) pa_threaded_mainloop_stop = nullptr;
    decltype(&::pa_threaded_mainloop_unlock) pa_threaded_mainloop_unlock = nullptr;
    decltype(&::pa_threaded_mainloop_wait) pa_threaded_mainloop_wait = nullptr;
    decltype(&::pa_timeval_add) pa_timeval_add = nullptr;
    decltype(&::pa_usec_to_bytes) pa_usec_to_bytes = nullptr;

    // The library, opened at the first call from any thread; null when it or one of its
    // functions is missing (logged once).
    static const LibPulse* load();
    // As load, for code that runs only once the library opened (on a live context, stream or
    // loop); a missing library throws AppError naming its Debian package.
    static const LibPulse& require();
};

// The open library, for calls on what it made.
inline const LibPulse& pulse() { return LibPulse::require(); }

} // namespace vorlex
