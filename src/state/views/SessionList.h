#pragma once

#include "state/chats/ChatSessionSummary.h"

#include <QtCore/QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

// The rows of the chat history list: title and the localized detail line, made again when the
// interface language changes.
class SessionList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat page's model.")

public:
    enum Role { SessionIDRole = Qt::UserRole + 1, TitleRole, DetailRole };

    explicit SessionList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void sync(const std::vector<ChatSessionSummary>& sessions);
    const std::vector<ChatSessionSummary>& sessions() const { return m_sessions; }

private:
    std::vector<ChatSessionSummary> m_sessions;
};

} // namespace vorlex
