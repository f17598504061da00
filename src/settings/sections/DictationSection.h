#pragma once

#include "foundation/Job.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class SettingsView;

// The dictation page of the settings: the two hotkey gestures, live dictation, and where speech
// becomes text, on this computer (with the on-device engine, its status and its model download)
// or with OpenAI (with the cloud model). Every choice is stored at once. Whether an OpenAI key
// exists comes from the page's keyring snapshot, never from a keyring read of its own.
class DictationSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for the settings page.")
    Q_PROPERTY(QString holdKey READ holdKey NOTIFY changed)
    Q_PROPERTY(QString tapKey READ tapKey NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(bool liveDictation READ liveDictation NOTIFY changed)
    Q_PROPERTY(QString source READ source NOTIFY changed)
    Q_PROPERTY(QVariantList sourceChoices READ sourceChoices NOTIFY changed)
    Q_PROPERTY(QString engine READ engine NOTIFY changed)
    Q_PROPERTY(QVariantList engineChoices READ engineChoices NOTIFY changed)
    Q_PROPERTY(QString model READ model NOTIFY changed)
    Q_PROPERTY(QVariantList modelChoices READ modelChoices NOTIFY changed)
    Q_PROPERTY(bool showsModelField READ showsModelField NOTIFY changed)
    Q_PROPERTY(bool needsKey READ needsKey NOTIFY changed)
    Q_PROPERTY(QString needsKeyText READ needsKeyText NOTIFY changed)
    Q_PROPERTY(QString needsKeyAction READ needsKeyAction NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(QColor statusColour READ statusColour NOTIFY changed)
    Q_PROPERTY(bool downloadShown READ downloadShown NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(QString downloadTitle READ downloadTitle NOTIFY changed)

public:
    explicit DictationSection(SettingsView& view, QObject* parent = nullptr);
    ~DictationSection() override;

    // The key caps of the two gestures, from the configured hotkeys.
    QString holdKey() const;
    QString tapKey() const;
    // The help card's caption, naming the speech language.
    QString caption() const;
    bool liveDictation() const;
    // "local" or "openai".
    QString source() const;
    QVariantList sourceChoices() const;
    QString engine() const;
    // The on-device engines; the cloud engine is reached only through the OpenAI source.
    QVariantList engineChoices() const;
    QString model() const;
    QVariantList modelChoices() const;
    // The OpenAI source with a key: the cloud model field; without one: the needs-key card.
    bool showsModelField() const;
    bool needsKey() const;
    QString needsKeyText() const;
    QString needsKeyAction() const;
    QString status() const;
    bool ready() const;
    // A green check while the engine is ready, else an orange note.
    QString statusSymbol() const;
    QColor statusColour() const;
    bool downloadShown() const;
    bool downloading() const;
    QString downloadTitle() const;

    Q_INVOKABLE void setLiveDictation(bool on);
    // A chip of the source: local resets the engine to automatic; OpenAI stores the cloud engine
    // only when a key exists, else only the needs-key card shows.
    Q_INVOKABLE void selectSource(const QString& source);
    Q_INVOKABLE void setEngine(const QString& engine);
    Q_INVOKABLE void setModel(const QString& model);
    // The cloud model field came on screen: a key saved since the OpenAI chip was chosen makes
    // the engine cloud now.
    Q_INVOKABLE void ensureCloudEngine();
    // The same, once the view's current change is over: the engine it stores re-reads the
    // field's visibility.
    Q_INVOKABLE void modelFieldShown();
    // The download button: starts downloadSpeechModelTask unless one runs.
    Q_INVOKABLE void download();
    Q_INVOKABLE void showAIPage();

    // Installs the speech language's model and refreshes the status; a failure shows in the
    // status row. Returns at once while the analyzer is unavailable.
    QCoro::Task<void> downloadSpeechModelTask();
    // Completes once the running download has ended.
    QCoro::Task<void> downloadFinished() const;

Q_SIGNALS:
    void changed();

private:
    QString gestureKey(const char* key) const;
    void storeEngine(const QString& engine);

    QPointer<SettingsView> m_view;
    Job m_download;
};

} // namespace vorlex
