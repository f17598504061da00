#pragma once

#include "meetings/Meeting.h"

#include <QtCore/QString>

namespace vorlex::MeetingExport {

// Writes the meeting as an HTML page or a Markdown file into folder(), replacing a file of the
// same name, and gives its path. Throws AppError when the folder or the file cannot be written;
// nothing is then counted.
QString exportMeeting(const Meeting& meeting, bool html);
// The summary as Markdown, without the transcript: what the copy button copies.
QString markdown(const Meeting& meeting);
QString markdownFile(const Meeting& meeting);
QString html(const Meeting& meeting);
// The file's name: start, a dash, the cleaned title (at most 60 characters and 200 bytes).
QString fileName(const Meeting& meeting, bool html);
// Documents/Vorlex Meetings (not made here).
QString folder();

} // namespace vorlex::MeetingExport
