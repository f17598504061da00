#pragma once

#include "foundation/AppLanguage.h"
#include "foundation/TextKey.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <map>
#include <memory>
#include <mutex>

namespace vorlex {

class SettingsStore;

// Posted on NotificationCenter right after each languageChanged(), for observers that know the
// change by name only.
inline const QString kLanguageDidChange = QStringLiteral("VorlexLanguageDidChange");

// The interface language and the texts shown to the user, looked up by dotted key ("status.ok")
// in the language's string table (resources/strings/<code>.json, embedded), then in English,
// then shown as the key itself. A text that counts something may come in plural forms: an
// object of the language's plural categories ("one", "few", ..., "other" always there), of which
// format picks the one its first whole-number argument calls for. Lookups and formatting may come from any thread; observers
// learn of a language change on the main thread, a moment after the lookups already use it.
class Localization : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ languageCode NOTIFY languageChanged)

public:
    // Starts in the language stored under "appLanguage" in settings, else the system default.
    // The tables are "<code>.json" files in tableFolder.
    explicit Localization(SettingsStore& settings, const QString& tableFolder = QStringLiteral(":/strings"),
                          QObject* parent = nullptr);
    ~Localization() override;

    // Reads the language through AppSettings::shared(), so the defaults are registered first.
    static Localization& shared();

    // A text with plural forms gives its "other" form.
    Q_INVOKABLE QString string(const QString& key) const;
    // The key's text as a printf-style format (see StringFormatter), filled in the locale of
    // the interface language's code; of plural forms, the one that the first whole-number
    // argument takes under the plural rules of the table's language. In a right-to-left
    // language each text argument stands in first-strong isolates, so that a Latin name at the
    // start does not turn the whole line left-to-right.
    Q_INVOKABLE QString format(const QString& key, const QVariantList& arguments) const;

    AppLanguage current() const;
    QString languageCode() const { return current().rawValue(); }
    // Switches the language, stores its code under "appLanguage" and tells observers (the
    // signal, then kLanguageDidChange); setting the current language again does nothing at all.
    void setLanguage(AppLanguage language);

Q_SIGNALS:
    // On the main thread, after every effective change of the language.
    void languageChanged();

private:
    struct Text {
        QString other;
        // By plural category; empty for a text without plural forms.
        QHash<QString, QString> forms;
    };
    using Table = QHash<QString, Text>;
    // Where a key's text is found, and the language of that table.
    struct Found {
        const Text* text = nullptr;
        AppLanguage language = AppLanguage::english;
    };
    Found find(const QString& key) const;
    // The language's table, loaded on first need and kept for the life of this object; null
    // when the language has none.
    const Table* table(AppLanguage language);

    SettingsStore& m_settings;
    QString m_tableFolder;
    mutable std::mutex m_lock;
    AppLanguage m_current = AppLanguage::english;
    const Table* m_bundle = nullptr;
    AppLanguage m_bundleLanguage = AppLanguage::english;
    const Table* m_fallback = nullptr;
    std::map<int, std::unique_ptr<const Table>> m_tables;
};

} // namespace vorlex
