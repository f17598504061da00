/*
 * Maps a task's status and a few view flags to colours, symbols and sizes, formats dates, and
 * hands folders, files and links to the desktop. Status numbers from the views pass through
 * statusOf() before they pick anything, and most tints derive from statusTint(), so a change to
 * one status colour reaches icons, cards and the inspect and pending colours together. Nothing
 * here keeps state between calls.
 */
#include "tasks/views/TasksLook.h"

#include "foundation/Localization.h"
#include "foundation/LocalizedDate.h"
#include "tasks/views/InlineMarkdown.h"
#include "tasks/views/MarkdownBlocks.h"

#include <QtCore/QRegularExpression>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtGui/QDesktopServices>

namespace vorlex {

namespace {

QColor withOpacity(QColor colour, qreal opacity)
{
    // Multiplies the alpha the colour already has: the tint of a cancelled task is white at 0.6,
    // so an opacity of 0.2 gives 0.12.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QColor white(qreal opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

TaskStatus statusOf(int status)
{
    // The range is checked before the cast, so the switches below get a named status; -1 or a
    // number past interrupted counts as running. A status added after interrupted needs this bound
    // moved.
    return status >= 0 && status <= int(TaskStatus::interrupted) ? TaskStatus(status) : TaskStatus::running;
}

} // namespace

QString TaskDateFormatter::format(const QDateTime& date) const { return LocalizedDate::format(date, skeleton, localeCode); }

TaskDateFormatter taskDateFormatter(const QString& dateTemplate)
{
    // The template's letters are the skeleton; its spaces and separators are the language's to choose.
    QString skeleton = dateTemplate;
    // "d MMM HH:mm" becomes "dMMMHHmm".
    skeleton.remove(QRegularExpression(QStringLiteral("[^A-Za-z]")));
    // The language is read here, so a formatter kept across a language change goes on writing the
    // old one; the models make a new one for each value.
    return {skeleton, Localization::shared().languageCode()};
}

void openTaskDeliverable(const AgentTask& task)
{
    const std::optional<QUrl> file = task.latestHTMLFile();
    QDesktopServices::openUrl(file ? *file : QUrl::fromLocalFile(task.workspacePath));
}

void revealTaskFolder(const AgentTask& task)
{
    const QUrl folder = QUrl::fromLocalFile(task.workspacePath);
    // ShowItems takes URIs rather than paths, hence the fully encoded form of the folder.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{folder.toString(QUrl::FullyEncoded)} << QString();
    // The call does not block the interface while the bus answers. The watcher has no parent and
    // deletes itself once finished, and the handler holds its own copy of the folder because the
    // task reference may be gone by then.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    // Without a file manager on the bus the folder opens in whatever the desktop opens folders with.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            QDesktopServices::openUrl(folder);
        finished->deleteLater();
    });
}

QColor TasksLook::statusTint(TaskStatus status)
{
    switch (status) {
    case TaskStatus::running: return QColor::fromRgbF(0.55f, 0.72f, 1.0f);
    case TaskStatus::waitingApproval: return QColor::fromRgbF(1.0f, 0.75f, 0.3f);
    case TaskStatus::done: return QColor::fromRgbF(0.42f, 0.86f, 0.55f);
    case TaskStatus::failed: return QColor::fromRgbF(1.0f, 0.62f, 0.31f);
    case TaskStatus::cancelled: return white(0.6);
    case TaskStatus::interrupted: return QColor::fromRgbF(0.98f, 0.82f, 0.35f);
    }
    // Reached just for a value outside the enum, as the switch covers the named ones.
    return white(0.6);
}

QColor TasksLook::statusTint(int status, qreal opacity) { return withOpacity(statusTint(statusOf(status)), opacity); }

QString TasksLook::statusSymbol(int status)
{
    switch (statusOf(status)) {
    case TaskStatus::running: return {};
    case TaskStatus::waitingApproval: return QStringLiteral("hand.raised.fill");
    case TaskStatus::done: return QStringLiteral("checkmark.circle.fill");
    case TaskStatus::failed: return QStringLiteral("exclamationmark.triangle.fill");
    case TaskStatus::cancelled: return QStringLiteral("stop.circle");
    case TaskStatus::interrupted: return QStringLiteral("exclamationmark.circle.fill");
    }
    return {};
}

qreal TasksLook::statusSymbolSize(int status)
{
    const TaskStatus value = statusOf(status);
    return value == TaskStatus::waitingApproval || value == TaskStatus::failed ? 12 : 13;
}

QColor TasksLook::statusSymbolColor(int status)
{
    const TaskStatus value = statusOf(status);
    // The cancelled symbol is drawn fainter than that status's tint, 0.5 against 0.6.
    return value == TaskStatus::cancelled ? white(0.5) : statusTint(value);
}

QColor TasksLook::inputIconColor(bool canStart) { return withOpacity(tasksAccent(), canStart ? 0.95 : 0.5); }
QColor TasksLook::inputFill(bool canStart) { return white(canStart ? 0.07 : 0.05); }
QColor TasksLook::inputBorder(bool canStart) { return canStart ? withOpacity(tasksAccent(), 0.35) : white(0.08); }
QColor TasksLook::startColor(bool canStart) { return canStart ? tasksAccent() : white(0.22); }

// The diagonal runs from the stronger start to the weaker end, and hovering raises both: 0.13 to
// 0.04 at rest, 0.2 to 0.09 under the pointer.
QColor TasksLook::cardFillStart(int status, bool hovering) { return statusTint(status, hovering ? 0.2 : 0.13); }
QColor TasksLook::cardFillEnd(int status, bool hovering) { return statusTint(status, hovering ? 0.09 : 0.04); }
QColor TasksLook::cardBorder(int status, bool hovering) { return statusTint(status, hovering ? 0.4 : 0.2); }
QColor TasksLook::inspectFill(bool hovering) { return withOpacity(inspectColor(), hovering ? 1.0 : 0.85); }

QVariantList TasksLook::markdownBlocks(const QString& text)
{
    QVariantList blocks;
    for (const MarkdownBlocks::MDBlock& block : MarkdownBlocks::parse(text)) {
        // Code skips the inline conversion, so asterisks or brackets in it stay as written. The
        // kind goes out as a number which the views read as TasksLook::Block, so that enum and
        // MDBlock::Kind must list their kinds in the same order.
        const bool inline_ = block.kind != MarkdownBlocks::MDBlock::Kind::code;
        blocks.append(QVariantMap{
            {QStringLiteral("id"), block.id},
            {QStringLiteral("kind"), int(block.kind)},
            {QStringLiteral("text"), inline_ ? InlineMarkdown::richText(block.text) : block.text},
            {QStringLiteral("level"), block.level},
            {QStringLiteral("marker"), block.marker},
        });
    }
    return blocks;
}

void TasksLook::openLink(const QString& link)
{
    const QUrl target = InlineMarkdown::linkTarget(link);
    // An empty target means the link is not one to open, and the click does nothing.
    if (!target.isEmpty())
        QDesktopServices::openUrl(target);
}

} // namespace vorlex
