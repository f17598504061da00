#pragma once

#include "foundation/PermissionStatus.h"

#include <QtCore/QString>
#include <QtGui/QColor>

namespace vorlex {

// The look of the meetings page's record control for one moment of the center's state.
struct MeetingRecordControl {
    // Off while a permission is missing, even with a recording running.
    bool enabled = false;
    QString symbol;
    QString title;
    QString tooltip;
    // The running time while recording, else the transcription percentage, else empty.
    QString trailing;
    bool trailingIsTime = false;
    QColor foreground;
    QColor trailingColor;
    QColor fill;
    QColor border;

    static MeetingRecordControl of(bool recording, const PermissionStatus& permissions, double elapsed,
                                   double transcriptionProgress);
    // The progress as a whole percentage truncated toward zero, filled into its text; empty at
    // zero or below.
    static QString percentageText(double transcriptionProgress);
};

} // namespace vorlex
