/*
 * Renders a meeting as Markdown or as a self-contained HTML page and saves it in the meetings
 * folder. An export makes the folder, builds the file name from the start time and title, renders
 * the text, writes it and then queues a usage count. The Markdown comes in two layers, the summary
 * alone and the file form that appends the transcript, while the HTML page holds both. Parts
 * without content are left out together with their headings. Meeting text is escaped for HTML at
 * the point where it enters the markup, and goes into Markdown unchanged.
 */
#include "meetings/MeetingExport.h"

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Graphemes.h"
#include "foundation/Localization.h"
#include "foundation/LocalizedDate.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "metrics/Metrics.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

#include <algorithm>
#include <cmath>

namespace vorlex::MeetingExport {

namespace {

// Counted in graphemes, so a combined emoji counts as one; as one grapheme can take many bytes,
// the byte limit below is needed as well.
constexpr qsizetype titleCharacters = 60;
// Keeps the whole name, with its date and extension, under the 255-byte limit of a file name.
constexpr qsizetype titleBytes = 200;

QString heading(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// The ampersand must go first: replaced last, it would turn the "&lt;" made for "<" into
// "&amp;lt;". Quotes stay as they are, so the result suits element text and not attribute values.
QString escape(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

QString stampLine(const Meeting& meeting)
{
    // A meeting without an end is measured up to now, so exporting it again later shows a longer
    // duration.
    const QDateTime end = meeting.endedAt.value_or(Clock::sharedNow());
    return LocalizedDate::format(meeting.startedAt, QStringLiteral("dMMMMyyyyHHmm"))
        + QStringLiteral(" \u00B7 ") + formatDuration(double(meeting.startedAt.msecsTo(end)) / 1000.0);
}

// Minutes and seconds, with minutes running past 59 instead of turning into hours: 75.9 gives
// 01:15 and 3725 gives 62:05. A negative start is shown as 00:00.
QString timeText(double start)
{
    const int64_t whole = std::max<int64_t>(0, int64_t(std::trunc(start)));
    return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Gives the owner, then the due date, leaving out what is not set. The parts are plain text; the
// HTML caller has to escape them.
QStringList actionDetails(const ActionItem& item)
{
    QStringList parts;
    if (item.owner)
        parts.append(*item.owner);
    if (item.dueDate)
        parts.append(LocalizedDate::format(*item.dueDate, QStringLiteral("dMMM")));
    return parts;
}

QString markdownActionItem(const ActionItem& item)
{
    const QStringList details = actionDetails(item);
    QString line = QStringLiteral("- [ ] ") + item.text;
    // The dash appears only with at least one detail, so an item without owner and date ends after
    // its text.
    if (!details.isEmpty())
        line += QStringLiteral(" — ") + details.join(QStringLiteral(" \u00B7 "));
    return line;
}

QString htmlActionItem(const ActionItem& item)
{
    QStringList details = actionDetails(item);
    // Each part is escaped before joining, and the span is added afterwards so that its own tags
    // stay markup.
    std::transform(details.begin(), details.end(), details.begin(), escape);
    QString line = QStringLiteral("<li>") + escape(item.text);
    if (!details.isEmpty())
        line += QStringLiteral(" <span class=\"meta\">— ") + details.join(QStringLiteral(" \u00B7 ")) + QStringLiteral("</span>");
    return line + QStringLiteral("</li>");
}

// Escapes the entries itself, so callers must pass raw text; text escaped beforehand would show
// its entities.
QString htmlList(const QStringList& entries)
{
    QString list = QStringLiteral("<ul>");
    for (const QString& entry : entries)
        list += QStringLiteral("<li>") + escape(entry) + QStringLiteral("</li>");
    return list + QStringLiteral("</ul>");
}

// The time is put in without escaping because it consists of digits and a colon; the speaker and
// the spoken text are escaped.
QString htmlLine(const TranscriptSegment& segment)
{
    return QStringLiteral("<p class=\"line\"><span class=\"time\">") + timeText(segment.start)
        + QStringLiteral("</span><span class=\"speaker\">") + escape(segment.displaySpeaker()) + QStringLiteral("</span> ")
        + escape(segment.text) + QStringLiteral("</p>");
}

QString h2(const char* key) { return QStringLiteral("<h2>") + escape(heading(key)) + QStringLiteral("</h2>\n"); }

// The class names here are the ones the HTML builders write: stamp, meta, time, speaker and line.
// A rename has to be made in both places. The text is read as Latin-1, so it must stay within that
// character set.
const char* const styleSheet = ":root { color-scheme: light dark; }\n"
                               "body {\n"
                               "    font: 15px/1.6 -apple-system, system-ui, sans-serif;\n"
                               "    max-width: 720px; margin: 40px auto; padding: 0 20px;\n"
                               "    color: #1d1d1f; background: #ffffff;\n"
                               "}\n"
                               "h1 { font-size: 24px; margin-bottom: 2px; }\n"
                               "h2 { font-size: 15px; margin: 28px 0 8px; text-transform: uppercase;\n"
                               "     letter-spacing: 0.06em; opacity: 0.55; }\n"
                               ".stamp { opacity: 0.5; font-size: 13px; margin-top: 0; }\n"
                               "ul { padding-left: 20px; margin: 0; }\n"
                               ".meta, .time { opacity: 0.5; font-size: 12px; }\n"
                               ".time { font-variant-numeric: tabular-nums; margin-right: 10px; }\n"
                               ".speaker { font-weight: 600; margin-right: 6px; }\n"
                               ".line { margin: 0 0 8px; }\n"
                               "@media (prefers-color-scheme: dark) {\n"
                               "    body { color: #f2f2f4; background: #161617; }\n"
                               "}";

// The title for a file name: no folder separators or colons, trimmed, cut by characters and bytes.
QString cleanedTitle(const QString& title)
{
    // A slash would be taken as a folder in the path. "Q3/Q4: plan" becomes "Q3-Q4- plan".
    const QString trimmed = QString(title).replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(':'), QLatin1Char('-')).trimmed();
    QString cut;
    qsizetype bytes = 0;
    for (const QString& character : Graphemes::split(Graphemes::prefix(trimmed, titleCharacters))) {
        bytes += character.toUtf8().size();
        // The size is tested before the grapheme is added, so the cut never splits one. Sixty
        // emoji of four bytes each would need 240 bytes; fifty reach exactly 200 and are kept, and
        // the next one ends the loop.
        if (bytes > titleBytes)
            break;
        cut += character;
    }
    // An empty or blank title, or one whose first grapheme alone exceeds the byte limit, falls
    // back to this fixed name.
    return cut.isEmpty() ? QStringLiteral("Meeting") : cut;
}

} // namespace

QString folder() { return Paths::documentsDir() + QStringLiteral("/Vorlex Meetings"); }

// The time uses a dot because the title's colons are replaced too. It stops at minutes, so two
// meetings with the same title that start in the same minute get the same name.
QString fileName(const Meeting& meeting, bool html)
{
    return meeting.startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm")) + QStringLiteral(" — ")
        + cleanedTitle(meeting.title) + (html ? QStringLiteral(".html") : QStringLiteral(".md"));
}

// Collects lines and joins them at the end, without a final newline; the file form relies on that
// when it adds the transcript. Without a summary only the title and the stamp line remain.
QString markdown(const Meeting& meeting)
{
    QStringList lines{QStringLiteral("# ") + meeting.title, stampLine(meeting)};
    if (const std::optional<MeetingSummary>& summary = meeting.summary) {
        // The empty string becomes the blank line that separates a heading from the text before
        // it.
        lines << QString() << QStringLiteral("## ") + heading("meetings.block.summary") << summary->overview;
        // An empty list adds nothing, not even its heading.
        const auto bullets = [&](const char* key, const QStringList& entries) {
            if (entries.isEmpty())
                return;
            lines << QString() << QStringLiteral("## ") + heading(key);
            for (const QString& entry : entries)
                lines << QStringLiteral("- ") + entry;
        };
        bullets("meetings.block.decisions", summary->decisions);
        if (!summary->actionItems.empty()) {
            lines << QString() << QStringLiteral("## ") + heading("meetings.block.actions");
            for (const ActionItem& item : summary->actionItems)
                lines << markdownActionItem(item);
        }
        bullets("meetings.block.open", summary->openQuestions);
    }
    return lines.join(QLatin1Char('\n'));
}

QString markdownFile(const Meeting& meeting)
{
    QString text = markdown(meeting);
    if (!meeting.segments.empty()) {
        QStringList lines;
        for (const TranscriptSegment& segment : meeting.segments)
            lines << QStringLiteral("[") + timeText(segment.start) + QStringLiteral("] ") + segment.displaySpeaker()
                    + QStringLiteral(": ") + segment.text;
        // The first newline ends the last summary line and the second makes the blank line before
        // the heading.
        text += QStringLiteral("\n\n## ") + heading("meetings.tab.transcript") + QLatin1Char('\n')
            + lines.join(QLatin1Char('\n'));
    }
    return text + QLatin1Char('\n');
}

QString html(const Meeting& meeting)
{
    // Sections are built first and joined into the page below; a meeting with neither summary nor
    // transcript leaves an empty line there.
    QStringList sections;
    if (const std::optional<MeetingSummary>& summary = meeting.summary) {
        sections << h2("meetings.block.summary") + QStringLiteral("<p>") + escape(summary->overview) + QStringLiteral("</p>");
        if (!summary->decisions.isEmpty())
            sections << h2("meetings.block.decisions") + htmlList(summary->decisions);
        if (!summary->actionItems.empty()) {
            QString items;
            for (const ActionItem& item : summary->actionItems)
                items += htmlActionItem(item);
            sections << h2("meetings.block.actions") + QStringLiteral("<ul>") + items + QStringLiteral("</ul>");
        }
        if (!summary->openQuestions.isEmpty())
            sections << h2("meetings.block.open") + htmlList(summary->openQuestions);
    }
    if (!meeting.segments.empty()) {
        QStringList lines;
        for (const TranscriptSegment& segment : meeting.segments)
            lines << htmlLine(segment);
        sections << h2("meetings.tab.transcript") + lines.join(QLatin1Char('\n'));
    }
    // Escaped once and used both for the page title and for the visible heading.
    const QString title = escape(meeting.title);
    const QStringList lines{
        QStringLiteral("<!doctype html>"),
        QStringLiteral("<html lang=\"") + Localization::shared().languageCode() + QStringLiteral("\">"),
        QStringLiteral("<head>"),
        QStringLiteral("<meta charset=\"utf-8\">"),
        QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
        QStringLiteral("<title>") + title + QStringLiteral("</title>"),
        QStringLiteral("<style>"),
        QString::fromLatin1(styleSheet),
        QStringLiteral("</style>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("<h1>") + title + QStringLiteral("</h1>"),
        QStringLiteral("<p class=\"stamp\">") + escape(stampLine(meeting)) + QStringLiteral("</p>"),
        sections.join(QLatin1Char('\n')),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
    return lines.join(QLatin1Char('\n'));
}

// Returns the full path of the written file. A folder that cannot be made throws before anything
// is rendered or written.
QString exportMeeting(const Meeting& meeting, bool asHTML)
{
    const QString dir = folder();
    // mkpath also succeeds when the folder already exists, so only a real failure leads to the
    // exception.
    if (!QDir().mkpath(dir))
        throw AppError(QStringLiteral("The folder %1 could not be made.").arg(dir));
    const QString name = fileName(meeting, asHTML);
    const QString path = dir + QLatin1Char('/') + name;
    // The text is encoded as UTF-8, which the charset line of the HTML page declares.
    AtomicFile::write(path, (asHTML ? html(meeting) : markdownFile(meeting)).toUtf8());
    logInfo(QStringLiteral("Toplantı dışa aktarıldı: ") + name);
    // Queued to the application object, so the count is made on its thread by the event loop,
    // whichever thread exports. It comes after the write, so an export that threw earlier is not
    // counted.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { Metrics::shared().increment(Metrics::Counter::runs, QStringLiteral("meeting_export")); },
        Qt::QueuedConnection);
    return path;
}

} // namespace vorlex::MeetingExport
