#include "meetings/MeetingStore.h"

#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SerialQueue.h"
#include "foundation/StoreFile.h"
#include "platform/audio/Ffmpeg.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

namespace vorlex {

namespace {

// The length in seconds of the first audio stream of the file: the sum of its packets'
// durations, so a file cut short by a crash still gives what it holds. None when the file does
// not open or holds no audio.
std::optional<double> audioLength(const QString& path)
{
    if (!QFile::exists(path))
        return std::nullopt;
    const Ffmpeg* av = Ffmpeg::load();
    if (!av)
        return std::nullopt;
    AVFormatContext* context = nullptr;
    if (av->avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<double> length;
    if (av->avformat_find_stream_info(context, nullptr) >= 0) {
        const int stream = av->av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream >= 0) {
            const AVRational base = context->streams[stream]->time_base;
            int64_t total = 0;
            AVPacket* packet = av->av_packet_alloc();
            while (packet && av->av_read_frame(context, packet) >= 0) {
                if (packet->stream_index == stream && packet->duration > 0)
                    total += packet->duration;
                av->av_packet_unref(packet);
            }
            av->av_packet_free(&packet);
            if (total > 0 && base.den > 0)
                length = double(total) * av_q2d(base);
        }
    }
    av->avformat_close_input(&context);
    return length;
}

} // namespace

MeetingStore::MeetingStore(QObject* parent)
    : QObject(parent), m_file(filePath(), ioQueue(),
                              {QStringLiteral("Toplantı dosyası okunamadı, bu oturumda yazılmayacak: "),
                               QStringLiteral("Toplantı dosyası okunamadı: "),
                               QStringLiteral("Bozuk toplantı dosyası kenara alınamadı, bu oturumda yazılmayacak: "),
                               QString(), QStringLiteral("Toplantılar kaydedilemedi: ")})
{
    m_file.load([this](const QByteArray& bytes) { m_meetings = decodeMeetings(bytes); });
    stripWhisperTokens();
    recoverInterrupted();
}

MeetingStore::~MeetingStore() = default;

QString MeetingStore::filePath() { return Paths::dataDir() + QStringLiteral("/meetings.json"); }

SerialQueue& MeetingStore::ioQueue()
{
    // Never destroyed: writes queued at exit still belong to the queue.
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.kestrova.vorlex.meetings.io"));
    return *queue;
}

void MeetingStore::drain() { StoreFile::drain(ioQueue()); }

std::optional<Meeting> MeetingStore::meeting(const QUuid& id) const
{
    for (const Meeting& meeting : m_meetings)
        if (meeting.id == id)
            return meeting;
    return std::nullopt;
}

void MeetingStore::insert(Meeting meeting)
{
    m_meetings.insert(m_meetings.begin(), std::move(meeting));
    Q_EMIT meetingsChanged();
    save();
}

bool MeetingStore::modify(const QUuid& id, const std::function<void(Meeting&)>& change)
{
    for (Meeting& meeting : m_meetings)
        if (meeting.id == id) {
            change(meeting);
            Q_EMIT meetingsChanged();
            return true;
        }
    return false;
}

void MeetingStore::save()
{
    // The file that could not be read was logged once at start; each later save would only
    // repeat it.
    if (m_file.isBlocked())
        return;
    m_file.write([snapshot = m_meetings] { return encodeMeetings(snapshot); });
}

void MeetingStore::deleteMeeting(const QUuid& id)
{
    const auto removed = std::erase_if(m_meetings, [&](const Meeting& meeting) { return meeting.id == id; });
    if (removed > 0)
        Q_EMIT meetingsChanged();
    Meeting::deleteAudioFiles(id);
    save();
}

void MeetingStore::deleteAudio(const QUuid& id)
{
    Meeting::deleteAudioFiles(id);
    if (modify(id, [](Meeting& meeting) { meeting.audioRetained = false; }))
        save();
}

void MeetingStore::purgeAudio(int days)
{
    if (days < 1)
        return;
    const QDateTime cutoff = Clock::sharedNow().addSecs(-int64_t(days) * 86400);
    // One change and one save for all: a save per meeting copies the whole list each time.
    bool changed = false;
    for (Meeting& meeting : m_meetings) {
        const bool finished = meeting.state == MeetingState::ready
            || (meeting.state == MeetingState::failed && !meeting.segments.empty());
        if (meeting.audioRetained && meeting.startedAt < cutoff && finished) {
            Meeting::deleteAudioFiles(meeting.id);
            meeting.audioRetained = false;
            changed = true;
        }
    }
    if (changed) {
        Q_EMIT meetingsChanged();
        save();
    }
}

void MeetingStore::stripWhisperTokens()
{
    static const QRegularExpression token(QStringLiteral("<\\|[^|]*\\|>"));
    bool changed = false;
    for (Meeting& meeting : m_meetings)
        for (TranscriptSegment& segment : meeting.segments) {
            if (!segment.text.contains(QStringLiteral("<|")))
                continue;
            const QString cleaned = QString(segment.text).remove(token).trimmed();
            if (cleaned != segment.text) {
                segment.text = cleaned;
                changed = true;
                Q_EMIT meetingsChanged();
            }
        }
    if (changed) {
        logInfo(QStringLiteral("Eski transkriptlerdeki Whisper token'ları temizlendi."));
        save();
    }
}

void MeetingStore::recoverInterrupted()
{
    bool changed = false;
    for (Meeting& meeting : m_meetings) {
        if (meeting.state != MeetingState::recording && !meeting.isProcessing())
            continue;
        const QString appQuit = Localization::shared().string(QStringLiteral("error.meeting.appQuit"));
        if (!meeting.segments.empty()) {
            meeting.state = MeetingState::ready;
            if (!meeting.endedAt)
                meeting.endedAt = estimatedEndDate(meeting);
            meeting.errorMessage = appQuit;
        } else if (QFile::exists(Meeting::systemFile(meeting.id)) || QFile::exists(Meeting::micFile(meeting.id))) {
            meeting.state = MeetingState::failed;
            if (!meeting.endedAt)
                meeting.endedAt = estimatedEndDate(meeting);
            meeting.errorMessage = appQuit;
        } else {
            meeting.state = MeetingState::failed;
            meeting.errorMessage = Localization::shared().string(QStringLiteral("error.meeting.interrupted"));
        }
        changed = true;
        Q_EMIT meetingsChanged();
    }
    if (changed) {
        logInfo(QStringLiteral("Yarım kalan toplantı kaydı bulundu ve kurtarma durumuna alındı."));
        save();
    }
}

QDateTime MeetingStore::estimatedEndDate(const Meeting& meeting)
{
    for (const QString& path : {Meeting::systemFile(meeting.id), Meeting::micFile(meeting.id)})
        if (const std::optional<double> length = audioLength(path))
            return meeting.startedAt.addMSecs(int64_t(*length * 1000.0));
    return Clock::sharedNow();
}

} // namespace vorlex
