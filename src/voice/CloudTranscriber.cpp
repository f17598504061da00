/*
 * Dictates through OpenAI's speech service in one of two modes, which start() picks by the model
 * in the settings. Streaming sends microphone chunks over a web socket and builds the text from
 * the events that come back; batch records everything and uploads it as one WAV once stop() is
 * called. Socket events, the final-text timer and upload results can arrive after their run is
 * over, so they carry the generation they began in and are compared with m_generation. At most one
 * stop() waits in m_finalContinuation, and whatever ends that wait goes through resolveFinal().
 */
#include "voice/CloudTranscriber.h"

#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/UuidSource.h"
#include "llm/Base64.h"
#include "llm/HTTPTransfer.h"
#include "llm/URLError.h"
#include "voice/OpenAIAudio.h"
#include "voice/Transcript.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace vorlex {

namespace {

using namespace std::chrono_literals;

const QString kStreamingModel = QStringLiteral("gpt-live-transcribe");
const QString kBatchModel = QStringLiteral("gpt-transcribe");
// Prefix and suffix enclose the Base64 audio. Both are char arrays with a closing NUL, which
// appendMessage() leaves out by taking 1 off their sizes.
constexpr char kAppendPrefix[] = R"({"type":"input_audio_buffer.append","audio":")";
constexpr char kAppendSuffix[] = R"("})";

QString text(const char* key)
{
    return Localization::shared().string(QString::fromLatin1(key));
}

QString cloudFailed(const QString& message)
{
    return Localization::shared().format(QStringLiteral("error.speech.cloudFailed"), {message});
}

// Adds one text part of the form. The empty line after the header separates it from the value.
void appendField(QByteArray& body, const QByteArray& boundary, const QByteArray& name, const QByteArray& value)
{
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    body += value + "\r\n";
}

