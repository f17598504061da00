#pragma once

#include "notch/actions/NotchActions.h"

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class AppState;
class MCPRegistry;
struct MCPConnectionPrompt;

// The card after a first interactive connect that left some of a server's tools off: how many
// are on and off, the names of those left off, and the two answers, which go to
// NotchActions.resolveMCPPrompt. The card closes only through an answer.
class MCPConnectedCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island with the application's state and actions.")
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString closedList READ closedList NOTIFY changed)

public:
    MCPConnectedCard(AppState& state, NotchActions actions, QObject* parent = nullptr);

    bool present() const;
    QString title() const;
    QString body() const;
    QString closedList() const;

    Q_INVOKABLE void enableAll() { answer(true); }
    Q_INVOKABLE void keepReadOnly() { answer(false); }
    // The card's measured height, which the island sizes itself by.
    Q_INVOKABLE void reportContentHeight(qreal height);

    // What the application does with an answer: all the server's tools, or, when it has none
    // discovered now (it dropped since), the ones the card named; refused, nothing changes.
    static void applyAnswer(MCPRegistry& registry, const MCPConnectionPrompt& prompt, bool accepted);

Q_SIGNALS:
    void changed();

private:
    void answer(bool accepted);

    AppState& m_state;
    NotchActions m_actions;
};

} // namespace vorlex
