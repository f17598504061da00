#include "meetings/MeetingCenter.h"

#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "foundation/LocalizedDate.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "meetings/RecordingMeta.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vorlex {

namespace {

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

bool containsAny(const QString& haystack, const QStringList& words)
{
    return std::any_of(words.begin(), words.end(), [&](const QString& word) { return haystack.contains(word); });
}

// 09:00 on the day in local time; in a day that skips it, the first minute after that exists.
std::optional<QDateTime> nineOn(const QDate& day)
{
    for (int minute = 9 * 60; minute < 24 * 60; ++minute) {
        const QDateTime candidate(day, QTime(minute / 60, minute % 60), Qt::LocalTime);
        if (candidate.isValid() && candidate.toLocalTime().date() == day)
            return candidate;
    }
    return std::nullopt;
}

} // namespace

MeetingCenter::MeetingCenter(std::shared_ptr<LLMClientSet> clients, QObject* parent, SpeechToTextEngineFactory engines)
    : QObject(parent)
{
    StandInCalls::record("MeetingCenter.init");
    m_store = std::make_unique<MeetingStore>();
    if (!clients)
        clients = std::make_shared<LLMClientSet>(std::chrono::seconds(600), std::chrono::seconds(900));
    m_summarizer = std::make_unique<MeetingSummarizer>(std::move(clients));
    m_transcriber = std::make_unique<MeetingTranscriber>(std::move(engines));
    if (m_store->unreadable())
        m_lastErrorMessage = text("error.meeting.storeUnreadable");
    const int64_t days = AppSettings::shared().defaults().integer(QStringLiteral("meetingAudioRetentionDays"));
    m_store->purgeAudio(int(std::clamp<int64_t>(days, 0, 100000)));
    connect(m_store.get(), &MeetingStore::meetingsChanged, this, &MeetingCenter::meetingsChanged);
}

MeetingCenter::~MeetingCenter() = default;

void MeetingCenter::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
}

void MeetingCenter::setLastErrorMessage(std::optional<QString> message)
{
    if (m_lastErrorMessage == message)
        return;
    m_lastErrorMessage = std::move(message);
    Q_EMIT lastErrorMessageChanged();
}

void MeetingCenter::setElapsed(double elapsed)
{
    if (m_elapsed == elapsed)
        return;
    m_elapsed = elapsed;
    Q_EMIT elapsedChanged();
}

QCoro::Task<void> MeetingCenter::startRecording()
{
    if (m_isRecording || m_isStarting)
        co_return;
    QPointer<MeetingCenter> self(this);
    m_isStarting = true;
    setLastErrorMessage(std::nullopt);
    MeetingRecorder::Content content;
    try {
        content = co_await m_recorder.checkPermissions();
    } catch (...) {
        if (!self)
            co_return;
        const QString description = errorDescription(std::current_exception());
        setLastErrorMessage(description);
        logInfo(QStringLiteral("Toplantı kaydı başlatılmadı: ") + description);
        m_isStarting = false;
        co_return;
    }
    if (!self)
        co_return;
    // The meeting open now names the recording, and its application's sound is what is taken;
    // without one it is a recording started by hand.
    const std::optional<MeetingDetector::Detection> detection = detectForRecording();
    std::vector<pid_t> appProcesses;
    if (detection)
        if (const std::optional<qint64> process = MeetingDetector::runningProcess(detection->bundleID))
            appProcesses.push_back(pid_t(*process));
    Meeting meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = detection ? detection->title : defaultTitle();
    meeting.source = detection ? detection->source : MeetingSource::unknown;
    meeting.startedAt = Clock::sharedNow();
    meeting.state = MeetingState::recording;
    meeting.audioRetained = true;
    const QUuid id = meeting.id;
    const QDateTime startedAt = meeting.startedAt;
    m_store->insert(std::move(meeting));
    try {
        co_await m_recorder.start(id, appProcesses, content);
    } catch (...) {
        if (!self)
            co_return;
        m_store->deleteMeeting(id);
        const QString description = errorDescription(std::current_exception());
        setLastErrorMessage(description);
        logError(QStringLiteral("Toplantı kaydı başlatılamadı: ") + description);
        m_isStarting = false;
        co_return;
    }
    if (!self)
        co_return;
    setRecording(true);
    startTickTimer();
    if (detection && AppSettings::shared().defaults().boolean(QStringLiteral("meetingSeparateSpeakers")))
        m_nameSampler.start(detection->bundleID, startedAt);
    setLastErrorMessage(m_recorder.lastErrorMessage());
    m_isStarting = false;
}