// A cancelled upload ends silently, whichever layer noticed.
bool isCancelled(const std::exception_ptr& error)
{
    // The caller must pass a real error: rethrowing is the way to learn an exception_ptr's type,
    // and a null one may not be rethrown.
    if (isCancellation(error))
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const URLError& failure) {
        return failure.code() == URLError::Code::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

CloudTranscriber::CloudTranscriber(qsizetype recordingLimit, QObject* parent)
    : QObject(parent), m_recorder(std::make_shared<PCMRecorder>(recordingLimit))
{
}

CloudTranscriber::~CloudTranscriber()
{
    // A stop still waiting ends, and finds the engine gone.
    resolveFinal(m_latestTranscript);
    // Both jobs belong to this object's run, so they are cancelled along with the microphone and
    // the socket.
    m_uploadTask.cancel();
    m_timeoutTask.cancel();
    m_microphone.stop();
    if (m_socket)
        m_socket->close();
}

// "tr_TR" and "tr-TR" both give "tr". "fil-PH" or an empty locale gives nothing, and the request
// then names no language.
std::optional<QString> CloudTranscriber::languageCode(const QString& locale)
{
    QString normalised = locale;
    normalised.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QStringList pieces = normalised.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    // Two letters, each one character: the code goes into JSON text and a form field as it
    // stands, so nothing else passes.
    if (pieces.isEmpty() || pieces.first().size() != 2 || !pieces.first().at(0).isLetter()
        || !pieces.first().at(1).isLetter())
        return std::nullopt;
    return pieces.first();
}

QString CloudTranscriber::appendMessage(const QByteArray& chunk)
{
    // Written in place: this runs on the capture thread for every chunk.
    constexpr qsizetype prefix = sizeof kAppendPrefix - 1;
    constexpr qsizetype suffix = sizeof kAppendSuffix - 1;
    // Base64 turns 3 bytes into 4 characters, so the exact length is known beforehand and the
    // string is allocated once. The three writes below must fill it completely, since it starts
    // uninitialised.
    const auto encoded = qsizetype(Base64::encodedSize(size_t(chunk.size())));
    QString message(prefix + encoded + suffix, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(message.data());
    std::copy(kAppendPrefix, kAppendPrefix + prefix, out);
    Base64::encode(chunk.constData(), size_t(chunk.size()), out + prefix);
    std::copy(kAppendSuffix, kAppendSuffix + suffix, out + prefix + encoded);
    return message;
}

QByteArray CloudTranscriber::uploadBody(const QByteArray& wav, const QString& model,
                                        const std::optional<QString>& language, const QByteArray& boundary)
{
    QByteArray body;
    // The extra 1024 bytes leave room for the part headers and the short fields, so the audio need
    // not be copied again as the body grows.
    body.reserve(wav.size() + 1024);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"speech.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n\r\n";
    body += wav;
    body += "\r\n";
    appendField(body, boundary, "model", model.toUtf8());
    appendField(body, boundary, "response_format", "json");
    if (language)
        appendField(body, boundary, "language", language->toUtf8());
    // The two dashes after the boundary mark the end of the whole form.
    body += "--" + boundary + "--\r\n";
    return body;
}

void CloudTranscriber::start(const QString& localeIdentifier)
{
    if (m_isRunning)
        return;
    // Checked before anything changes, so a start without a key leaves the last run's text as it
    // was. Batch mode does not use this value but reads the key again at the upload.
    const std::optional<QString> key = OpenAIAudio::apiKey();
    if (!key)
        throw AppError(text("error.speech.cloudNoKey"));

    // A stop still waiting for the last run's final text ends now, with that run's text: the
    // new run's must not become its answer.
    resolveFinal(m_latestTranscript);
    m_latestTranscript.clear();
    m_lastErrorMessage.reset();
    m_hasFinalResult = false;
    // From here on, events, timers and uploads of earlier runs no longer match and are ignored. It
    // has to happen before the socket is made, which is given the new number.
    ++m_generation;
    m_locale = localeIdentifier;
    m_model = AppSettings::shared().dictationModel();
    // Any model other than the batch one is streamed.
    m_mode = m_model == kBatchModel ? Mode::batch : Mode::streaming;

    if (m_mode == Mode::batch)
        startBatch();
    else
        startStreaming(*key);
}

void CloudTranscriber::startStreaming(const QString& key)
{
    const QUrl url = OpenAIAudio::webSocketURL(QStringLiteral("/v1/realtime"), QStringLiteral("intent=transcription"));
    const QPointer<CloudTranscriber> self(this);
    // The callbacks hold a QPointer because the socket is shared and can outlive this object:
    // stop() keeps its own reference across its wait.
    m_socket = std::make_shared<RealtimeSocket>(
        url, key, m_generation, RealtimeSocket::Limits(),
        [self](const JSONValue& event, qint64 generation) {
            if (self)
                self->handleEvent(event, generation);
        },
        [self](const QString& message, bool sending, qint64 generation) {
            if (self)
                self->socketFailed(message, sending, generation);
        });

    // Queued before the microphone starts, so the format is set ahead of the first audio. With
    // turn_detection null the server does not end a turn by itself; the commit sent by stop()
    // does.
    queue(QStringLiteral(R"({"type":"session.update","session":{"type":"transcription","audio":{"input":{"format":{"type":"audio/pcm","rate":)")
          + QString::number(streamingRate) + QStringLiteral(R"(},"transcription":{"model":")") + m_model
          + QStringLiteral(R"("},"turn_detection":null}}}})"));
    if (const std::optional<QString> code = languageCode(m_locale))
        queue(QStringLiteral(R"({"type":"session.update","session":{"type":"transcription","audio":{"input":{"transcription":{"model":")")
              + m_model + QStringLiteral(R"(","language":")") + *code + QStringLiteral(R"("}}}}})"));

    try {
        m_microphone.start(streamingRate);
    } catch (...) {
        // The socket already exists at this point, so a microphone that fails to start must take
        // it down too. m_isRunning is still false and the caller gets the original error.
        teardown();
        throw;
    }
    forwardLevels();
    // Runs on the capture thread, so it captures the outbound channel alone and touches no member;
    // teardown() may reset m_socket meanwhile.
    m_microphone.setOnChunk([outbound = m_socket->outbound()](const QByteArray& chunk) {
        AsyncChannel<QString>(outbound).send(appendMessage(chunk));
    });
    m_isRunning = true;
    logInfo(QStringLiteral("Bulut dikte başladı (") + m_locale + QStringLiteral(")."));
}

