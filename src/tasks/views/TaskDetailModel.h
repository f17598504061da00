#pragma once

#include "notch/actions/NotchActions.h"
#include "tasks/AgentTask.h"
#include "tasks/views/TaskStepList.h"

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vorlex {

// The detail page of one task: the whole title, the status pill and creation date, the command
// that waits for an answer, the log and the result, and which header buttons the status
// offers. TasksPageModel hands it a fresh copy of the task at every change of the store; the
// result's signal fires only when the result itself changed, so a growing log does not make
// the page read its Markdown again.
class TaskDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the tasks page.")
    Q_PROPERTY(vorlex::TaskStepList* steps READ steps CONSTANT)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(int status READ status NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    Q_PROPERTY(QString createdText READ createdText NOTIFY changed)
    Q_PROPERTY(bool pendingShown READ pendingShown NOTIFY changed)
    Q_PROPERTY(QString pendingCommand READ pendingCommand NOTIFY changed)
    Q_PROPERTY(bool stepsShown READ stepsShown NOTIFY changed)
    Q_PROPERTY(bool showsStop READ showsStop NOTIFY changed)
    Q_PROPERTY(bool showsInspect READ showsInspect NOTIFY changed)
    Q_PROPERTY(bool showsFolder READ showsFolder NOTIFY changed)
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)

public:
    TaskDetailModel(NotchActions actions, std::function<void()> back, QObject* parent = nullptr);

    TaskStepList* steps() { return &m_steps; }
    bool shown() const { return m_task.has_value(); }
    // The custom title, else the prompt without blank ends; never cut.
    QString title() const;
    int status() const { return m_task ? int(m_task->status) : 0; }
    QString statusLabel() const;
    QString createdText() const;
    bool pendingShown() const;
    // Hidden characters drawn visibly; what runs is the stored command.
    QString pendingCommand() const;
    bool stepsShown() const { return m_task && !m_task->steps.empty(); }
    bool showsStop() const;
    bool showsInspect() const { return m_task && m_task->status == TaskStatus::done; }
    bool showsFolder() const { return m_task && !showsStop(); }
    QString resultText() const { return m_task ? m_task->resultText : QString(); }

    // The task shown (none hides the page).
    void show(const std::optional<AgentTask>& task);
    void languageChanged();

    Q_INVOKABLE void stop();
    // Deletes the task and returns to the list.
    Q_INVOKABLE void remove();
    Q_INVOKABLE void inspect();
    Q_INVOKABLE void revealFolder();
    Q_INVOKABLE void back();

Q_SIGNALS:
    void changed();
    void resultChanged();

private:
    NotchActions m_actions;
    std::function<void()> m_back;
    std::optional<AgentTask> m_task;
    TaskStepList m_steps;
};

} // namespace vorlex
