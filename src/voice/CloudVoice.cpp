/*
 * Turns a voice id into a provider and a voice name, then speaks text by posting it to that
 * provider and passing the PCM audio on while the reply arrives. synthesize settles the id and the
 * key before handing over to openAISpeech or geminiSpeech. Both send through sendSpeechRequest,
 * which returns once the headers are in, and read the body from the stream it gives back. OpenAI's
 * body is cut straight into chunks, while Gemini's comes as event lines whose Base64 audio
 * takeGeminiLine decodes. A status other than 200 is thrown before a chunk is delivered, but a
 * later failure can follow chunks already handed out.
 */
#include "voice/CloudVoice.h"

#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Graphemes.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "llm/APIErrorMapping.h"
#include "llm/ByteStream.h"
#include "llm/GeminiClient.h"
#include "llm/HTTPTransfer.h"
#include "llm/ProviderCall.h"
#include "llm/ProviderEndpoint.h"
#include "llm/RetryingTransport.h"
#include "voice/OpenAIAudio.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <utility>

using namespace std::chrono_literals;

namespace vorlex {

namespace {

// Lower case because these go into the id and from there into the request unchanged; voices()
// capitalises the display name alone. synthesize does not look a name up here, so an id with an
// unlisted name still reaches the provider.
constexpr std::array kOpenAIVoices = {"alloy", "ash",   "ballad",  "coral", "echo",  "fable", "nova",
                                      "onyx",  "sage",  "shimmer", "verse", "marin", "cedar"};
constexpr std::array kGeminiVoices = {"Puck", "Charon", "Kore", "Fenrir", "Aoede", "Leda", "Orus", "Zephyr"};

// Bounds how much of a failed OpenAI reply is collected for the error mapping.
constexpr qsizetype kOpenAIErrorBodyLimit = 4096;
constexpr qsizetype kGeminiErrorBodyLimit = 65536;
constexpr qsizetype kLoggedMessageLength = 400;

QString voiceText(const char* key)
{
    return Localization::shared().string(QString::fromLatin1(key));
}

// The id split at its first ":" with empty pieces dropped: leading colons are skipped, and a
// trailing one leaves a single piece.
QStringList idPieces(const QString& id)
{
    qsizetype start = 0;
    while (start < id.size() && id[start] == QLatin1Char(':'))
        ++start;
    if (start == id.size())
        return {};
    const qsizetype colon = id.indexOf(QLatin1Char(':'), start);
    if (colon < 0)
        return {id.sliced(start)};
    // One split at most, so the name keeps its later colons: "::openai:a:b" gives "openai" and
    // "a:b".
    QStringList pieces{id.sliced(start, colon - start)};
    if (colon + 1 < id.size())
        pieces.append(id.sliced(colon + 1));
    return pieces;
}

// An empty stored key counts as no key, so voices() hides that provider and synthesize reports the
// key as missing.
std::optional<QString> storedKey(AIProvider provider)
{
    std::optional<QString> key = AppSettings::shared().apiKey(provider);
    if (key && key->isEmpty())
        key.reset();
    return key;
}

QUrl geminiURL(const QString& path)
{
    // The chat client's default: a voice may speak before any Gemini chat was made.
    static std::once_flag registered;
    // Must run before the endpoint is read below. call_once keeps concurrent first calls from
    // passing until the default is in place.
    std::call_once(registered, [] {
        SettingsStore::shared().registerDefaults(
            {{GeminiClient::kEndpointSetting, JSONValue("https://generativelanguage.googleapis.com")}});
    });
    return endpointURL(providerEndpoint(GeminiClient::kEndpointSetting, QStringLiteral("Gemini")), path);
}

// The exchange up to its headers; a reply that is no HTTP response at all is thrown here.
QCoro::Task<std::pair<int, std::unique_ptr<ByteStream>>> sendSpeechRequest(HTTPRequest request, CancelToken token)
{
    // Set before the transfer is built from the request, because the headers hold the user's key.
    request.credentialed = true;
    auto transfer = std::make_unique<HTTPTransfer>(request, CloudVoice::httpSession());
    co_await transfer->waitForHeaders(token);
    if (!transfer->hasResponse())
        transfer->throwIfFailed();
    const int status = transfer->response().status;
    // The transfer follows the redirects it may; the head of one it refused (to another origin,
    // with the key) is no answer: the transfer ended on it, and its failure says why.
    if (status >= 300 && status < 400)
        transfer->throwIfFailed();
    // Other statuses, errors included, go back with the body still unread: each caller collects
    // and maps its own provider's error.
    co_return std::pair{status, std::make_unique<ByteStream>(std::move(transfer))};
}

// A chunk that shares the piece's bytes instead of copying them: a copy of all the audio would
// cost as much again as reading it. Like fromRawData, it ends with no '\0' of its own.
QByteArray sharedSlice(const QByteArray& whole, qsizetype at, qsizetype size)
{
    // The copy takes a reference on the bytes, so the slice stays valid after the piece is gone.
    // Going through data_ptr() moves the start and the size without detaching, which a non-const
    // data() on the array would do. The caller must keep at + size within whole.
    QByteArray slice = whole;
    QByteArray::DataPointer& data = slice.data_ptr();
    data.setBegin(data.data() + at);
    data.size = size;
    return slice;
}

// Ends the event loop at "[DONE]" from inside the line handler.
struct StreamDone {};

// One Gemini event line: audio goes into buffer, an error event is thrown. Anything else is
// skipped.
void takeGeminiLine(QByteArrayView line, QByteArray& buffer, bool& audio, const CloudVoice::ChunkHandler& onChunk)
{
    // Blank lines and other event-stream fields end here; the six bytes of the prefix are cut off
    // below.
    if (!line.startsWith("data: "))
        return;
    const QByteArrayView payload = line.sliced(6);
    if (payload == "[DONE]")
        throw StreamDone();
    const JSONValue event = JSONValue::parse(std::string_view(payload.data(), size_t(payload.size())));
    if (!event.isObject())
        return;
    const JSONValue* type = event.member("event_type");
    if (!type || !type->isString())
        return;
    if (*type->stringValue() == "error") {
        // The event arrives inside a reply whose status was already 200, so the status check
        // cannot catch it. Without a readable message the unknown-error text fills the
        // placeholder.
        const std::optional<QString> message = apiErrorMessage(payload.toByteArray());
        throw AppError(Localization::shared().format(QStringLiteral("error.api.badRequest"),
                                                     {message.value_or(voiceText("error.unknown"))}));
    }
    if (*type->stringValue() != "step.delta")
        return;
    const JSONValue* delta = event.member("delta");
    if (!delta || !delta->isObject() || delta->objectValue()->empty())
        return;
    const JSONValue* deltaType = delta->member("type");
    const JSONValue* data = delta->member("data");
    if (!deltaType || !deltaType->isString() || *deltaType->stringValue() != "audio" || !data || !data->isString())
        return;
    const std::string& encoded = *data->stringValue();
    // fromRawData wraps the string without copying it, which holds because event outlives the
    // decoding.
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size())),
                                       QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Decoding is strict: one bad character drops the whole delta instead of letting damaged
    // samples through.
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || decoded.decoded.isEmpty())
        return;
    buffer += decoded.decoded;
    // Kept apart from the buffer, which can be empty again after a hand-over: 4800 decoded bytes
    // leave nothing behind, yet audio did arrive.
    audio = true;
    // Chunks here are at least chunkBytes but not cut to it. With 4000 bytes waiting and 1001 more
    // decoded, 5000 go out and 1 stays.
    if (buffer.size() >= CloudVoice::chunkBytes) {
        // Whole samples only; the odd byte waits for its partner.
        const qsizetype even = buffer.size() & ~qsizetype(1);
        QByteArray rest = buffer.sliced(even);
        buffer.truncate(even);
        onChunk(std::exchange(buffer, std::move(rest)));
    }
}

} // namespace