void CloudTranscriber::startBatch()
{
    // The recorder is reused from run to run, so audio left from the last one has to go before new
    // chunks arrive.
    m_recorder->reset();
    try {
        m_microphone.start(batchRate);
    } catch (...) {
        m_microphone.setOnChunk({});
        throw;
    }
    forwardLevels();
    // The callback shares ownership of the recorder, which therefore exists as long as the
    // callback does, even if this object goes first.
    m_microphone.setOnChunk([recorder = m_recorder](const QByteArray& chunk) { recorder->append(chunk); });
    m_isRunning = true;
    logInfo(QStringLiteral("Bulut dikte başladı — toplu kip (") + m_locale + QStringLiteral(")."));
}

void CloudTranscriber::forwardLevels()
{
    m_microphone.setOnLevel([self = QPointer<CloudTranscriber>(this)](float level) {
        if (self && self->m_onLevel)
            self->m_onLevel(level);
    });
}

void CloudTranscriber::queue(const QString& message)
{
    if (m_socket)
        AsyncChannel<QString>(m_socket->outbound()).send(message);
}

// Takes the server's events for the current run. Deltas add up while the completed text replaces
// them: "mer" and "haba" show "mer", then "merhaba", and a final "Merhaba." takes their place.
void CloudTranscriber::handleEvent(const JSONValue& event, qint64 generation)
{
    if (generation != m_generation)
        return;
    const JSONValue* type = event.member("type");
    if (!type || !type->isString())
        return;
    const QString kind = type->toQString();
    if (kind == QLatin1String("conversation.item.input_audio_transcription.delta")) {
        const JSONValue* delta = event.member("delta");
        if (!delta || !delta->isString() || delta->toQString().isEmpty())
            return;
        m_latestTranscript += delta->toQString();
        if (m_onPartial)
            m_onPartial(m_latestTranscript);
    } else if (kind == QLatin1String("conversation.item.input_audio_transcription.completed")) {
        const JSONValue* transcript = event.member("transcript");
        // An empty or missing final transcript keeps the text gathered from the deltas.
        if (transcript && transcript->isString() && !transcript->toQString().isEmpty()) {
            m_latestTranscript = transcript->toQString();
            if (m_onPartial)
                m_onPartial(m_latestTranscript);
        }
        // Set even when no stop() is waiting yet, so that a later stop() skips its wait.
        m_hasFinalResult = true;
        resolveFinal(m_latestTranscript);
    } else if (kind == QLatin1String("error")) {
        // An error event is logged but does not end the run; the socket's own failure does that
        // through socketFailed().
        QString message = text("error.unknown");
        if (const JSONValue* error = event.member("error"))
            if (const JSONValue* text = error->member("message"); text && text->isString())
                message = text->toQString();
        logError(QStringLiteral("Bulut dikte hatası: ") + message);
    }
}

void CloudTranscriber::socketFailed(const QString& message, bool sending, qint64 generation)
{
    // A receive that fails once the stop began is the server closing after the commit: the
    // stop's wait ends with the final event or its timer.
    if (sending || m_isRunning)
        fail(message, generation);
}

void CloudTranscriber::fail(const QString& message, qint64 generation)
{
    // After the first failure neither condition holds any more, so a second report from the same
    // run, say a failed send after a failed receive, changes nothing.
    if (generation != m_generation || (!m_isRunning && !m_finalContinuation))
        return;
    m_lastErrorMessage = cloudFailed(message);
    m_hasFinalResult = true;
    // Remembered because the flag is cleared next. If the run had already been stopped, the
    // waiting stop() does the teardown itself once it resumes.
    const bool wasRunning = m_isRunning;
    m_isRunning = false;
    resolveFinal(m_latestTranscript);
    if (wasRunning) {
        m_microphone.stop();
        teardown();
    }
}

void CloudTranscriber::resolveFinal(const QString& text)
{
    if (!m_finalContinuation)
        return;
    // Moved out of the member before it is resumed, so a second call finds nothing to resume, and
    // a wait that the resumed code sets up is not wiped out.
    OneShot<QString> continuation = *std::exchange(m_finalContinuation, std::nullopt);
    m_timeoutTask.cancel();
    m_timeoutTask = Job();
    continuation.resume(text);
}

