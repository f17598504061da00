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

namespace vorlex {
namespace {

const QString kLanguageKey = QStringLiteral("appLanguage");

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
            if (text.isString())
                loaded->insert(QString::fromStdString(key), text.toQString());
        }
    }
    const Table* result = loaded.get();
    m_tables.emplace(int(language), std::move(loaded));
    return result;
}

QString Localization::string(const QString& key) const
{
    const Table* bundle;
    {
        std::lock_guard lock(m_lock);
        bundle = m_bundle;
    }
    // Tables are never freed while this object lives, so they are read outside the lock.
    if (bundle) {
        if (auto text = bundle->constFind(key); text != bundle->constEnd())
            return *text;
    }
    if (m_fallback && m_fallback != bundle) {
        if (auto text = m_fallback->constFind(key); text != m_fallback->constEnd())
            return *text;
    }
    return key;
}

QString Localization::format(const QString& key, const QVariantList& arguments) const
{
    return StringFormatter::format(string(key), arguments, current().rawValue());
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
