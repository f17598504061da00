#pragma once

#include "meetings/Meeting.h"

#include <QtGui/QColor>

namespace vorlex {

// What one row of the meetings list shows for a meeting at a moment.
struct MeetingRowLook {
    enum class Status { none, spinner, failed };

    QString badgeSymbol;
    QColor badgeColour;
    QColor badgeFill;
    QString dueLabel;
    QString duration;
    // The segment count, only for a ready meeting that has segments; else empty.
    QString segments;
    Status status = Status::none;
    QString statusText;
    // The meeting being recorded is never offered for deletion.
    bool deletable = false;

    static MeetingRowLook of(const Meeting& meeting, const QDateTime& now);
    // The trash shows, and takes clicks, only on a hovered row that may be deleted.
    bool trashShown(bool hovering) const { return hovering && deletable; }
    static QColor cardFill(bool hovering);
    static QColor cardBorder(bool hovering);
};

} // namespace vorlex
