#pragma once

#include "tasks/AgentTask.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QVariantList>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// A date formatter for one template of fields ("d MMM HH:mm"): the fields are fixed, their
// order, separators and words follow the interface language of the moment it was made.
struct TaskDateFormatter {
    QString skeleton;
    QString localeCode;

    QString format(const QDateTime& date) const;
};
TaskDateFormatter taskDateFormatter(const QString& dateTemplate);

// Opens the task's newest HTML file in its application, else its working folder. Whether
// anything opened is not checked.
void openTaskDeliverable(const AgentTask& task);
// Shows the working folder in the file manager (FileManager1 on the session bus), else opens
// it. Nothing is checked and a folder that has gone is not made again.
void revealTaskFolder(const AgentTask& task);

// The colours, sizes and symbols of the tasks page, its cards and the detail page, and the
// Markdown of a result as the blocks the page lays out. Status arguments are TaskStatus
// values; text functions take the interface language only so that a binding to them is
// evaluated again when it changes.
class TasksLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor tasksAccent READ tasksAccent CONSTANT)
    Q_PROPERTY(QColor stopColor READ stopColor CONSTANT)
    Q_PROPERTY(QColor deleteColor READ deleteColor CONSTANT)
    Q_PROPERTY(QColor inspectColor READ inspectColor CONSTANT)
    Q_PROPERTY(QColor pendingColor READ pendingColor CONSTANT)

public:
    using QObject::QObject;

    // The kinds of MarkdownBlocks::MDBlock, for the views.
    enum class Block { heading, bullet, numbered, code, paragraph, divider };
    Q_ENUM(Block)

    static QColor tasksAccent() { return QColor::fromRgbF(0.45f, 0.65f, 1.0f); }
    static QColor stopColor() { return QColor::fromRgbF(0.95f, 0.4f, 0.36f); }
    static QColor deleteColor() { return QColor::fromRgbF(1.0f, 0.55f, 0.45f); }
    static QColor inspectColor() { return statusTint(TaskStatus::done); }
    static QColor pendingColor() { return statusTint(TaskStatus::waitingApproval); }
    static QColor statusTint(TaskStatus status);
    Q_INVOKABLE static QColor statusTint(int status, qreal opacity = 1);

    // The status icon: the spinner while running, else a symbol at its size and colour.
    Q_INVOKABLE static QString statusSymbol(int status);
    Q_INVOKABLE static qreal statusSymbolSize(int status);
    Q_INVOKABLE static QColor statusSymbolColor(int status);

    // The input card follows whether the draft can start a task.
    Q_INVOKABLE static QColor inputIconColor(bool canStart);
    Q_INVOKABLE static QColor inputFill(bool canStart);
    Q_INVOKABLE static QColor inputBorder(bool canStart);
    Q_INVOKABLE static QColor startColor(bool canStart);

    // A card's diagonal fill and border follow the pointer.
    Q_INVOKABLE static QColor cardFillStart(int status, bool hovering);
    Q_INVOKABLE static QColor cardFillEnd(int status, bool hovering);
    Q_INVOKABLE static QColor cardBorder(int status, bool hovering);
    Q_INVOKABLE static qreal rowButtonOpacity(bool hovering) { return hovering ? 1.0 : 0.8; }
    Q_INVOKABLE static QColor inspectFill(bool hovering);

    // The Markdown of a result, one map a block: "id", "kind" (Block), "text" (rich text for
    // inline kinds, the verbatim code for code), "level" and "marker".
    Q_INVOKABLE static QVariantList markdownBlocks(const QString& text);
    Q_INVOKABLE static qreal headingSize(int level) { return level <= 2 ? 12.5 : 11.5; }
    // Opens an http, https or mailto link of a result; other targets are not links.
    Q_INVOKABLE static void openLink(const QString& link);
};

} // namespace vorlex