// Starts the wait of a stop() for the last text. The completed event, a failure, a new start, a
// cancel or this timer ends it, whichever comes first.
OneShot<QString> CloudTranscriber::startFinalWait(qint64 generation)
{
    OneShot<QString> continuation;
    // One copy is kept to be resumed and the other is returned to be awaited, so both must refer
    // to the same wait.
    m_finalContinuation = continuation;
    m_timeoutTask = Job::start([self = QPointer<CloudTranscriber>(this), generation](CancelToken token) -> QCoro::Task<void> {
        try {
            co_await Clock::shared().sleep(finalWait, token);
        } catch (const CancelledError&) {
            co_return;
        }
        // Without the generation check a late timer of an earlier run could end the wait of a
        // newer one.
        if (!self || self->m_generation != generation)
            co_return;
        logInfo(QStringLiteral("Bulut dikte son metni gelmedi — parça metinle devam ediliyor."));
        self->resolveFinal(self->m_latestTranscript);
    });
    return continuation;
}

void CloudTranscriber::teardown()
{
    if (m_socket) {
        m_socket->close();
        m_socket.reset();
    }
    // The level callback is removed before the zero is reported; in the other order a late level
    // could leave the meter standing above rest.
    m_microphone.setOnChunk({});
    m_microphone.setOnLevel({});
    if (m_onLevel)
        m_onLevel(0);
}

void CloudTranscriber::logFinished(const QString& prefix, const QString& text)
{
    // With concealment on, the log gets the length of the text and not its words.
    if (m_concealsTranscript)
        logInfo(prefix + QStringLiteral("%1 karakter.").arg(text.size()));
    else
        logInfo(prefix + QLatin1Char('"') + text + QLatin1Char('"'));
}

QCoro::Task<QString> CloudTranscriber::stop()
{
    if (!m_isRunning)
        co_return m_latestTranscript;
    // This object may be destroyed or begin another run during a co_await. What is needed
    // afterwards is therefore held in locals, and self is tested before any member is used.
    const QPointer<CloudTranscriber> self(this);
    const qint64 generation = m_generation;
    // Cleared before the first wait, so a second stop() returns at once, and a receive failure
    // from now on is ignored by socketFailed().
    m_isRunning = false;
    resolveFinal(m_latestTranscript);

    if (m_mode == Mode::batch) {
        const QString result = normalizeTranscript(co_await finishBatch(generation));
        if (self)
            self->logFinished(QStringLiteral("Bulut dikte bitti (toplu): "), result);
        co_return result;
    }

    // A new run replaces m_socket, and this reference is then the way left to close the old
    // connection.
    const std::shared_ptr<RealtimeSocket> kept = m_socket;
    // The microphone stops first so that the commit is queued behind the audio it is meant to
    // cover.
    m_microphone.stop();
    queue(QStringLiteral(R"({"type":"input_audio_buffer.commit"})"));
    QString transcript = m_latestTranscript;
    if (!m_hasFinalResult) {
        const QString resumedWith = co_await startFinalWait(generation);
        // The object is gone, so just locals may be touched from here.
        if (!self) {
            if (kept)
                kept->close();
            co_return normalizeTranscript(resumedWith);
        }
        // If a new run began, it has cleared m_latestTranscript; the text which start() passed to
        // resolveFinal() is then the one that belongs to this run.
        transcript = m_generation == generation ? m_latestTranscript : resumedWith;
    }
    const QString result = normalizeTranscript(transcript);
    if (m_generation == generation) {
        teardown();
        logFinished(QStringLiteral("Bulut dikte bitti: "), result);
    } else if (kept) {
        // A new run started during the wait: only this run's connection goes.
        kept->close();
    }
    co_return result;
}

void CloudTranscriber::cancel()
{
    // m_uploadTask is set back to an empty Job after an upload, so isValid() tells whether one is
    // under way.
    if (!m_isRunning && !m_uploadTask.isValid() && !m_finalContinuation)
        return;
    m_isRunning = false;
    m_uploadTask.cancel();
    m_uploadTask = Job();
    m_microphone.stop();
    m_recorder->reset();
    resolveFinal(QString());
    teardown();
}

