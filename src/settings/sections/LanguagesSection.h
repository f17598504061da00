#pragma once

#include "foundation/OptionItem.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class SettingsView;

// The languages page of the settings: the interface language, the speech language and the
// language of meeting transcription, each a pop-up picker that writes its setting at once.
// Until the user picks a speech language it follows the interface language; a speech
// language change clears a system voice, which belongs to the old language, but keeps a cloud
// voice.
class LanguagesSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for the settings page.")
    Q_PROPERTY(QStringList languageTitles READ languageTitles CONSTANT)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    Q_PROPERTY(QStringList speechTitles READ speechTitles NOTIFY changed)
    Q_PROPERTY(int speechIndex READ speechIndex NOTIFY changed)
    Q_PROPERTY(QStringList meetingTitles READ meetingTitles NOTIFY changed)
    Q_PROPERTY(int meetingIndex READ meetingIndex NOTIFY changed)

public:
    explicit LanguagesSection(SettingsView& view, QObject* parent = nullptr);

    // Every interface language in its own name, English first.
    static QStringList languageTitles();
    int languageIndex() const;
    // The recognizer's locales by name in the interface language; a current locale that none of
    // them is comes first, named by its identifier.
    QList<OptionItem> speechOptions() const;
    QStringList speechTitles() const;
    int speechIndex() const;
    // "Automatic" (the empty value), then the recognizer's locales; a stored value that none of
    // them is selects no row.
    QList<OptionItem> meetingOptions() const;
    QStringList meetingTitles() const;
    int meetingIndex() const;

    // The pickers' choices, by row.
    Q_INVOKABLE void setAppLanguage(int row);
    Q_INVOKABLE void setSpeechLanguage(int row);
    Q_INVOKABLE void setMeetingLanguage(int row);
    // The same by value.
    void setSpeechLanguage(const QString& identifier);
    void setMeetingLanguage(const QString& value);

Q_SIGNALS:
    void changed();

private:
    QPointer<SettingsView> m_view;
};

} // namespace vorlex
