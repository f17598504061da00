#pragma once

#include "meetings/Meeting.h"

#include <QtGui/QColor>

#include <array>

namespace vorlex {

// The fixed colours and small texts the meetings page and the meeting detail page share.
namespace MeetingsLook {

// The key's text in the interface language.
QString text(const char* key);
QColor white(double opacity);
QColor withOpacity(QColor colour, double factor);

inline QColor recordingRed() { return QColor::fromRgbF(1.0f, 0.42f, 0.42f); }
inline QColor warningAmber() { return QColor::fromRgbF(1.0f, 0.66f, 0.35f); }
inline QColor successGreen() { return QColor::fromRgbF(0.42f, 0.86f, 0.55f); }
inline QColor reminderOrange() { return QColor::fromRgbF(1.0f, 0.72f, 0.3f); }
inline QColor ownVoiceBlue() { return QColor::fromRgbF(0.55f, 0.75f, 1.0f); }
inline QColor trashRed() { return QColor::fromRgbF(1.0f, 0.55f, 0.45f); }
const std::array<QColor, 5>& speakerPalette();
// The system's small spinner on the island's dark background.
inline QColor spinnerTint() { return white(0.6); }

// Own-voice blue for the microphone; for the other side the palette entry of the speaker's
// index, wrapped, or the first entry without one.
QColor speakerColor(const TranscriptSegment& segment);
// "mm:ss" of the start truncated to whole seconds, minutes not wrapped at the hour.
QString timeLabel(double seconds);
// An action item's due day: day and short month in the interface language's order.
QString dueDateLabel(const QDateTime& date);
// Seconds from the start to the end, or to now while the meeting runs; never below zero.
double meetingLength(const Meeting& meeting, const QDateTime& now);
// The start as the reminders write a due date, a middle dot, the length.
QString subtitle(const Meeting& meeting, const QDateTime& now);

} // namespace MeetingsLook

} // namespace vorlex
