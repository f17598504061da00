/*
 * Reads a folder of JSON string tables and returns the problems it finds, one line of text for
 * each. A file becomes a Table of entries, and the English one is the measure for the others.
 * failures() applies the rules a table must meet alone, then compares it key by key with English,
 * where kept.json excuses some keys from two of the checks. missingGlyphs() is a separate pass
 * that asks the installed fonts about the characters. The readers and the Checker append to one
 * list that the public function owns, and mostly go on after a problem.
 */
#include "StringTableCheck.h"

#include "foundation/AppLanguage.h"
#include "foundation/JSONValue.h"
#include "foundation/StringFormatter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtGui/QFontDatabase>
#include <QtGui/QRawFont>

#include <unicode/plurrule.h>
#include <unicode/strenum.h>

#include <memory>
#include <optional>
#include <vector>

namespace vorlex::test {
namespace {

using Kind = StringFormatter::Kind;

const QString kDash = QStringLiteral(" \u2014 ");

// One entry of a table: a text, or plural forms by category (the "other" form always there).
struct Entry {
    QString key;
    // For plural entries this is the "other" form, which stands in for the whole entry where the
    // check needs one English text; it stays empty when that form is absent.
    QString text;
    QMap<QString, QString> forms;
    bool plural = false;
};

struct Table {
    QString language;
    std::vector<Entry> entries;
};

// An empty result means that the reason is already in failures, so callers just give up. A
// returned value is an object at its root, which is why they dereference objectValue() without a
// test. The name serves only as the prefix of the messages.
std::optional<JSONValue> readJSON(const QString& path, QStringList& failures, const QString& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failures.append(name + QStringLiteral(": cannot be read"));
        return std::nullopt;
    }
    JSONValue root = JSONValue::parse(file.readAll());
    if (!root.isObject()) {
        failures.append(name + QStringLiteral(": is not a JSON object"));
        return std::nullopt;
    }
    return root;
}

// The entries in the order the file has them (our parser keeps it).
std::optional<Table> readTable(const QString& path, const QString& language, QStringList& failures)
{
    const std::optional<JSONValue> root = readJSON(path, failures, language);
    if (!root)
        return std::nullopt;
    Table table{language, {}};
    for (const auto& [rawKey, value] : *root->objectValue()) {
        Entry entry{QString::fromStdString(rawKey), {}, {}, false};
        if (value.isString()) {
            entry.text = value.toQString();
        } else if (const JSONValue::Object* forms = value.objectValue()) {
            entry.plural = true;
            for (const auto& [category, form] : *forms) {
                // A form that is not a text stays out of forms, so a category the language needs
                // is reported again by checkOwnRules.
                if (!form.isString())
                    failures.append(language + QStringLiteral(": ") + entry.key + QStringLiteral(": the form \"")
                                    + QString::fromStdString(category) + QStringLiteral("\" is not a text"));
                else
                    entry.forms.insert(QString::fromStdString(category), form.toQString());
            }
            entry.text = entry.forms.value(QStringLiteral("other"));
        } else {
            // The entry is dropped here, so in a translation the same key is reported a second
            // time as missing, provided English has it.
            failures.append(language + QStringLiteral(": ") + entry.key + QStringLiteral(": is neither a text nor plural forms"));
            continue;
        }
        table.entries.push_back(std::move(entry));
    }
    return table;
}

// The plural categories ICU gives the language.
QSet<QString> pluralCategories(const QString& language)
{
    // ICU calls do nothing when they are handed a failed status, so one test after both calls
    // covers the tag and the rules. On failure the language counts as having only "other".
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(language.toStdString(), status);
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
    QSet<QString> categories;
    if (U_FAILURE(status) || !rules)
        return {QStringLiteral("other")};
    std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
    while (U_SUCCESS(status) && keywords) {
        const icu::UnicodeString* keyword = keywords->snext(status);
        if (!keyword)
            break;
        // The buffer is UTF-16 like QString's but need not end in a null, so the length goes
        // along. The enumeration owns the keyword, hence the copy.
        categories.insert(QString(reinterpret_cast<const QChar*>(keyword->getBuffer()), keyword->length()));
    }
    return categories;
}

// The arguments a text reads, by index, with their kinds; and what else the check compares.
struct Arguments {
    QMap<int, Kind> kinds;
    int percents = 0;
    bool positioned = false;
    bool unpositioned = false;
    QStringList conflicts;
};

Arguments argumentsOf(const QString& text)
{
    Arguments arguments;
    for (const StringFormatter::Placeholder& placeholder : StringFormatter::placeholders(text)) {
        // A literal percent sign reads no argument, so it is counted apart and touches neither the
        // kinds nor the positioned flags.
        if (placeholder.kind == Kind::percent) {
            ++arguments.percents;
            continue;
        }
        (placeholder.positioned ? arguments.positioned : arguments.unpositioned) = true;
        // The comparison has to come before the insert, which overwrites the kind. Argument 0 read
        // first as a text and then as an integer adds "1" to conflicts and leaves integer in
        // kinds.
        if (auto known = arguments.kinds.constFind(placeholder.argument);
            known != arguments.kinds.constEnd() && *known != placeholder.kind)
            arguments.conflicts.append(QString::number(placeholder.argument + 1));
        arguments.kinds.insert(placeholder.argument, placeholder.kind);
    }
    return arguments;
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::text: return QStringLiteral("a text");
    case Kind::integer: return QStringLiteral("an integer");
    case Kind::real: return QStringLiteral("a real number");
    case Kind::percent: break;
    }
    return QStringLiteral("a percent sign");
}

