#pragma once

#include "foundation/Job.h"
#include "foundation/Permissions.h"
#include "guides/OnboardingStep.h"
#include "notch/actions/NotchActions.h"
#include "platform/keyboard/KeyMap.h"

#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vorlex {

class AppState;

// The first-run tour inside the island: its five steps, the rule that lets a step be left
// forwards, the footer's Back, Skip and Next with the stored step, and what each page shows.
// The island's tour row makes one for each showing of the tour, so the direction of the last
// move and the seal's place on screen live only as long as the tour shows. Main thread only.
class OnboardingView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island's tour row with the state and the actions.")
    Q_PROPERTY(int step READ stepValue NOTIFY changed)
    Q_PROPERTY(bool stepComplete READ stepComplete NOTIFY changed)
    Q_PROPERTY(int grantedCount READ grantedCount NOTIFY changed)
    Q_PROPERTY(bool dictationPracticed READ dictationPracticed NOTIFY changed)
    Q_PROPERTY(qreal direction READ direction NOTIFY changed)
    Q_PROPERTY(QRectF sealRect READ sealRect WRITE setSealRect NOTIFY sealRectChanged)
    // The frame and its footer.
    Q_PROPERTY(qreal enterX READ enterX NOTIFY changed)
    Q_PROPERTY(qreal exitX READ exitX NOTIFY changed)
    Q_PROPERTY(bool backShown READ backShown NOTIFY changed)
    Q_PROPERTY(bool skipShown READ skipShown NOTIFY changed)
    Q_PROPERTY(QString backText READ backText NOTIFY changed)
    Q_PROPERTY(QString skipText READ skipText NOTIFY changed)
    Q_PROPERTY(QString nextText READ nextText NOTIFY changed)
    Q_PROPERTY(qreal nextScale READ nextScale NOTIFY changed)
    Q_PROPERTY(QColor nextInk READ nextInk NOTIFY changed)
    Q_PROPERTY(QColor nextFill READ nextFill NOTIFY changed)
    Q_PROPERTY(QVariantList dots READ dots NOTIFY changed)
    // The permissions page.
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(QColor counterInk READ counterInk NOTIFY changed)
    Q_PROPERTY(QColor counterFill READ counterFill NOTIFY changed)
    Q_PROPERTY(QVariantList permissionRows READ permissionRows NOTIFY changed)
    // The practice pages; the level moves the wave alone.
    Q_PROPERTY(QVariantList talkKeys READ talkKeys NOTIFY changed)
    Q_PROPERTY(QVariantList dictateKeys READ dictateKeys NOTIFY changed)
    Q_PROPERTY(QVariantMap talkStatus READ talkStatus NOTIFY changed)
    Q_PROPERTY(QVariantMap dictateStatus READ dictateStatus NOTIFY changed)
    Q_PROPERTY(QString practiceText READ practiceText NOTIFY changed)
    Q_PROPERTY(qreal level READ level NOTIFY levelChanged)
    // The welcome and done pages.
    Q_PROPERTY(QVariantList welcomeRows READ welcomeRows CONSTANT)
    Q_PROPERTY(QVariantList doneShortcuts READ doneShortcuts CONSTANT)
    Q_PROPERTY(qreal sealOpacity READ sealOpacity NOTIFY changed)

public:
    // What a practice page's status area shows.
    enum class StatusKind { none, badge, wave };
    Q_ENUM(StatusKind)

    OnboardingView(AppState& state, NotchActions actions, KeyMap keys = {}, QObject* parent = nullptr);

    // The step the frame shows: welcome while none runs.
    OnboardingStep step() const;
    int stepValue() const { return int(step()); }
    bool stepComplete() const;
    // Accessibility, microphone and speech; screen recording never counts.
    int grantedCount() const;
    bool dictationPracticed() const;
    qreal direction() const { return m_direction; }
    QRectF sealRect() const { return m_sealRect; }
    void setSealRect(const QRectF& rect);

    // The page of a step, a file of this module.
    Q_INVOKABLE static QUrl pageSource(int step);
    // A page keeps the spacing of its own step while it leaves.
    Q_INVOKABLE static qreal pageSpacing(int step) { return OnboardingStep(step) == OnboardingStep::permissions ? 10 : 11; }
    qreal enterX() const { return 26 * m_direction; }
    qreal exitX() const { return -26 * m_direction; }
    bool backShown() const;
    bool skipShown() const;
    QString backText() const;
    QString skipText() const;
    QString nextText() const;
    qreal nextScale() const { return stepComplete() ? 1 : 0.96; }
    QColor nextInk() const;
    QColor nextFill() const;
    // One dot a step, each {width, opacity}.
    QVariantList dots() const;

    QString counterText() const;
    QColor counterInk() const;
    QColor counterFill() const;
    // The four rows, each {symbol, titleKey, detailKey, granted, delay, iconInk, tileFill,
    // grantOpacity}.
    QVariantList permissionRows() const;

    // The key caps, each {symbol, label, pressed}, and between them "+".
    QVariantList talkKeys() const;
    QVariantList dictateKeys() const;
    // {kind, symbol, tint, fill, text}.
    QVariantMap talkStatus() const;
    QVariantMap dictateStatus() const;
    QString practiceText() const;
    qreal level() const;

    // Each {symbol, textKey, delay}.
    static QVariantList welcomeRows();
    // Each {chip, descriptionKey, delay}; the chips name the keys the hotkeys use.
    QVariantList doneShortcuts() const;
    qreal sealOpacity() const;

    // The footer: Back, Skip (and Next below done), Next or Finish.
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void advance();
    Q_INVOKABLE void nextTapped();

    // A row's Grant. Accessibility is switched on and its pane opened by the shell; microphone
    // and speech are looked at again, their pane opened while still missing, and then the
    // permissions refreshed; screen recording has no prompt here, only its pane.
    Q_INVOKABLE void grant(int row);
    void grantAccessibility();
    Job grantMicrophone();
    Job grantSpeech();
    void grantScreenRecording();

Q_SIGNALS:
    void changed();
    void levelChanged();
    void sealRectChanged();

private:
    using Request = std::function<QCoro::Task<bool>()>;
    Job requestAccess(Request request, Permissions::SettingsPane pane);
    void move(int by);
    QVariantMap status(bool talk) const;
    QVariantList keys(bool talk) const;

    AppState& m_state;
    NotchActions m_actions;
    KeyMap m_keys;
    qreal m_direction = 1;
    QRectF m_sealRect;
};

} // namespace vorlex
