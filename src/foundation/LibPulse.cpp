#include "foundation/LibPulse.h"

#include "foundation/AppError.h"
#include "foundation/DynamicLibrary.h"
#include "foundation/Log.h"

namespace vorlex {

const LibPulse* LibPulse::load()
{
    static const LibPulse* const loaded = []() -> const LibPulse* {
        static DynamicLibrary library("libpulse.so.0");
        static LibPulse api;
#define VORLEX_RESOLVE(name) library.resolve(api.name, #name)
        const bool complete = VORLEX_RESOLVE(pa_bytes_to_usec) && VORLEX_RESOLVE(pa_context_connect)
            && VORLEX_RESOLVE(pa_context_disconnect) && VORLEX_RESOLVE(pa_context_errno)
            && VORLEX_RESOLVE(pa_context_get_server_info) && VORLEX_RESOLVE(pa_context_get_sink_info_by_index)
            && VORLEX_RESOLVE(pa_context_get_sink_info_list) && VORLEX_RESOLVE(pa_context_get_sink_input_info)
            && VORLEX_RESOLVE(pa_context_get_sink_input_info_list)
            && VORLEX_RESOLVE(pa_context_get_source_info_by_name)
            && VORLEX_RESOLVE(pa_context_get_source_info_list) && VORLEX_RESOLVE(pa_context_get_state)
            && VORLEX_RESOLVE(pa_context_new) && VORLEX_RESOLVE(pa_context_ref)
            && VORLEX_RESOLVE(pa_context_set_state_callback)
            && VORLEX_RESOLVE(pa_context_set_subscribe_callback) && VORLEX_RESOLVE(pa_context_subscribe)
            && VORLEX_RESOLVE(pa_context_unref) && VORLEX_RESOLVE(pa_gettimeofday)
            && VORLEX_RESOLVE(pa_mainloop_free) && VORLEX_RESOLVE(pa_mainloop_get_api)
            && VORLEX_RESOLVE(pa_mainloop_iterate) && VORLEX_RESOLVE(pa_mainloop_new)
            && VORLEX_RESOLVE(pa_mainloop_wakeup) && VORLEX_RESOLVE(pa_operation_cancel)
            && VORLEX_RESOLVE(pa_operation_get_state) && VORLEX_RESOLVE(pa_operation_set_state_callback)
            && VORLEX_RESOLVE(pa_operation_unref) && VORLEX_RESOLVE(pa_proplist_gets)
            && VORLEX_RESOLVE(pa_sample_spec_valid) && VORLEX_RESOLVE(pa_stream_connect_playback)
            && VORLEX_RESOLVE(pa_stream_connect_record) && VORLEX_RESOLVE(pa_stream_disconnect)
            && VORLEX_RESOLVE(pa_stream_drain) && VORLEX_RESOLVE(pa_stream_drop)
            && VORLEX_RESOLVE(pa_stream_flush) && VORLEX_RESOLVE(pa_stream_get_context)
            && VORLEX_RESOLVE(pa_stream_get_state) && VORLEX_RESOLVE(pa_stream_get_time)
            && VORLEX_RESOLVE(pa_stream_get_timing_info) && VORLEX_RESOLVE(pa_stream_new)
            && VORLEX_RESOLVE(pa_stream_peek) && VORLEX_RESOLVE(pa_stream_readable_size)
            && VORLEX_RESOLVE(pa_stream_set_monitor_stream) && VORLEX_RESOLVE(pa_stream_set_moved_callback)
            && VORLEX_RESOLVE(pa_stream_set_read_callback) && VORLEX_RESOLVE(pa_stream_set_state_callback)
            && VORLEX_RESOLVE(pa_stream_set_write_callback) && VORLEX_RESOLVE(pa_stream_trigger)
            && VORLEX_RESOLVE(pa_stream_unref) && VORLEX_RESOLVE(pa_stream_update_timing_info)
            && VORLEX_RESOLVE(pa_stream_writable_size) && VORLEX_RESOLVE(pa_stream_write)
            && VORLEX_RESOLVE(pa_strerror) && VORLEX_RESOLVE(pa_threaded_mainloop_free)
            && VORLEX_RESOLVE(pa_threaded_mainloop_get_api) && VORLEX_RESOLVE(pa_threaded_mainloop_lock)
            && VORLEX_RESOLVE(pa_threaded_mainloop_new) && VORLEX_RESOLVE(pa_threaded_mainloop_set_name)
            && VORLEX_RESOLVE(pa_threaded_mainloop_signal) && VORLEX_RESOLVE(pa_threaded_mainloop_start)
            && VORLEX_RESOLVE(pa_threaded_mainloop_stop) && VORLEX_RESOLVE(pa_threaded_mainloop_unlock)
            && VORLEX_RESOLVE(pa_threaded_mainloop_wait) && VORLEX_RESOLVE(pa_timeval_add)
            && VORLEX_RESOLVE(pa_usec_to_bytes);
#undef VORLEX_RESOLVE
        if (!complete) {
            logError(QStringLiteral("libpulse açılamadı (Debian paketi libpulse0); ses sunucusuna bağlanılamıyor: ")
                     + library.error());
            return nullptr;
        }
        return &api;
    }();
    return loaded;
}

const LibPulse& LibPulse::require()
{
    const LibPulse* api = load();
    if (!api)
        throw AppError(QStringLiteral("libpulse did not open (Debian package libpulse0)"));
    return *api;
}

} // namespace vorlex