std::optional<AIProvider> CloudVoice::provider(const QString& id)
{
    const QStringList pieces = idPieces(id);
    if (pieces.isEmpty())
        return std::nullopt;
    if (pieces[0] == QLatin1String("openai"))
        return AIProvider::openai;
    if (pieces[0] == QLatin1String("gemini"))
        return AIProvider::gemini;
    return std::nullopt;
}

// An id such as "openai:" has a provider but no name; synthesize relies on the empty result to
// refuse it.
QString CloudVoice::voiceName(const QString& id)
{
    const QStringList pieces = idPieces(id);
    return pieces.size() < 2 ? QString() : pieces[1];
}

std::vector<CloudVoice::Entry> CloudVoice::voices(AIProvider provider)
{
    std::vector<Entry> entries;
    if (provider == AIProvider::openai) {
        for (const char* voice : kOpenAIVoices) {
            QString name = QString::fromLatin1(voice);
            // "alloy" is shown as "Alloy", while its id stays "openai:alloy".
            name[0] = name[0].toUpper();
            entries.push_back({QStringLiteral("openai:") + QLatin1String(voice), name, provider});
        }
    } else if (provider == AIProvider::gemini) {
        for (const char* voice : kGeminiVoices)
            entries.push_back({QStringLiteral("gemini:") + QLatin1String(voice), QString::fromLatin1(voice), provider});
    }
    return entries;
}