QCoro::Task<QString> CloudTranscriber::finishBatch(qint64 generation)
{
    m_microphone.stop();
    m_microphone.setOnChunk({});
    m_microphone.setOnLevel({});
    if (m_onLevel)
        m_onLevel(0);
    const PCMRecorder::Recording recording = m_recorder->finish(batchRate);
    // A recording of 0.8 s is not uploaded and gives an empty text without an error; one of 1.0 s
    // is sent.
    if (recording.duration < 1.0)
        co_return QString();
    if (recording.truncated)
        logError(QStringLiteral("Bulut dikte kaydı üst sınıra dayandı — sesin sonu kesildi."));
    // The recording may have lasted a while, so the key is read as it is now.
    const std::optional<QString> key = OpenAIAudio::apiKey();
    if (!key) {
        if (m_generation == generation)
            m_lastErrorMessage = text("error.speech.cloudNoKey");
        co_return QString();
    }

    // Shared between the job and this coroutine. It stays empty if the upload throws, which
    // separates a failure from a transcript that is itself empty.
    auto result = std::make_shared<std::optional<QString>>();
    // The job takes copies of all it needs and does not refer to this object, which may go away
    // during the upload.
    const Job job = Job::start([wav = recording.wav, key = *key, model = m_model, locale = m_locale,
                                result](CancelToken token) -> QCoro::Task<void> {
        *result = co_await upload(wav, key, model, locale, token);
    });
    m_uploadTask = job;
    const QPointer<CloudTranscriber> self(this);
    co_await job.finished();
    // The caller gets the text in any case, but members are written just when the object still
    // exists and is in the same run. Otherwise an old upload would overwrite a new run's
    // transcript or its job.
    const bool current = self && self->m_generation == generation;
    if (*result) {
        if (current) {
            self->m_latestTranscript = **result;
            self->m_uploadTask = Job();
        }
        co_return **result;
    }
    // A cancelled upload falls through to the empty text with no log entry and no error message.
    if (const std::exception_ptr error = job.error(); error && !isCancelled(error)) {
        const QString message = errorDescription(error);
        logError(QStringLiteral("Bulut dikte yüklemesi başarısız: ") + message);
        if (current)
            self->m_lastErrorMessage = cloudFailed(message);
    }
    if (current)
        self->m_uploadTask = Job();
    co_return QString();
}

// The parameters are taken by value because a coroutine keeps references as they are, and the
// originals could be gone when it resumes.
QCoro::Task<QString> CloudTranscriber::upload(QByteArray wav, QString key, QString model, QString locale,
                                              CancelToken token)
{
    // The same boundary must stand in the content type and in the body, or the server cannot split
    // the form.
    const QByteArray boundary = "vorlex-" + UuidSource::text(UuidSource::next()).toLatin1();
    HTTPRequest request;
    request.url = OpenAIAudio::httpURL(QStringLiteral("/v1/audio/transcriptions"));
    request.setHeader("authorization", "Bearer " + key.toUtf8());
    request.setHeader("content-type", "multipart/form-data; boundary=" + boundary);
    request.body = uploadBody(wav, model, languageCode(locale), boundary);
    request.credentialed = true;

    // The request's own limit, 60 s as made and then 120 s, is the wait for data; a long
    // recording on a slow line gets an hour in all.
    HTTPTransfer transfer(request, HTTPSession(120s, 3600s));
    co_await transfer.waitForHeaders(token);
    if (!transfer.hasResponse())
        transfer.throwIfFailed();
    QByteArray body;
    for (;;) {
        const QByteArray piece = co_await transfer.readSome(token);
        // An empty piece marks the end of the reply.
        if (piece.isEmpty())
            break;
        body += piece;
        // Tested after each piece, so an oversized reply is dropped while it arrives and not after
        // it has been read whole.
        if (body.size() > replyLimit)
            throw URLError(URLError::Code::badServerResponse);
    }
    const int status = transfer.response().status;
    // The status is judged after the body has been read, since the error text is made from both.
    if (status != 200)
        throw AppError(OpenAIAudio::failureText(status, body));
    const JSONValue reply = JSONValue::parse(body);
    // A failed parse and the JSON word null both come out as null; the comparison with the body
    // tells them apart.
    if (reply.isNull() && body.trimmed() != "null")
        throw URLError(URLError::Code::badServerResponse);
    const JSONValue* transcript = reply.member("text");
    // A reply without a text member counts as an empty transcript, not as an error.
    co_return transcript && transcript->isString() ? transcript->toQString() : QString();
}

} // namespace vorlex
