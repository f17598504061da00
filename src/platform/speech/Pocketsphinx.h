#pragma once

#include <QtCore/QString>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/logmath.h>

namespace vorlex {

// pocketsphinx and sphinxbase, opened when the first decoder loads its model rather than with
// the program, which most starts never need them for. Members bear the names of the functions
// they point to.
struct Pocketsphinx {
    decltype(&::ps_args) ps_args = nullptr;
    decltype(&::ps_init) ps_init = nullptr;
    decltype(&::ps_free) ps_free = nullptr;
    decltype(&::ps_start_utt) ps_start_utt = nullptr;
    decltype(&::ps_process_raw) ps_process_raw = nullptr;
    decltype(&::ps_end_utt) ps_end_utt = nullptr;
    decltype(&::ps_get_hyp) ps_get_hyp = nullptr;
    decltype(&::ps_get_feat) ps_get_feat = nullptr;
    decltype(&::ps_get_logmath) ps_get_logmath = nullptr;
    decltype(&::ps_seg_iter) ps_seg_iter = nullptr;
    decltype(&::ps_seg_next) ps_seg_next = nullptr;
    decltype(&::ps_seg_word) ps_seg_word = nullptr;
    decltype(&::ps_seg_frames) ps_seg_frames = nullptr;
    decltype(&::ps_seg_prob) ps_seg_prob = nullptr;
    decltype(&::cmd_ln_init) cmd_ln_init = nullptr;
    decltype(&::cmd_ln_free_r) cmd_ln_free_r = nullptr;
    decltype(&::cmn_live_set) cmn_live_set = nullptr;
    decltype(&::cmn_live_get) cmn_live_get = nullptr;
    decltype(&::err_set_logfp) err_set_logfp = nullptr;
    decltype(&::logmath_log_to_ln) logmath_log_to_ln = nullptr;

    // The libraries, opened at the first call from any thread; null when one of them or one of
    // its functions is missing (logged once).
    static const Pocketsphinx* load();
    // As load, but a missing library throws AppError naming its Debian package.
    static const Pocketsphinx& require();

    // A decoder of its own on the en-US model in folder ("en-us", "en-us.lm.bin",
    // "cmudict-en-us.dict"), the model checked first since pocketsphinx reads it unchecked.
    // removeSilence false keeps every frame, so that frame times count from the audio's start.
    // Throws AppError when the libraries or a model file are missing or damaged, or the model
    // does not load. The caller frees it with ps_free.
    static ps_decoder_t* loadModel(const QString& folder, bool removeSilence);
};

} // namespace vorlex
