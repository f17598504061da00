#include "meetings/MeetingTranscriber.h"

#include "foundation/AppError.h"
#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "meetings/EchoRemoval.h"
#include "meetings/SpeakerResolver.h"
#include "meetings/SpeechRangeFinder.h"
#include "metrics/Metrics.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <chrono>
#include <set>

namespace vorlex {
namespace {

QString localized(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

const char* sideWord(TranscriptSegment::Speaker side) { return side == TranscriptSegment::Speaker::me ? "me" : "others"; }

// The languages Whisper decodes, by its own codes.
const std::set<QString>& whisperLanguages()
{
    static const std::set<QString> codes = [] {
        std::set<QString> all;
        for (const char* code :
             {"en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
              "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
              "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
              "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
              "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
              "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"})
            all.insert(QString::fromLatin1(code));
        return all;
    }();
    return codes;
}

} // namespace

MeetingTranscriber::MeetingTranscriber(SpeechToTextEngineFactory factory, double speakerWindow)
    : m_factory(std::move(factory))
    , m_speakerResolver(std::make_unique<SpeakerResolver>(speakerWindow))
    , m_queue(QStringLiteral("meeting-transcriber"))
{
}

// The queue finishes what was posted before the engine goes.
MeetingTranscriber::~MeetingTranscriber() = default;

std::vector<MeetingTranscriber::Model> MeetingTranscriber::models()
{
    return {
        {QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB"), localized("meetings.whisper.turbo")},
        {QStringLiteral("openai_whisper-large-v3_947MB"), localized("meetings.whisper.large")},
        {QStringLiteral("openai_whisper-base"), localized("meetings.whisper.base")},
    };
}

std::optional<QString> MeetingTranscriber::languageCode(const QString& setting)
{
    const QString trimmed = setting.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QString primary = trimmed.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).toLower();
    static const std::map<QString, QString> aliases = {
        {QStringLiteral("nb"), QStringLiteral("no")}, {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("ji"), QStringLiteral("yi")},
        {QStringLiteral("jv"), QStringLiteral("jw")}, {QStringLiteral("fil"), QStringLiteral("tl")},
    };
    if (const auto alias = aliases.find(primary); alias != aliases.end())
        primary = alias->second;
    if (!whisperLanguages().contains(primary)) {
        logInfo(QStringLiteral("Toplantı dili %1 konuşma modelinde yok; dil kendiliğinden bulunacak.").arg(setting));
        return std::nullopt;
    }
    return primary;
}

DecodingOptions MeetingTranscriber::decodingOptions(const std::optional<QString>& language)
{
    DecodingOptions options;
    options.language = language;
    options.detectLanguage = !language.has_value();
    return options;
}

QList<TranscriptSegment> MeetingTranscriber::makeSegments(const Part& part, const Channel& channel,
                                                          const std::optional<Speakers>& speakers)
{
    QList<TranscriptSegment> out;
    for (const EngineResult& result : part.results) {
        for (const EngineSegment& segment : result.segments) {
            // Compared in single precision, strictly: the thresholds themselves keep a line.
            if ((segment.noSpeechProb > 0.6f && segment.avgLogprob < -0.7f) || segment.compressionRatio > 2.4f)
                continue;
            const double s = part.rangeStart + double(segment.start);
            const double e = part.rangeStart + double(segment.end);
            TranscriptSegment made;
            made.id = QUuid::createUuid();
            made.speaker = channel.side;
            if (channel.side == TranscriptSegment::Speaker::others && speakers) {
                const Span* chosen = nullptr;
                double best = 0;
                for (const Span& span : speakers->spans) {
                    const double overlap = std::min(span.end, e) - std::max(span.start, s);
                    if (overlap > best) {
                        best = overlap;
                        chosen = &span;
                    }
                }
                if (chosen) {
                    made.speakerIndex = chosen->speakerIndex;
                    if (const auto name = speakers->names.find(chosen->speakerIndex); name != speakers->names.end())
                        made.speakerName = name->second;
                }
            }
            made.start = channel.offset + s;
            made.end = channel.offset + e;
            made.text = segment.text.trimmed();
            if (!made.text.isEmpty())
                out.append(std::move(made));
        }
    }
    return out;
}

void MeetingTranscriber::loadModel(const QString& id)
{
    if (m_engine && m_loadedModel == id)
        return;
    logInfo(QStringLiteral("Whisper modeli hazırlanıyor: ") + id);
    // One engine at a time: the old one goes before the new one loads.
    m_engine.reset();
    m_loadedModel.reset();
    try {
        m_engine = m_factory(id);
    } catch (...) {
        throw AppError(Localization::shared().format(QStringLiteral("meetings.error.modelLoad"),
                                                     {errorDescription(std::current_exception())}));
    }
    if (m_engine)
        m_loadedModel = id;
    logInfo(QStringLiteral("Whisper modeli hazır."));
}

QCoro::Task<MeetingTranscriber::Result> MeetingTranscriber::transcribe(Request request)
{
    const AsyncMutex::Lock held = co_await m_gate.lock();
    auto work = [this, request = std::move(request)] { return run(request); };
    co_return co_await runOn(m_queue, std::move(work));
}

MeetingTranscriber::Result MeetingTranscriber::run(const Request& request)
{
    loadModel(request.model);
    if (!m_engine)
        throw AppError(localized("meetings.error.modelNotReady"));
    const auto started = std::chrono::steady_clock::now();
    const DecodingOptions options = decodingOptions(languageCode(request.language));

    std::vector<Channel> channels;
    const QString mic = request.micPath.value_or(Meeting::micFile(request.meetingID));
    const QString system = request.systemPath.value_or(Meeting::systemFile(request.meetingID));
    if (QFileInfo(mic).isFile())
        channels.push_back({mic, TranscriptSegment::Speaker::me, request.micOffset});
    if (QFileInfo(system).isFile())
        channels.push_back({system, TranscriptSegment::Speaker::others, request.systemOffset});
    if (channels.empty())
        throw AppError(localized("meetings.error.audioMissing"));

    std::optional<Speakers> speakers;
    if (request.separateSpeakers && QFileInfo(system).isFile()) {
        try {
            speakers = m_speakerResolver->resolve(system, request.speakerMarks, request.systemOffset);
        } catch (...) {
            logError(QStringLiteral("Konuşmacı ayrımı yapılamadı: ") + errorDescription(std::current_exception()));
        }
    }

    QList<TranscriptSegment> collected;
    std::optional<std::exception_ptr> firstError;
    for (size_t i = 0; i < channels.size(); ++i) {
        const Channel& channel = channels[i];
        if (request.progress)
            request.progress(double(i) / double(channels.size()));
        try {
            std::vector<Part> parts;
            if (channel.side == TranscriptSegment::Speaker::me) {
                parts.push_back({0, m_engine->transcribe(channel.path, options)});
            } else {
                for (const SpeechRange& range : speechRanges(channel.path)) {
                    const std::vector<float> samples = m_engine->loadAudio(channel.path, range.start, range.end);
                    parts.push_back({range.start, m_engine->transcribe(samples, options)});
                }
            }
            for (const Part& part : parts)
                collected.append(makeSegments(part, channel, speakers));
        } catch (...) {
            logError(QStringLiteral("Toplantı kanalı yazıya dökülemedi (%1): ").arg(QLatin1String(sideWord(channel.side)))
                     + errorDescription(std::current_exception()));
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (request.progress)
        request.progress(1.0);
    if (collected.isEmpty() && firstError)
        std::rethrow_exception(*firstError);

    double audio = 0;
    for (const TranscriptSegment& s : collected)
        audio = std::max(audio, s.end);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!collected.isEmpty() && audio > 0 && elapsed > 0)
        Metrics::shared().recordDuration(QStringLiteral("whisper_speed"), audio / elapsed, {1, 3, 10});

    QList<TranscriptSegment> segments = removeEchoCopies(collected);
    std::stable_sort(segments.begin(), segments.end(),
                     [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.start < b.start; });
    Result result{std::move(segments), std::nullopt};
    if (firstError)
        result.warning = errorDescription(*firstError);
    return result;
}

} // namespace vorlex