QCoro::Task<void> MeetingCenter::stopRecording()
{
    if (!m_isRecording)
        co_return;
    QPointer<MeetingCenter> self(this);
    const std::optional<QUuid> recording = m_recorder.currentMeetingID();
    const std::optional<MeetingRecorder::Result> result = co_await m_recorder.stop();
    if (!self)
        co_return;
    setRecording(false);
    stopTickTimer();
    // The sampler forgets its marks when it stops, so they are taken first.
    if (recording && !m_nameSampler.marks().empty()) {
        std::vector<SpeakerMark>& kept = m_speakerMarks[*recording];
        kept.insert(kept.end(), m_nameSampler.marks().begin(), m_nameSampler.marks().end());
    }
    m_nameSampler.stop();
    if (!result)
        co_return;
    const QDateTime endedAt = Clock::sharedNow();
    if (m_store->modify(result->meetingID, [&](Meeting& m) {
            m.endedAt = endedAt;
            m.state = MeetingState::transcribing;
            if (!result->hasSystemAudio)
                m.errorMessage = text("error.meeting.noSystemAudio");
            else if (result->failureMessage)
                m.errorMessage = result->failureMessage;
        }))
        m_store->save();
    if (result->failureMessage)
        setLastErrorMessage(result->failureMessage);
    logInfo(QStringLiteral("Meeting recording finished — duration %1 s, mic %2, system %3, offsets mic %4 s / system %5 s.")
                .arg(int64_t(std::trunc(result->duration)))
                .arg(audioSizeText(Meeting::micFile(result->meetingID)),
                     result->hasSystemAudio ? audioSizeText(Meeting::systemFile(result->meetingID)) : QStringLiteral("none"),
                     QString::asprintf("%.2f", result->micStartOffset),
                     QString::asprintf("%.2f", result->systemStartOffset)));
    // A retry needs the offsets and marks too, and the recorder keeps neither.
    const auto marks = m_speakerMarks.find(result->meetingID);
    try {
        RecordingMeta{result->micStartOffset, result->systemStartOffset,
                      marks == m_speakerMarks.end() ? std::vector<SpeakerMark>() : marks->second}
            .write(result->meetingID);
    } catch (...) {
        logError(QStringLiteral("Kaydın bilgi dosyası yazılamadı: ") + errorDescription(std::current_exception()));
    }
    co_await processRecording(*result);
}

void MeetingCenter::addSpeakerMark(const QUuid& meetingID, SpeakerMark mark)
{
    m_speakerMarks[meetingID].push_back(std::move(mark));
}

void MeetingCenter::reportProgress(double fraction)
{
    postTo(this, [self = QPointer<MeetingCenter>(this), fraction] {
        if (self)
            self->setTranscriptionProgress(fraction);
    });
}

void MeetingCenter::setTranscriptionProgress(double progress)
{
    if (m_transcriptionProgress == progress)
        return;
    m_transcriptionProgress = progress;
    Q_EMIT transcriptionProgressChanged();
}

