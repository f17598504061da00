#pragma once

#include "tasks/AgentTask.h"

#include <QtCore/QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

// A task's log for the detail page, oldest first: rows are appended as the run records steps
// and dropped from the front as the store lets the oldest go, so a running task's growing
// log never rebuilds the rows already shown.
class TaskStepList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the task detail page.")

public:
    enum Role { timeRole = Qt::UserRole + 1, textRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The steps of the task shown; a step list that does not follow on from the rows (another
    // task) replaces them.
    void show(const std::vector<TaskStep>& steps);
    // The times are written in the interface language.
    void languageChanged();

private:
    std::vector<TaskStep> m_steps;
};

} // namespace vorlex
