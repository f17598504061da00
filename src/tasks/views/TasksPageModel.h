#pragma once

#include "foundation/Clock.h"
#include "notch/actions/NotchActions.h"
#include "tasks/AgentTask.h"
#include "tasks/views/TaskDetailModel.h"

#include <QtCore/QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace vorlex {

class AppState;
class TaskStore;

// The island's tasks page: the draft and its start, one card a stored task (newest first) and
// the detail page of the task AppState.taskDetailID names. The cards follow the store by task
// id: a change inserts, moves, removes or updates only the rows it touches, so a page of 100
// cards with a running task stays cheap. Starting, stopping and deleting go through
// NotchActions.
class TasksPageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island with the task store, the state and the actions.")
    Q_PROPERTY(vorlex::TaskDetailModel* detail READ detail CONSTANT)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY draftChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)

public:
    enum Role {
        taskIDRole = Qt::UserRole + 1,
        statusRole,
        titleRole,
        createdTextRole,
        subtitleRole,
        activeRole,
        doneRole,
    };

    TasksPageModel(AppState& state, TaskStore& store, NotchActions actions, QObject* parent = nullptr);
    ~TasksPageModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    TaskDetailModel* detail() { return &m_detail; }
    QString draft() const;
    void setDraft(const QString& draft);
    bool canStart() const { return canStart(draft()); }
    bool empty() const { return m_rows.empty(); }

    static bool canStart(const QString& draft);
    // The newest step while running, else the status label.
    static QString subtitle(const AgentTask& task);

    // Empties the draft, then asks for a task with the trimmed text; nothing for a blank draft.
    Q_INVOKABLE void startTask();
    Q_INVOKABLE void openDetail(const QString& taskID);
    Q_INVOKABLE void closeDetail();
    Q_INVOKABLE void cancelTask(const QString& taskID);
    Q_INVOKABLE void deleteTask(const QString& taskID);
    Q_INVOKABLE void openDeliverable(const QString& taskID);
    // The page came on screen: the field takes the focus 0.08 s later.
    Q_INVOKABLE void pageShown();

Q_SIGNALS:
    void draftChanged();
    void emptyChanged();
    void focusRequested();

private:
    void sync();
    void showDetail();
    void languageChanged();
    const AgentTask* row(const QString& taskID) const;

    AppState& m_state;
    TaskStore& m_store;
    NotchActions m_actions;
    std::vector<AgentTask> m_rows;
    TaskDetailModel m_detail;
    std::unique_ptr<ClockTimer> m_focusTimer;
};

} // namespace vorlex