QCoro::Task<void> MeetingCenter::processRecording(MeetingRecorder::Result result)
{
    QPointer<MeetingCenter> self(this);
    const QUuid id = result.meetingID;
    setTranscriptionProgress(0);
    AppSettings& settings = AppSettings::shared();
    MeetingTranscriber::Request request;
    request.meetingID = id;
    request.micOffset = result.micStartOffset;
    request.systemOffset = result.systemStartOffset;
    request.language = settings.defaults().string(QStringLiteral("meetingLanguage")).value_or(QString());
    request.model = settings.meetingWhisperModel();
    if (const auto marks = m_speakerMarks.find(id); marks != m_speakerMarks.end())
        request.speakerMarks = marks->second;
    request.separateSpeakers = settings.defaults().boolean(QStringLiteral("meetingSeparateSpeakers"));
    request.progress = [self](double fraction) {
        if (self)
            self->reportProgress(fraction);
    };

    std::optional<MeetingTranscriber::Result> transcript;
    std::optional<QString> failure;
    try {
        transcript = co_await m_transcriber->transcribe(std::move(request));
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (!self)
        co_return;

    if (transcript) {
        const bool automatic = settings.defaults().boolean(QStringLiteral("meetingAutoSummarize"))
            && !transcript->segments.isEmpty();
        if (m_store->modify(id, [&](Meeting& m) {
                m.segments.assign(transcript->segments.begin(), transcript->segments.end());
                m.state = automatic ? MeetingState::summarizing : MeetingState::ready;
                if (transcript->warning)
                    m.errorMessage = transcript->warning;
            }))
            m_store->save();
        logInfo(QStringLiteral("Toplantı yazıya döküldü — %1 parça.").arg(transcript->segments.size()));
        if (automatic) {
            co_await summarize(id);
            if (!self)
                co_return;
        }
        if (settings.defaults().integer(QStringLiteral("meetingAudioRetentionDays")) < 1)
            m_store->deleteAudio(id);
    } else {
        if (m_store->modify(id, [&](Meeting& m) {
                m.state = MeetingState::failed;
                m.errorMessage = failure;
            }))
            m_store->save();
        setLastErrorMessage(failure);
        logError(QStringLiteral("Toplantı yazıya dökülemedi: ") + failure.value_or(QString()));
    }

    setTranscriptionProgress(0);
    m_speakerMarks.erase(id);
    const int64_t days = settings.defaults().integer(QStringLiteral("meetingAudioRetentionDays"));
    m_store->purgeAudio(int(std::clamp<int64_t>(days, 0, 100000)));
}

QCoro::Task<void> MeetingCenter::transcribe(QUuid meetingID)
{
    const std::optional<Meeting> meeting = m_store->meeting(meetingID);
    if (!meeting || !meeting->audioRetained)
        co_return;
    m_store->modify(meetingID, [](Meeting& m) {
        m.state = MeetingState::transcribing;
        m.errorMessage.reset();
    });
    m_store->save();
    // The recording's own offsets and marks; without its meta file both files count as begun
    // together and no names are known.
    const RecordingMeta meta = RecordingMeta::read(meetingID).value_or(RecordingMeta{});
    m_speakerMarks[meetingID] = meta.speakerMarks;
    MeetingRecorder::Result result;
    result.meetingID = meetingID;
    result.micStartOffset = meta.micStartOffset;
    result.systemStartOffset = meta.systemStartOffset;
    co_await processRecording(result);
}

void MeetingCenter::startTickTimer()
{
    m_tickTimer.reset();
    scheduleTick();
}

void MeetingCenter::scheduleTick()
{
    m_tickTimer = Clock::shared().schedule(std::chrono::seconds(1), [this] {
        const std::optional<QDateTime>& started = m_recorder.startedAt();
        setElapsed(started ? double(started->msecsTo(Clock::sharedNow())) / 1000.0 : 0);
        scheduleTick();
    });
}

void MeetingCenter::stopTickTimer()
{
    m_tickTimer.reset();
    setElapsed(0);
}

QString MeetingCenter::defaultTitle()
{
    const QString date = LocalizedDate::format(Clock::sharedNow(), QStringLiteral("dMMMMHHmm"));
    return Localization::shared().format(QStringLiteral("meeting.defaultTitle"), {QVariant(date)});
}

QString MeetingCenter::audioSizeText(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return QStringLiteral("yok");
    return QLocale(QLocale::English).formattedDataSize(info.size(), 1, QLocale::DataSizeSIFormat);
}

QCoro::Task<void> MeetingCenter::summarize(QUuid meetingID)
{
    const std::optional<Meeting> meeting = m_store->meeting(meetingID);
    if (!meeting)
        co_return;
    if (meeting->segments.empty()) {
        if (meeting->state == MeetingState::summarizing) {
            m_store->modify(meetingID, [](Meeting& m) { m.state = MeetingState::ready; });
            m_store->save();
        }
        co_return;
    }
    m_store->modify(meetingID, [](Meeting& m) { m.state = MeetingState::summarizing; });
    m_store->save();
    try {
        const MeetingSummary summary = co_await m_summarizer->summarize(*meeting);
        if (m_store->modify(meetingID, [&](Meeting& m) {
                m.summary = summary;
                m.state = MeetingState::ready;
            }))
            m_store->save();
        logInfo(QStringLiteral("Toplantı özeti hazır — %1 aksiyon maddesi.").arg(summary.actionItems.size()));
    } catch (...) {
        const QString description = errorDescription(std::current_exception());
        const QString message
            = Localization::shared().format(QStringLiteral("error.meeting.summaryFailed"), {QVariant(description)});
        if (m_store->modify(meetingID, [&](Meeting& m) {
                m.state = MeetingState::ready;
                m.errorMessage = message;
            }))
            m_store->save();
        setLastErrorMessage(description);
        logError(QStringLiteral("Toplantı özeti çıkarılamadı: ") + description);
    }
}

void MeetingCenter::createReminder(const QUuid& meetingID, const QUuid& actionItemID)
{
    const std::optional<Meeting> meeting = m_store->meeting(meetingID);
    if (!meeting || !meeting->summary)
        return;
    const auto& items = meeting->summary->actionItems;
    const auto item = std::find_if(items.begin(), items.end(), [&](const ActionItem& a) { return a.id == actionItemID; });
    if (item == items.end() || item->hasReminder())
        return;
    QDateTime fireDate;
    if (item->dueDate) {
        fireDate = *item->dueDate;
    } else {
        const QDateTime now = Clock::sharedNow();
        const std::optional<QDateTime> nine = nineOn(now.toLocalTime().date().addDays(1));
        fireDate = nine ? *nine : now.addSecs(3600);
    }
    ReminderDraft draft;
    draft.title = item->text;
    draft.fireDate = fireDate;
    draft.note = Localization::shared().format(QStringLiteral("meeting.reminder.note"), {QVariant(meeting->title)});
    const std::optional<QUuid> reminderID = onCreateReminder ? onCreateReminder(draft) : std::nullopt;
    if (!reminderID) {
        setLastErrorMessage(text("error.meeting.reminderFailed"));
        return;
    }
    if (m_store->modify(meetingID, [&](Meeting& m) { m.setReminderID(actionItemID, *reminderID); }))
        m_store->save();
}

void meetingsSortInPlace(std::vector<Meeting>& meetings)
{
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; });
}

