#pragma once

#include "notch/actions/NotchActions.h"

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class AppState;

// The approval card over AppState's waiting request: its heading, the task's title, the command
// in full with every control and invisible character drawn visibly, and the two answers, which
// go to approveTask with the request's id. The card never closes itself; the task center or the
// agent takes the request away once answered.
class ApprovalCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island with the application's state and actions.")
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString taskTitle READ taskTitle NOTIFY changed)
    Q_PROPERTY(QString command READ command NOTIFY changed)

public:
    ApprovalCardModel(AppState& state, NotchActions actions, QObject* parent = nullptr);

    bool present() const;
    QString heading() const;
    QString taskTitle() const;
    QString command() const;

    Q_INVOKABLE void allow() { answer(true); }
    Q_INVOKABLE void deny() { answer(false); }
    // The card's measured height, which the island sizes itself by.
    Q_INVOKABLE void reportContentHeight(qreal height);

Q_SIGNALS:
    void changed();

private:
    void answer(bool allowed);

    AppState& m_state;
    NotchActions m_actions;
};

} // namespace vorlex
