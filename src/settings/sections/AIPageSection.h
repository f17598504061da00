#pragma once

#include "foundation/AIProvider.h"
#include "foundation/Job.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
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
    Q_INVOKABLE QString effortCaption() const;
    // Completes once the running key write has ended.
    QCoro::Task<void> saveFinished() const;

    // The start of the provider's keys followed by "..."; empty for local.
    static QString keyPlaceholder(AIProvider provider);
    // Where the provider's users create keys; empty for local.
    static QUrl consoleUrl(AIProvider provider);
    static QString linkText(AIProvider provider);

Q_SIGNALS:
    void changed();

private:
    void keyStored(const QString& key);

    QPointer<SettingsView> m_view;
    bool m_saving = false;
    bool m_saveFailed = false;
    Job m_saveJob;
};

} // namespace vorlex
