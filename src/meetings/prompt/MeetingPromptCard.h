#pragma once

#include "notch/actions/NotchActions.h"

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class AppState;

// The island's card that asks whether to record a detected meeting: the application's name,
// the meeting's title, and the two answers, which go to NotchActions.startMeetingFromPrompt and
// dismissMeetingPrompt. It shows while AppState.meetingPrompt holds a detection.
class MeetingPromptCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island with the application's state and actions.")
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString applicationName READ applicationName NOTIFY changed)
    Q_PROPERTY(QString meetingTitle READ meetingTitle NOTIFY changed)
    Q_PROPERTY(QString startTitle READ startTitle NOTIFY changed)
    Q_PROPERTY(QString laterTitle READ laterTitle NOTIFY changed)
    Q_PROPERTY(QString consent READ consent NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor titleBorder READ titleBorder CONSTANT)
    Q_PROPERTY(QColor startTint READ startTint CONSTANT)
    Q_PROPERTY(QColor laterTint READ laterTint CONSTANT)

public:
    MeetingPromptCard(AppState& state, NotchActions actions, QObject* parent = nullptr);

    bool present() const;
    QString heading() const;
    QString applicationName() const;
    QString meetingTitle() const;
    QString startTitle() const;
    QString laterTitle() const;
    QString consent() const;

    // The header symbol's blue, and the title box's border in it.
    static QColor accent() { return QColor::fromRgbF(0.45f, 0.78f, 1.0f); }
    static QColor titleBorder() { return QColor::fromRgbF(0.45f, 0.78f, 1.0f, 0.25f); }
    static QColor startTint() { return QColor::fromRgbF(0.85f, 0.28f, 0.28f); }
    static QColor laterTint() { return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.18f); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void later();
    // The card's measured height, which the island sizes itself by.
    Q_INVOKABLE void reportContentHeight(qreal height);

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
    NotchActions m_actions;
};

} // namespace vorlex
