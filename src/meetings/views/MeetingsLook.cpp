#include "meetings/views/MeetingsLook.h"

#include "foundation/Localization.h"
#include "reminders/DateFormatter.h"
#include "reminders/ReminderLabels.h"

#include <algorithm>
#include <cmath>

namespace vorlex::MeetingsLook {

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QColor white(double opacity) { return QColor::fromRgbF(1.0f, 1.0f, 1.0f, float(opacity)); }

QColor withOpacity(QColor colour, double factor)
{
    colour.setAlphaF(float(colour.alphaF() * factor));
    return colour;
}

const std::array<QColor, 5>& speakerPalette()
{
    static const std::array<QColor, 5> palette{
        QColor::fromRgbF(1.0f, 0.75f, 0.5f), QColor::fromRgbF(0.6f, 0.88f, 0.7f),
        QColor::fromRgbF(0.95f, 0.7f, 0.85f), QColor::fromRgbF(0.85f, 0.82f, 0.55f),
        QColor::fromRgbF(0.7f, 0.8f, 0.95f)};
    return palette;
}

QColor speakerColor(const TranscriptSegment& segment)
{
    if (segment.speaker == TranscriptSegment::Speaker::me)
        return ownVoiceBlue();
    // A stored file may carry a negative index; it still gets a colour of the palette.
    const int64_t index = segment.speakerIndex.value_or(0);
    const int64_t entry = ((index % 5) + 5) % 5;
    return speakerPalette()[size_t(entry)];
}

QString timeLabel(double seconds)
{
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e12) : 0.0;
    const auto whole = int64_t(clamped);
    return QStringLiteral("%1:%2")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString dueDateLabel(const QDateTime& date) { return templateDateFormatter(QStringLiteral("d MMM")).format(date); }

double meetingLength(const Meeting& meeting, const QDateTime& now)
{
    const QDateTime end = meeting.endedAt.value_or(now);
    return std::max<double>(0, double(meeting.startedAt.msecsTo(end)) / 1000.0);
}

QString subtitle(const Meeting& meeting, const QDateTime& now)
{
    return reminderDueLabel(meeting.startedAt) + QStringLiteral(" · ") + formatDuration(meetingLength(meeting, now));
}

} // namespace vorlex::MeetingsLook