// Texts that name a facility of the system this program was first written for, which a
// Linux desktop does not have.
const QRegularExpression& foreignFacility()
{
    // Compiled once, on first use. The word boundaries let "Finder" match but not "pathfinder";
    // the symbol stands outside them because it is not a word character, so a boundary beside it
    // would depend on its neighbours.
    static const QRegularExpression pattern(QStringLiteral("\\b(macOS|Finder|System Settings|Keychain)\\b|\u2318"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Holds a reference to the caller's list, which must outlive it. The caller appends its own
// problems to the same list in between, so the messages keep the order of the work.
class Checker {
public:
    explicit Checker(QStringList& failures) : m_failures(failures) {}

    void fail(const QString& language, const QString& key, const QString& problem)
    {
        m_failures.append(language + QStringLiteral(": ") + key + QStringLiteral(": ") + problem);
    }

    // What holds for every table, English included.
    void checkOwnRules(const Table& table)
    {
        const QSet<QString> categories = pluralCategories(table.language);
        for (const Entry& entry : table.entries) {
            if (entry.plural) {
                const QList<QString> present = entry.forms.keys();
                // The sets must be equal: a category too many is a problem just like one too few.
                // English, with "one" and "other", fails both for a lone "other" and for an extra
                // "few".
                if (QSet<QString>(present.begin(), present.end()) != categories) {
                    QStringList wanted(categories.begin(), categories.end());
                    wanted.sort();
                    fail(table.language, entry.key,
                         QStringLiteral("plural forms %1, the language has %2").arg(present.join(QLatin1Char(',')), wanted.join(QLatin1Char(','))));
                }
            }
            for (const QString& text : textsOf(entry)) {
                if (text.isEmpty())
                    fail(table.language, entry.key, QStringLiteral("is empty"));
                if (const QRegularExpressionMatch found = foreignFacility().match(text); found.hasMatch())
                    fail(table.language, entry.key, QStringLiteral("names \"%1\", which this desktop does not have").arg(found.captured()));
                // Besides the ASCII comma this covers the ideographic U+3001, the fullwidth U+FF0C
                // and the Arabic U+060C, which translations may use in its place.
                if (entry.key.startsWith(QStringLiteral("trait.")) && text.contains(QRegularExpression(QStringLiteral("[,\u3001\uFF0C\u060C]"))))
                    fail(table.language, entry.key, QStringLiteral("holds a comma, at which the traits text is split"));
            }
        }
    }

    void checkTranslation(const Table& english, const Table& table, const QSet<QString>& kept)
    {
        // The pointers lead into table.entries, which stays unchanged for the whole call. Were a
        // key there twice, the later entry would win.
        QHash<QString, const Entry*> own;
        for (const Entry& entry : table.entries)
            own.insert(entry.key, &entry);
        QHash<QString, qsizetype> englishOrder;
        for (const Entry& entry : english.entries)
            englishOrder.insert(entry.key, qsizetype(englishOrder.size()));
        for (const Entry& entry : table.entries) {
            if (!englishOrder.contains(entry.key))
                fail(table.language, entry.key, QStringLiteral("is not a key of English"));
        }
        // The first key out of English's order, among the keys both have.
        qsizetype next = 0;
        for (const Entry& entry : table.entries) {
            const auto at = englishOrder.constFind(entry.key);
            if (at == englishOrder.constEnd())
                continue;
            // With English a, b, c at 0, 1, 2, a table ordered a, c, b yields 0, 2, 1 and is
            // reported at b, as 1 < 2. The search ends there, since one displaced key could make
            // many of those after it look wrong too.
            if (*at < next) {
                fail(table.language, entry.key, QStringLiteral("stands out of English's order"));
                break;
            }
            next = *at;
        }
        for (const Entry& reference : english.entries) {
            const Entry* entry = own.value(reference.key);
            if (!entry) {
                fail(table.language, reference.key, QStringLiteral("is missing"));
                continue;
            }
            checkEntry(reference, *entry, table.language, kept.contains(reference.key));
        }
    }

private:
    static QStringList textsOf(const Entry& entry) { return entry.plural ? entry.forms.values() : QStringList{entry.text}; }

    void checkEntry(const Entry& reference, const Entry& entry, const QString& language, bool kept)
    {
        const Arguments english = argumentsOf(reference.text);
        if (reference.plural && !entry.plural)
            fail(language, entry.key, QStringLiteral("is one text, English has plural forms"));
        // The reverse case is allowed: a language may need plural forms where English gets by with
        // one text, as long as English passes an integer to choose them by.
        if (entry.plural && !reference.plural && !english.kinds.values().contains(Kind::integer))
            fail(language, entry.key, QStringLiteral("has plural forms but no count to choose them"));
        // The argument that picks a plural form: the first whole number.
        int count = -1;
        // QMap iterates by rising index, so with a text at 0 and an integer at 1 count becomes 1.
        // It stays -1 when there is no integer, and then matches no argument below.
        for (auto it = english.kinds.constBegin(); it != english.kinds.constEnd() && count < 0; ++it)
            if (*it == Kind::integer)
                count = it.key();

        const QMap<QString, QString> forms = entry.plural ? entry.forms : QMap<QString, QString>{{QStringLiteral("other"), entry.text}};
        for (auto form = forms.constBegin(); form != forms.constEnd(); ++form) {
            const QString& text = form.value();
            const QString where = entry.plural ? QStringLiteral("(%1) ").arg(form.key()) : QString();
            const Arguments own = argumentsOf(text);
            for (const QString& argument : own.conflicts)
                fail(language, entry.key, where + QStringLiteral("reads argument %1 as two kinds").arg(argument));
            for (auto it = english.kinds.constBegin(); it != english.kinds.constEnd(); ++it) {
                const auto found = own.kinds.constFind(it.key());
                if (found == own.kinds.constEnd()) {
                    // Forms other than "other" may drop the count, as in "one message" written
                    // without a number. The remaining arguments must appear in each form.
                    if (it.key() != count || form.key() == QStringLiteral("other"))
                        fail(language, entry.key, where + QStringLiteral("leaves out argument %1").arg(it.key() + 1));
                } else if (*found != *it) {
                    fail(language, entry.key,
                         where + QStringLiteral("reads argument %1 as %2, English as %3").arg(QString::number(it.key() + 1), kindName(*found), kindName(*it)));
                }
            }
            for (auto it = own.kinds.constBegin(); it != own.kinds.constEnd(); ++it)
                if (!english.kinds.contains(it.key()))
                    fail(language, entry.key, where + QStringLiteral("reads argument %1, which English does not pass").arg(it.key() + 1));
            // Unpositioned placeholders count past positioned ones, so a mix reads the wrong
            // arguments as soon as the order changes.
            if (own.positioned && own.unpositioned && !(english.positioned && english.unpositioned))
                fail(language, entry.key, where + QStringLiteral("mixes positioned and unpositioned placeholders"));
            if (own.percents != english.percents)
                fail(language, entry.key, where + QStringLiteral("has %1 \"%%\", English %2").arg(own.percents).arg(english.percents));

            // kept lifts only this check and the one against the English text below; the others
            // still apply to kept keys.
            if (!kept && text == entry.key)
                fail(language, entry.key, where + QStringLiteral("is its key"));
            // An added blank is reported, a dropped one is not. Empty texts are passed over here
            // because checkOwnRules reports them.
            if (!text.isEmpty() && text.front().isSpace() && !reference.text.front().isSpace())
                fail(language, entry.key, where + QStringLiteral("starts with a blank that English lacks"));
            if (!text.isEmpty() && text.back().isSpace() && !reference.text.back().isSpace())
                fail(language, entry.key, where + QStringLiteral("ends with a blank that English lacks"));
            if (text.count(kDash) != reference.text.count(kDash))
                fail(language, entry.key,
                     where + QStringLiteral("holds \" \u2014 \" %1 times, English %2 (title and detail split there)").arg(text.count(kDash)).arg(reference.text.count(kDash)));
            if (reference.text.contains(QStringLiteral("Vorlex")) && !text.contains(QStringLiteral("Vorlex")))
                fail(language, entry.key, where + QStringLiteral("lacks \"Vorlex\""));
            // Each form is compared with the English form of the same category. A category English
            // lacks, such as "few", is compared with the "other" text instead.
            const QString englishForm = reference.plural ? reference.forms.value(form.key(), reference.text) : reference.text;
            if (!kept && !text.isEmpty() && text == englishForm)
                fail(language, entry.key, where + QStringLiteral("is the English text, and kept.json does not keep it"));
        }
    }

    QStringList& m_failures;
};

// kept.json: by language code, the keys whose text stays as in English (names, codes); "all"
// lists those kept in every language.
QHash<QString, QSet<QString>> readKept(const QString& folder, const Table& english, QStringList& failures)
{
    QHash<QString, QSet<QString>> kept;
    const QString path = folder + QStringLiteral("/kept.json");
    if (!QFile::exists(path))
        return kept;
    const std::optional<JSONValue> root = readJSON(path, failures, QStringLiteral("kept.json"));
    if (!root)
        return kept;
    QSet<QString> keys;
    for (const Entry& entry : english.entries)
        keys.insert(entry.key);
    for (const auto& [rawLanguage, list] : *root->objectValue()) {
        const QString language = QString::fromStdString(rawLanguage);
        // An unknown code is reported, yet its list is still read, so bad keys in it show up in
        // the same run.
        if (language != QStringLiteral("all") && !AppLanguage::fromRawValue(language))
            failures.append(QStringLiteral("kept.json: ") + language + QStringLiteral(": is not an interface language"));
        const JSONValue::Array* keyList = list.arrayValue();
        if (!keyList) {
            failures.append(QStringLiteral("kept.json: ") + language + QStringLiteral(": is not a list of keys"));
            continue;
        }
        for (const JSONValue& key : *keyList) {
            if (!key.isString() || !keys.contains(key.toQString()))
                failures.append(QStringLiteral("kept.json: ") + language + QStringLiteral(": ") + key.toQString()
                                + QStringLiteral(": is not a key of English"));
            else
                kept[language].insert(key.toQString());
        }
    }
    return kept;
}

// The table files of the folder, English first.
QStringList tableFiles(const QString& folder)
{
    QStringList files = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    files.removeAll(QStringLiteral("kept.json"));
    files.removeAll(QStringLiteral("en.json"));
    // Put in front even when the folder has no such file: failures() skips the first name with
    // mid(1), and missingGlyphs() gets a read failure instead of silence.
    files.prepend(QStringLiteral("en.json"));
    return files;
}

QFontDatabase::WritingSystem writingSystemOf(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Latin: return QFontDatabase::Latin;
    case QChar::Script_Greek: return QFontDatabase::Greek;
    case QChar::Script_Cyrillic: return QFontDatabase::Cyrillic;
    case QChar::Script_Arabic: return QFontDatabase::Arabic;
    case QChar::Script_Devanagari: return QFontDatabase::Devanagari;
    case QChar::Script_Thai: return QFontDatabase::Thai;
    // Han characters are looked up in the Simplified Chinese fonts whatever the table's language,
    // because only the character's script is known here.
    case QChar::Script_Han: return QFontDatabase::SimplifiedChinese;
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana: return QFontDatabase::Japanese;
    case QChar::Script_Hangul: return QFontDatabase::Korean;
    default: return QFontDatabase::Any;
    }
}

// Whether one of the families Qt falls back on for the character's writing system draws it.
class GlyphFinder {
public:
    bool drawn(char32_t character)
    {
        if (auto known = m_known.constFind(character); known != m_known.constEnd())
            return *known;
        const QFontDatabase::WritingSystem system = writingSystemOf(QChar::script(character));
        bool found = false;
        for (const QString& family : QFontDatabase::families(system)) {
            if (font(family, system).supportsCharacter(character)) {
                found = true;
                break;
            }
        }
        m_known.insert(character, found);
        return found;
    }

private:
    const QRawFont& font(const QString& family, QFontDatabase::WritingSystem system)
    {
        // The writing system is part of the key because the raw font chosen for one family can
        // differ between systems.
        const QString key = family + QLatin1Char('/') + QString::number(int(system));
        auto known = m_fonts.find(key);
        if (known == m_fonts.end())
            known = m_fonts.insert(key, QRawFont::fromFont(QFont(family), system));
        // The reference points into the hash, and a later insert may move the element, so callers
        // must use it at once, as drawn() does.
        return *known;
    }

    QHash<char32_t, bool> m_known;
    QHash<QString, QRawFont> m_fonts;
};

} // namespace

QStringList StringTableCheck::failures(const QString& folder)
{
    QStringList failures;
    const std::optional<Table> english = readTable(folder + QStringLiteral("/en.json"), QStringLiteral("en"), failures);
    // Without English there is nothing to compare with, so the list then holds just the reason it
    // could not be read.
    if (!english)
        return failures;
    Checker checker(failures);
    checker.checkOwnRules(*english);
    const QHash<QString, QSet<QString>> kept = readKept(folder, *english, failures);
    const QStringList files = tableFiles(folder);
    for (const QString& file : files.mid(1)) {
        const QString language = file.chopped(5);
        if (!AppLanguage::fromRawValue(language)) {
            failures.append(language + QStringLiteral(": is not an interface language"));
            continue;
        }
        const std::optional<Table> table = readTable(folder + QLatin1Char('/') + file, language, failures);
        if (!table)
            continue;
        checker.checkOwnRules(*table);
        // value() yields an empty set for a language kept.json does not list, so the union is then
        // just the "all" keys.
        checker.checkTranslation(*english, *table, kept.value(language) + kept.value(QStringLiteral("all")));
    }
    return failures;
}

// The result depends on the fonts installed on the machine that runs it. Unlike failures(), it
// reads a table even when its name is no interface language.
QStringList StringTableCheck::missingGlyphs(const QString& folder)
{
    QStringList failures;
    GlyphFinder glyphs;
    for (const QString& file : tableFiles(folder)) {
        const QString language = file.chopped(5);
        const std::optional<Table> table = readTable(folder + QLatin1Char('/') + file, language, failures);
        if (!table)
            continue;
        for (const Entry& entry : table->entries) {
            const QStringList texts = entry.plural ? entry.forms.values() : QStringList{entry.text};
            for (const QString& text : texts) {
                // UTF-32 gives one value for each code point; over the UTF-16 units, a character
                // beyond U+FFFF would be looked up as two halves.
                for (const char32_t character : text.toUcs4()) {
                    // Marks of direction and joining draw nothing.
                    if (QChar::category(character) == QChar::Other_Format || QChar::category(character) == QChar::Other_Control)
                        continue;
                    // Reported for each occurrence, though looked up once. The number is padded to
                    // four digits: a full stop, 0x2E, prints as U+002E.
                    if (!glyphs.drawn(character))
                        failures.append(language + QStringLiteral(": ") + entry.key
                                        + QStringLiteral(": no installed font draws U+%1").arg(QString::number(uint(character), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
                }
            }
        }
    }
    return failures;
}

} // namespace vorlex::test
