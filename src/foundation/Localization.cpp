#include "foundation/Localization.h"

#include "foundation/AppSettings.h"
#include "foundation/Executor.h"
#include "foundation/JSONValue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "foundation/StringFormatter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QPointer>

#include <unicode/plurrule.h>

#include <memory>

namespace vorlex {
namespace {

const QString kLanguageKey = QStringLiteral("appLanguage");

// The plural category of a count in a language ("one", "few", "other"...).
QString pluralCategory(qint64 count, const QString& languageCode)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QString(languageCode).replace(QLatin1Char('-'), QLatin1Char('_')).toUtf8().constData());
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
    if (U_FAILURE(status) || !rules)
        return QStringLiteral("other");
    const icu::UnicodeString keyword = rules->select(double(count));
    return QString(reinterpret_cast<const QChar*>(keyword.getBuffer()), keyword.length());
}

std::optional<qint64> firstCount(const QVariantList& arguments)
{
    for (const QVariant& argument : arguments) {
        switch (argument.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return argument.toLongLong();
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace

Localization::Localization(SettingsStore& settings, const QString& tableFolder, QObject* parent)
    : QObject(parent), m_settings(settings), m_tableFolder(tableFolder)
{
    // Observers are told on the main thread, whichever thread made the first lookup.
    if (QCoreApplication* app = QCoreApplication::instance(); app && !parent)
        moveToThread(app->thread());

    const std::optional<QString> stored = m_settings.string(kLanguageKey);
    const std::optional<AppLanguage> chosen = stored ? AppLanguage::fromRawValue(*stored) : std::nullopt;
    m_current = chosen.value_or(AppLanguage::systemDefault());
    m_fallback = table(AppLanguage::english);
    const Table* own = table(m_current);
    m_bundle = own ? own : m_fallback;
    m_bundleLanguage = own ? m_current : AppLanguage(AppLanguage::english);
}

Localization::~Localization() = default;

Localization& Localization::shared()
{
    static Localization instance(AppSettings::shared().defaults());
    return instance;
}

const Localization::Table* Localization::table(AppLanguage language)
{
    if (auto known = m_tables.find(int(language)); known != m_tables.end())
        return known->second.get();
    QFile file(m_tableFolder + QLatin1Char('/') + language.rawValue() + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto loaded = std::make_unique<Table>();
    const JSONValue root = JSONValue::parse(file.readAll());
    if (const JSONValue::Object* texts = root.objectValue()) {
        for (const auto& [key, text] : *texts) {
            if (text.isString()) {
                loaded->insert(QString::fromStdString(key), Text{text.toQString(), {}});
                continue;
            }
            // Plural forms count only with their "other" form, which every language has.
            const JSONValue::Object* forms = text.objectValue();
            const JSONValue* other = text.member("other");
            if (!forms || !other || !other->isString())
                continue;
            Text plural{other->toQString(), {}};
            for (const auto& [category, form] : *forms)
                if (form.isString())
                    plural.forms.insert(QString::fromStdString(category), form.toQString());
            loaded->insert(QString::fromStdString(key), std::move(plural));
        }
    }
    const Table* result = loaded.get();
    m_tables.emplace(int(language), std::move(loaded));
    return result;
}

Localization::Found Localization::find(const QString& key) const
{
    const Table* bundle;
    AppLanguage language = AppLanguage::english;
    {
        std::lock_guard lock(m_lock);
        bundle = m_bundle;
        language = m_bundleLanguage;
    }
    // Tables are never freed while this object lives, so they are read outside the lock.
    if (bundle) {
        if (auto text = bundle->constFind(key); text != bundle->constEnd())
            return {&*text, language};
    }
    if (m_fallback && m_fallback != bundle) {
        if (auto text = m_fallback->constFind(key); text != m_fallback->constEnd())
            return {&*text, AppLanguage::english};
    }
    return {};
}

QString Localization::string(const QString& key) const
{
    const Found found = find(key);
    return found.text ? found.text->other : key;
}

QString Localization::format(const QString& key, const QVariantList& arguments) const
{
    const Found found = find(key);
    QString text = found.text ? found.text->other : key;
    if (found.text && !found.text->forms.isEmpty()) {
        if (const std::optional<qint64> count = firstCount(arguments))
            text = found.text->forms.value(pluralCategory(*count, found.language.rawValue()), text);
    }
    const AppLanguage language = current();
    return StringFormatter::format(text, arguments, language.rawValue(),
                                   language.isRightToLeft() ? StringFormatter::TextArguments::isolated
                                                            : StringFormatter::TextArguments::plain);
}

AppLanguage Localization::current() const
{
    std::lock_guard lock(m_lock);
    return m_current;
}

void Localization::setLanguage(AppLanguage language)
{
    {
        std::lock_guard lock(m_lock);
        if (language == m_current)
            return;
        m_current = language;
        const Table* own = table(language);
        m_bundle = own ? own : m_fallback;
        m_bundleLanguage = own ? language : AppLanguage(AppLanguage::english);
    }
    m_settings.set(kLanguageKey, JSONValue(language.rawValue()));
    postTo(mainThreadContext(), [self = QPointer<Localization>(this)] {
        if (!self)
            return;
        Q_EMIT self->languageChanged();
        NotificationCenter::shared().post(kLanguageDidChange);
    });
}

} // namespace vorlex
