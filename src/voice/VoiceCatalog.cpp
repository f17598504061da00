#include "voice/VoiceCatalog.h"

#include "foundation/Localization.h"
#include "llm/BackgroundWork.h"
#include "voice/PropertyList.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QSet>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>

namespace vorlex {

namespace {

// Far above any catalogue; a larger file is not one and is skipped unread.
constexpr qint64 kCatalogueFileLimit = qint64(32) << 20;

std::optional<QString> textMember(const JSONValue& object, std::string_view key)
{
    const JSONValue* value = object.member(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toQString();
}

std::optional<QString> firstLanguage(const JSONValue& asset)
{
    if (const JSONValue* languages = asset.member("Languages"); languages && languages->isArray()) {
        const JSONValue::Array& items = *languages->arrayValue();
        if (std::all_of(items.begin(), items.end(), [](const JSONValue& item) { return item.isString(); })) {
            if (items.empty())
                return std::nullopt;
            return items.front().toQString();
        }
    }
    return textMember(asset, "Language");
}

void scanFile(const QString& path, QHash<QString, VoiceCatalog::Entry>& byId)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kCatalogueFileLimit)
        return;
    const std::optional<JSONValue> list = PropertyList::parse(file.read(kCatalogueFileLimit));
    if (!list || !list->isObject())
        return;
    const JSONValue* assets = list->member("Assets");
    if (!assets || !assets->isArray())
        return;
    const JSONValue::Array& items = *assets->arrayValue();
    if (!std::all_of(items.begin(), items.end(), [](const JSONValue& item) { return item.isObject(); }))
        return;
    for (const JSONValue& asset : items) {
        std::optional<VoiceCatalog::Entry> entry = VoiceCatalog::parseAsset(asset);
        if (!entry)
            continue;
        const auto known = byId.constFind(entry->id);
        if (known != byId.constEnd() && known->bytes >= entry->bytes)
            continue;
        byId.insert(entry->id, std::move(*entry));
    }
}

// The first part of the locale identifier before "-", lowercased; "_" does not separate.
QString languagePrefix(const QString& localeIdentifier)
{
    const QStringList parts = localeIdentifier.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    return (parts.isEmpty() ? localeIdentifier : parts.front()).toLower();
}

void sortForList(std::vector<VoiceCatalog::Entry>& entries, const QString& collationLocale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::forLanguageTag(collationLocale.toStdString(), status), status));
    if (U_SUCCESS(status))
        collator->setStrength(icu::Collator::SECONDARY);
    else
        collator.reset();
    const auto nameBefore = [&collator](const QString& a, const QString& b) {
        if (!collator)
            return a.compare(b, Qt::CaseInsensitive) < 0;
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compare(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                                 reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()), compareStatus)
               == UCOL_LESS;
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const VoiceCatalog::Entry& a, const VoiceCatalog::Entry& b) {
        const int rankA = VoiceCatalog::rank(a.quality);
        const int rankB = VoiceCatalog::rank(b.quality);
        return rankA != rankB ? rankA > rankB : nameBefore(a.name, b.name);
    });
}

} // namespace

QString VoiceCatalog::rawValue(Quality quality)
{
    switch (quality) {
    case Quality::compact:
        return QStringLiteral("compact");
    case Quality::enhanced:
        return QStringLiteral("enhanced");
    case Quality::premium:
        return QStringLiteral("premium");
    case Quality::other:
        break;
    }
    return QStringLiteral("other");
}

std::optional<VoiceCatalog::Quality> VoiceCatalog::qualityFromRawValue(const QString& text)
{
    for (Quality quality : {Quality::compact, Quality::enhanced, Quality::premium, Quality::other})
        if (rawValue(quality) == text)
            return quality;
    return std::nullopt;
}

int VoiceCatalog::rank(Quality quality)
{
    switch (quality) {
    case Quality::premium:
        return 3;
    case Quality::enhanced:
        return 2;
    case Quality::compact:
        return 1;
    case Quality::other:
        break;
    }
    return 0;
}

QString VoiceCatalog::labelKey(Quality quality)
{
    switch (quality) {
    case Quality::compact:
        return QStringLiteral("settings.voice.quality.compact");
    case Quality::enhanced:
        return QStringLiteral("settings.voice.quality.enhanced");
    case Quality::premium:
        return QStringLiteral("settings.voice.quality.premium");
    case Quality::other:
        break;
    }
    return QStringLiteral("settings.voice.quality.other");
}

QString VoiceCatalog::label(Quality quality)
{
    return Localization::shared().string(labelKey(quality));
}

VoiceCatalog::Quality VoiceCatalog::qualityFromVoiceId(const QString& id)
{
    const QStringList parts = id.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return Quality::other;
    return qualityFromRawValue(parts[3]).value_or(Quality::other);
}

QStringList VoiceCatalog::catalogFolders()
{
    return {};
}

std::optional<VoiceCatalog::Entry> VoiceCatalog::parseAsset(const JSONValue& asset)
{
    Entry entry;
    const std::optional<QString> id = textMember(asset, "VoiceId");
    const std::optional<QString> name = textMember(asset, "Name");
    if (!id || id->isEmpty() || !name || name->isEmpty())
        return std::nullopt;
    const std::optional<QString> language = firstLanguage(asset);
    if (!language)
        return std::nullopt;
    const JSONValue* size = asset.member("_DownloadSize");
    const std::optional<int64_t> bytes = size ? size->intValue() : std::nullopt;
    if (!bytes || *bytes <= 0)
        return std::nullopt;
    entry.id = *id;
    entry.name = *name;
    entry.language = *language;
    entry.quality = qualityFromVoiceId(*id);
    entry.gender = textMember(asset, "Gender");
    if (!entry.gender)
        entry.gender = textMember(asset, "VoiceGender");
    entry.bytes = *bytes;
    return entry;
}

std::vector<VoiceCatalog::Entry> VoiceCatalog::scanCatalogs(const QStringList& folders)
{
    QHash<QString, Entry> byId;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        const QStringList names = dir.entryList(QDir::Files | QDir::Readable, QDir::Name);
        for (const QString& name : names)
            if (name.endsWith(QLatin1String(".xml"), Qt::CaseSensitive))
                scanFile(dir.filePath(name), byId);
    }
    return {byId.begin(), byId.end()};
}

QCoro::Task<std::vector<VoiceCatalog::Entry>> VoiceCatalog::load(QString localeIdentifier,
                                                                 QStringList installedIdentifiers, QStringList folders,
                                                                 CancelToken token)
{
    const QString prefix = languagePrefix(localeIdentifier);
    const QSet<QString> installed(installedIdentifiers.begin(), installedIdentifiers.end());
    // The user's collation, read here: the worker thread does not touch the default locale.
    const QString collationLocale = QLocale().bcp47Name();
    auto scan = [prefix, installed, folders, collationLocale](const CancelToken&) {
        std::vector<Entry> entries = scanCatalogs(folders);
        std::erase_if(entries, [&](const Entry& entry) {
            return !entry.language.toLower().startsWith(prefix) || installed.contains(entry.id);
        });
        sortForList(entries, collationLocale);
        return entries;
    };
    co_return co_await BackgroundWork::run(std::move(scan), token);
}

} // namespace vorlex
