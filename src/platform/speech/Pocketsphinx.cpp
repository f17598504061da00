#include "platform/speech/Pocketsphinx.h"

#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "foundation/DynamicLibrary.h"
#include "platform/speech/ModelDefinition.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace vorlex {

const Pocketsphinx* Pocketsphinx::load()
{
    static const Pocketsphinx* const loaded = []() -> const Pocketsphinx* {
        static DynamicLibrary decoder("libpocketsphinx.so.3");
        static DynamicLibrary base("libsphinxbase.so.3");
        static Pocketsphinx api;
#define VORLEX_RESOLVE(library, name) library.resolve(api.name, #name)
        const bool complete = VORLEX_RESOLVE(decoder, ps_args) && VORLEX_RESOLVE(decoder, ps_init)
            && VORLEX_RESOLVE(decoder, ps_free) && VORLEX_RESOLVE(decoder, ps_start_utt)
            && VORLEX_RESOLVE(decoder, ps_process_raw) && VORLEX_RESOLVE(decoder, ps_end_utt)
            && VORLEX_RESOLVE(decoder, ps_get_hyp) && VORLEX_RESOLVE(decoder, ps_get_feat)
            && VORLEX_RESOLVE(decoder, ps_get_logmath) && VORLEX_RESOLVE(decoder, ps_seg_iter)
            && VORLEX_RESOLVE(decoder, ps_seg_next) && VORLEX_RESOLVE(decoder, ps_seg_word)
            && VORLEX_RESOLVE(decoder, ps_seg_frames) && VORLEX_RESOLVE(decoder, ps_seg_prob)
            && VORLEX_RESOLVE(base, cmd_ln_init) && VORLEX_RESOLVE(base, cmd_ln_free_r)
            && VORLEX_RESOLVE(base, cmn_live_set) && VORLEX_RESOLVE(base, cmn_live_get)
            && VORLEX_RESOLVE(base, err_set_logfp) && VORLEX_RESOLVE(base, logmath_log_to_ln);
#undef VORLEX_RESOLVE
        if (!complete) {
            logError(QStringLiteral("Konuşma tanıma kitaplığı açılamadı (Debian paketi libpocketsphinx3): ")
                + decoder.error() + QLatin1Char(' ') + base.error());
            return nullptr;
        }
        // pocketsphinx logs every step of a load to stderr; the program keeps its own log.
        api.err_set_logfp(nullptr);
        return &api;
    }();
    return loaded;
}

const Pocketsphinx& Pocketsphinx::require()
{
    const Pocketsphinx* api = load();
    if (!api)
        throw AppError(QStringLiteral("pocketsphinx did not open (Debian package libpocketsphinx3)"));
    return *api;
}

ps_decoder_t* Pocketsphinx::loadModel(const QString& folder, bool removeSilence)
{
    const Pocketsphinx* api = &require();
    const QByteArray acoustic = QFile::encodeName(folder + QStringLiteral("/en-us"));
    const QByteArray language = QFile::encodeName(folder + QStringLiteral("/en-us.lm.bin"));
    const QByteArray dictionary = QFile::encodeName(folder + QStringLiteral("/cmudict-en-us.dict"));
    for (const QByteArray& file : { language, dictionary }) {
        if (!QFileInfo(QFile::decodeName(file)).isFile())
            throw AppError(QStringLiteral("missing model file ") + QFile::decodeName(file));
    }
    if (!modelDefinitionIsWhole(QFile::decodeName(acoustic) + QStringLiteral("/mdef")))
        throw AppError(QStringLiteral("the model definition is missing or damaged: ") + folder);
    cmd_ln_t* config = api->cmd_ln_init(nullptr, api->ps_args(), TRUE, "-hmm", acoustic.constData(), "-lm",
        language.constData(), "-dict", dictionary.constData(), "-remove_silence",
        removeSilence ? "yes" : "no", nullptr);
    if (!config)
        throw AppError(QStringLiteral("the decoder's settings were refused"));
    ps_decoder_t* decoder = api->ps_init(config);
    api->cmd_ln_free_r(config);
    if (!decoder)
        throw AppError(QStringLiteral("the model did not load: ") + folder);
    return decoder;
}

} // namespace vorlex
