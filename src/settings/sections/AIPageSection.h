#pragma once

#include "foundation/AIProvider.h"
#include "foundation/Job.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class SettingsView;

// The AI page of the settings: the provider cards, the key block, the model list and the effort
// chips over the page's working copy. A key is stored off the main thread, since the keyring
// may hold the write up to its time-out for an unlock prompt; meanwhile the key field, Save and
// the provider cards are disabled. The write's result is looked at: a key the keyring refused
// never shows as saved.
class AIPageSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for the settings page.")
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY changed)
    Q_PROPERTY(bool promptShown READ promptShown NOTIFY changed)
    Q_PROPERTY(bool keyMissing READ isAPIKeyMissing NOTIFY changed)
    Q_PROPERTY(bool effortShown READ effortShown NOTIFY changed)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
    Q_PROPERTY(int provider READ providerValue NOTIFY changed)
    Q_PROPERTY(bool cardsEnabled READ cardsEnabled NOTIFY changed)
    Q_PROPERTY(bool keyDirty READ keyDirty NOTIFY changed)
    Q_PROPERTY(bool local READ isLocal NOTIFY changed)
    Q_PROPERTY(QString providerName READ providerName NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QUrl console READ console NOTIFY changed)
    Q_PROPERTY(QString consoleText READ consoleText NOTIFY changed)
    Q_PROPERTY(QString model READ model NOTIFY changed)
    Q_PROPERTY(QString effort READ effort NOTIFY changed)
    Q_PROPERTY(bool realtimeModel READ realtimeModel NOTIFY changed)
    Q_PROPERTY(QVariantList modelChoices READ modelChoices NOTIFY changed)
    Q_PROPERTY(QVariantList effortChoices READ effortChoices NOTIFY changed)
    // Apart from `changed`, so that an edit of the draft does not remake the cards.
    Q_PROPERTY(QVariantList providerCards READ providerCards NOTIFY providerCardsChanged)
    Q_PROPERTY(QColor promptTint READ promptTint CONSTANT)
    Q_PROPERTY(QColor statusColour READ statusColour NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)

public:
    enum class Status { saved, missing, saveFailed };

    explicit AIPageSection(SettingsView& view, QObject* parent = nullptr);
    ~AIPageSection() override;

    // Trims the draft and stores it for the stored provider: a key adds or replaces the item, an
    // empty draft deletes it, unless nothing is saved (a failed read shows no key, and deleting
    // then would erase the real one). Ignored while a write runs.
    Q_INVOKABLE void saveAPIKey();
    // Makes p the provider, stored and shown; its saved key and model replace the draft.
    Q_INVOKABLE void selectProvider(int provider);
    void selectProvider(AIProvider provider);
    // Store the list's choice; the page's value was set by the selection.
    Q_INVOKABLE void setModel(const QString& id);
    Q_INVOKABLE void setEffort(const QString& id);

    bool saving() const { return m_saving; }
    bool saveFailed() const { return m_saveFailed; }
    // Provider cards, key field and Save take input.
    bool cardsEnabled() const { return !m_saving; }
    bool promptShown() const;
    bool isAPIKeyMissing() const;
    bool effortShown() const;
    Status status() const;
    QString statusKey() const;
    // The language argument only makes a binding follow the interface language.
    Q_INVOKABLE QString effortCaption(const QString& language = {}) const;
    Q_INVOKABLE QString promptBody(const QString& language = {}) const;
    Q_INVOKABLE QString keyFieldTitle(const QString& language = {}) const;
    bool keyDirty() const;
    int providerValue() const;
    bool isLocal() const;
    QString providerName() const;
    QString placeholder() const;
    QUrl console() const;
    QString consoleText() const;
    QString model() const;
    QString effort() const;
    bool realtimeModel() const;
    // The choices of the stored provider's models and of the efforts, as value, title, detail.
    QVariantList modelChoices() const;
    QVariantList effortChoices() const;
    // The five cards: provider (its index among all cases) and title, cloud ones first.
    static QVariantList providerCards();
    static QColor promptTint() { return QColor::fromRgbF(0.55f, 0.72f, 1.0f); }
    QColor statusColour() const;
    QString statusSymbol() const;
    // A provider card's fill, border and title opacity, by selection.
    Q_INVOKABLE static QColor cardFill(bool selected);
    Q_INVOKABLE static QColor cardStroke(bool selected);
    Q_INVOKABLE static qreal cardTitleOpacity(bool selected) { return selected ? 0.98 : 0.6; }
    Q_INVOKABLE static int cardTitleWeight(bool selected);
    // Completes once the running key write has ended.
    QCoro::Task<void> saveFinished() const;

    // The start of the provider's keys followed by "..."; empty for local.
    static QString keyPlaceholder(AIProvider provider);
    // Where the provider's users create keys; empty for local.
    static QUrl consoleUrl(AIProvider provider);
    static QString linkText(AIProvider provider);

Q_SIGNALS:
    void changed();
    void providerCardsChanged();

private:
    void keyStored(const QString& key);

    QPointer<SettingsView> m_view;
    bool m_saving = false;
    bool m_saveFailed = false;
    Job m_saveJob;
};

} // namespace vorlex