QStringList searchTexts(const Meeting& meeting)
{
    QStringList texts{meeting.title.toLower()};
    if (meeting.summary) {
        texts.append(meeting.summary->overview.toLower());
        for (const QString& decision : meeting.summary->decisions)
            texts.append(decision.toLower());
        for (const ActionItem& item : meeting.summary->actionItems)
            texts.append(item.text.toLower());
        for (const QString& question : meeting.summary->openQuestions)
            texts.append(question.toLower());
    }
    for (const TranscriptSegment& segment : meeting.segments)
        texts.append(segment.text.toLower());
    return texts;
}

std::optional<QDateTime> MeetingCenter::parseToolDate(const QString& text)
{
    static const QRegularExpression instant(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|([+-])(\\d{2}):(\\d{2}))$"));
    if (const QRegularExpressionMatch m = instant.match(text); m.hasMatch()) {
        const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (!day.isValid() || !time.isValid() || hours > 23 || minutes > 59)
            return std::nullopt;
        const int sign = m.captured(8) == QLatin1String("-") ? -1 : 1;
        const int offset = m.captured(7) == QLatin1String("Z") ? 0 : sign * (hours * 3600 + minutes * 60);
        return QDateTime(day, time, QTimeZone(offset)).toUTC();
    }
    static const QRegularExpression bareDay(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (bareDay.match(text).hasMatch()) {
        const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            return day.startOfDay(Qt::LocalTime);
    }
    return std::nullopt;
}

QString MeetingCenter::meetingToolText(const Meeting& meeting, const QString& localeCode, bool includeTranscript,
                                       const QStringList& words)
{
    const QDateTime end = meeting.endedAt.value_or(Clock::sharedNow());
    const int64_t minutes = meeting.startedAt.secsTo(end) / 60;
    QStringList lines{QStringLiteral("## ") + meeting.title + QStringLiteral(" — ")
                      + LocalizedDate::formatPattern(meeting.startedAt, QStringLiteral("d MMMM yyyy HH:mm"), localeCode)
                      + QStringLiteral(" (%1 dk)").arg(minutes)};
    if (meeting.summary) {
        lines.append(meeting.summary->overview);
        if (!meeting.summary->decisions.isEmpty())
            lines.append(QStringLiteral("Kararlar: ") + meeting.summary->decisions.join(QStringLiteral(" | ")));
        if (!meeting.summary->actionItems.empty()) {
            QStringList items;
            for (const ActionItem& item : meeting.summary->actionItems)
                items.append(item.owner ? *item.owner + QStringLiteral(": ") + item.text : item.text);
            lines.append(QStringLiteral("Aksiyonlar: ") + items.join(QStringLiteral(" | ")));
        }
    } else {
        lines.append(meeting.segments.empty() ? QStringLiteral("(This recording has not been transcribed yet.)")
                                              : QStringLiteral("(No summary; a transcript is available.)"));
    }
    if (includeTranscript && !words.isEmpty() && !meeting.segments.empty()) {
        int shown = 0;
        for (const TranscriptSegment& segment : meeting.segments) {
            if (!containsAny(segment.text.toLower(), words))
                continue;
            if (shown == 0)
                lines.append(QStringLiteral("Matching lines:"));
            if (++shown > 20)
                break;
            const int64_t whole = int64_t(std::trunc(segment.start));
            const QString speaker = segment.speaker == TranscriptSegment::Speaker::me
                ? text("meetings.speaker.me")
                : segment.speakerName.value_or(text("meetings.speaker.others"));
            lines.append(QStringLiteral("  [%1:%2] %3: %4")
                             .arg(whole / 60, 2, 10, QLatin1Char('0'))
                             .arg(whole % 60, 2, 10, QLatin1Char('0'))
                             .arg(speaker, segment.text));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString MeetingCenter::searchMeetingsToolText(const JSONValue& arguments) const
{
    const auto stringArgument = [&](std::string_view key) {
        const JSONValue* value = arguments.member(key);
        return value && value->isString() ? value->toQString() : QString();
    };
    QStringList words;
    for (const QString& piece : stringArgument("query").split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (const QString word = piece.toLower(); word.size() >= 2)
            words.append(word);
    const std::optional<QDateTime> start = parseToolDate(stringArgument("start_date"));
    const std::optional<QDateTime> end = parseToolDate(stringArgument("end_date"));
    const JSONValue* transcriptFlag = arguments.member("include_transcript");
    const bool includeTranscript = transcriptFlag && transcriptFlag->boolValue().value_or(false);

    std::vector<Meeting> meetings = m_store->meetings();
    meetingsSortInPlace(meetings);
    QStringList blocks;
    const QString localeCode = Localization::shared().languageCode();
    for (const Meeting& meeting : meetings) {
        if (start && meeting.startedAt < *start)
            continue;
        if (end && meeting.startedAt > end->addSecs(86400))
            continue;
        if (!words.isEmpty()) {
            const QStringList texts = searchTexts(meeting);
            if (std::none_of(texts.begin(), texts.end(), [&](const QString& t) { return containsAny(t, words); }))
                continue;
        }
        blocks.append(meetingToolText(meeting, localeCode, includeTranscript, words));
        if (blocks.size() == 10)
            break;
    }
    if (blocks.isEmpty())
        return QStringLiteral("No meeting recordings matched in this range. Widen the range and try different words.");
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace vorlex