std::vector<CloudVoice::Entry> CloudVoice::voices()
{
    std::vector<Entry> entries;
    for (AIProvider provider : {AIProvider::openai, AIProvider::gemini}) {
        if (!storedKey(provider))
            continue;
        const std::vector<Entry> own = voices(provider);
        entries.insert(entries.end(), own.begin(), own.end());
    }
    return entries;
}

HTTPSession CloudVoice::httpSession()
{
    // Each request's own limit of 60 s is a wait for data too, the same as the session's.
    return HTTPSession(60s, 120s);
}

// The checks run in order of provider, key, then name, so "openai:" without a stored key reports
// the missing key. The parameters are taken by value because the coroutine outlives the call
// expression that started it.
QCoro::Task<void> CloudVoice::synthesize(QString text, QString voiceID, ChunkHandler onChunk, CancelToken token)
{
    const std::optional<AIProvider> chosen = provider(voiceID);
    if (!chosen)
        throw AppError(voiceText("error.speech.cloudVoiceUnavailable"));
    const std::optional<QString> key = storedKey(*chosen);
    if (!key)
        throw AppError(voiceText("error.speech.cloudNoKey"));
    // A pasted line break would split the request's header apart: the key is wrong.
    if (std::any_of(key->begin(), key->end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        throw AppError(voiceText("error.api.invalidKey"));
    const QString voice = voiceName(voiceID);
    if (voice.isEmpty())
        throw AppError(voiceText("error.speech.cloudVoiceUnavailable"));
    if (*chosen == AIProvider::openai)
        co_await openAISpeech(std::move(text), voice, *key, std::move(onChunk), token);
    else
        co_await geminiSpeech(std::move(text), voice, *key, std::move(onChunk), token);
}

QCoro::Task<void> CloudVoice::openAISpeech(QString text, QString voice, QString key, ChunkHandler onChunk,
                                           CancelToken token)
{
    const JSONValue body = JSONValue::object({{"model", "gpt-4o-mini-tts"},
                                              {"input", JSONValue(text)},
                                              {"voice", JSONValue(voice)},
                                              {"response_format", "pcm"}});
    auto [status, stream] = co_await sendSpeechRequest(jsonRequest(OpenAIAudio::httpURL(QStringLiteral("/v1/audio/speech")),
                                                      "authorization", "Bearer " + key.toUtf8(), *body.objectValue()),
                                          token);
    if (status != 200) {
        const QByteArray kept = co_await collectBytes(*stream, kOpenAIErrorBodyLimit, token);
        throw AppError(mapAPIError(status, kept, AIProvider::openai));
    }
    // The body comes in pieces of any size; every chunk but the last is exactly 0.1 s.
    QByteArray buffer;
    // Between pieces the buffer holds less than one chunk, so this room spares it from growing.
    buffer.reserve(2 * chunkBytes);
    while (const std::optional<QByteArray> piece = co_await stream->read(token)) {
        qsizetype at = 0;
        if (!buffer.isEmpty()) {
            // Fills a begun chunk first, to keep the audio in order. With 3000 bytes waiting and a
            // piece of 7000, 1800 complete the chunk, 4800 go out as a slice and 400 wait for the
            // next piece.
            at = std::min(chunkBytes - buffer.size(), piece->size());
            buffer.append(piece->constData(), at);
            if (buffer.size() < chunkBytes)
                continue;
            // The exchange gives the filled array away and leaves one without capacity, hence the
            // new reserve.
            onChunk(std::exchange(buffer, {}));
            buffer.reserve(2 * chunkBytes);
        }
        for (; piece->size() - at >= chunkBytes; at += chunkBytes)
            onChunk(sharedSlice(*piece, at, chunkBytes));
        buffer.append(piece->constData() + at, piece->size() - at);
    }
    // The rest of the audio, shorter than a chunk; a body of exact multiples leaves nothing here.
    if (!buffer.isEmpty())
        onChunk(buffer);
}

QCoro::Task<void> CloudVoice::geminiSpeech(QString text, QString voice, QString key, ChunkHandler onChunk,
                                           CancelToken token)
{
    // The sample rate must agree with CloudVoice::sampleRate, and "stream" asks for the event
    // lines that takeGeminiLine reads.
    const JSONValue body = JSONValue::object({
        {"model", "gemini-3.8-flash-tts"},
        {"input", JSONValue::array({JSONValue::object(
                      {{"type", "user_input"},
                       {"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", JSONValue(text)}})})}})})},
        {"response_format", JSONValue::object({{"type", "audio"}, {"mime_type", "audio/l16"}, {"sample_rate", 24000}})},
        {"generation_config",
         JSONValue::object({{"speech_config", JSONValue::array({JSONValue::object({{"voice", JSONValue(voice)}})})}})},
        {"stream", true},
    });
    auto [status, stream] = co_await sendSpeechRequest(
        jsonRequest(geminiURL(QStringLiteral("/v1beta/interactions")), "x-goog-api-key", key.toUtf8(), *body.objectValue()),
        token);
    if (status != 200) {
        const QByteArray collected = co_await errorBody(*stream, token);
        // The log gets a shortened message; the mapping below still receives the collected body.
        if (const std::optional<QString> message = apiErrorMessage(collected))
            logError(QStringLiteral("Gemini seslendirme %1: %2")
                         .arg(QString::number(status), Graphemes::prefix(*message, kLoggedMessageLength)));
        throw AppError(mapAPIError(status, collected, AIProvider::gemini));
    }
    QByteArray buffer;
    bool audio = false;
    try {
        // The handler may hold references to these locals because they live in the coroutine's
        // frame until the awaited loop ends. "[DONE]" leaves the loop as StreamDone, which is a
        // normal end; other exceptions pass on to the caller.
        co_await forEachLine(*stream, token,
                             [&](QByteArrayView line) { takeGeminiLine(line, buffer, audio, onChunk); });
    } catch (const StreamDone&) {
    }
    // Audio that never reached chunkBytes is delivered here, so a very short text still sounds.
    if (!buffer.isEmpty())
        onChunk(buffer);
    // A reply with status 200 can hold no usable audio; without this check it would look like a
    // successful but silent reading.
    if (!audio)
        throw AppError(voiceText("error.speech.cloudVoiceEmpty"));
}

} // namespace vorlex
