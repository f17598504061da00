/*
 * Turns office documents into plain text in three ways: zip-based formats are read through
 * libarchive and their XML scanned, RTF is parsed byte by byte, and Word 97 files go to an
 * external program. docx and odt share markupText() and differ in the element names they pass;
 * slides go through SlideText and are sorted afterwards. A file that can't be read gives an empty
 * optional, while a readable one without text gives an empty string.
 */
#include "tasks/DocumentText.h"

#include "foundation/Log.h"
#include "platform/archive/LibArchive.h"
#include "tasks/SlideText.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QXmlStreamReader>

#include <unicode/ucnv.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace vorlex::DocumentText {

namespace {

// Only called once openZip has opened the library.
const LibArchive& la()
{
    return *LibArchive::load();
}

struct ArchiveFree {
    void operator()(archive* a) const { la().archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

// Nothing also when libarchive is missing (which its loading logs).
Archive openZip(const QString& path)
{
    if (!LibArchive::load())
        return nullptr;
    // Owned from here on, so the early returns of this function and of forEachEntry() free it.
    Archive reader(la().archive_read_new());
    la().archive_read_support_format_zip(reader.get());
    if (la().archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 65536)
        != ARCHIVE_OK)
        return nullptr;
    return reader;
}

// Every regular entry whose raw name passes wanted, inflated into one buffer reused from entry to
// entry and handed to use (which returns whether to go on); false when the file is no zip or an
// entry is damaged or larger than the limit.
template <typename Wanted, typename Use>
bool forEachEntry(const QString& path, Wanted wanted, Use use)
{
    Archive reader = openZip(path);
    if (!reader)
        return false;
    QByteArray buffer;
    archive_entry* entry = nullptr;
    for (int code; (code = la().archive_read_next_header(reader.get(), &entry)) != ARCHIVE_EOF;) {
        // A warning still leaves a usable entry; any other code ends the walk as a failure.
        if (code != ARCHIVE_OK && code != ARCHIVE_WARN)
            return false;
        const char* name = la().archive_entry_pathname(entry);
        if (la().archive_entry_filetype(entry) != AE_IFREG || !name || !wanted(std::string_view(name)))
            continue;
        // The size the archive states is a hint only: the data read decides.
        const qint64 stated = la().archive_entry_size_is_set(entry) ? la().archive_entry_size(entry) : 0;
        qsizetype used = 0;
        // One byte more than stated lets the final read, which returns 0, happen without growing:
        // 100000 stated gives 100001, and 1 byte is still free after the data. The start is never
        // below 64 KiB or above the limit plus one.
        buffer.resize(qsizetype(std::clamp<qint64>(stated + 1, 65536, entryLimit + 1)));
        for (;;) {
            // The buffer stops growing at entryLimit + 1, so filling it proves the entry too
            // large, while one of exactly entryLimit bytes still passes.
            if (used == buffer.size()) {
                if (used > entryLimit)
                    return false;
                buffer.resize(qsizetype(std::min<qint64>(qint64(used) * 2, entryLimit + 1)));
            }
            const la_ssize_t n
                = la().archive_read_data(reader.get(), buffer.data() + used, size_t(buffer.size() - used));
            if (n < 0)
                return false;
            if (n == 0)
                break;
            used += qsizetype(n);
        }
        if (used > entryLimit)
            return false;
        // The view points into the shared buffer, which the next entry overwrites, so use must
        // copy what it keeps. Stopping here still counts as success, and later entries stay
        // unchecked.
        if (!use(std::string_view(name), QByteArrayView(buffer.constData(), used)))
            break;
    }
    return true;
}

// The first entry of exactly this name, copied out of the shared buffer. A missing entry and an
// unreadable archive both give nothing.
std::optional<QByteArray> entry(const QString& path, std::string_view name)
{
    std::optional<QByteArray> found;
    const bool read = forEachEntry(
        path, [&](std::string_view entryName) { return entryName == name; },
        [&](std::string_view, QByteArrayView data) {
            found = data.toByteArray();
            return false;
        });
    return read ? found : std::nullopt;
}

// The slide number of "ppt/slides/slideN.xml", or none for any other name.
std::optional<qint64> slideNumber(std::string_view name)
{
    constexpr std::string_view prefix = "ppt/slides/slide";
    constexpr std::string_view suffix = ".xml";
    // At least one and at most 18 digits, which keeps the number below 10^18 and so within qint64.
    if (name.size() <= prefix.size() + suffix.size() || name.size() > prefix.size() + suffix.size() + 18
        || name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix)
        return std::nullopt;
    qint64 number = 0;
    for (const char c : name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // For "12" the value goes from 1 to 1 * 10 + 2 = 12.
        number = number * 10 + (c - '0');
    }
    return number;
}

// The text of a document's XML: character data of the namespace's text elements, a line break
// after each paragraph, the line breaks and tabs it marks. Nothing for XML that does not parse.
struct Markup {
    QStringList textElements;       // whose characters are text
    QStringList paragraphs;         // ended by a line break
    QStringList lineBreaks;
    QStringList tabs;
    QStringView spaces;             // odt's <text:s text:c="N"/>
};

std::optional<QString> markupText(const QByteArray& xml, const Markup& markup)
{
    QXmlStreamReader reader(xml);
    QString text;
    // A depth and not a flag: an odt paragraph can hold a text box with paragraphs of its own, and
    // the outer text must go on after the inner one ends.
    int inText = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The name is compared with its prefix, as the XML spells it.
            const QString name = reader.qualifiedName().toString();
            if (markup.textElements.contains(name))
                ++inText;
            else if (markup.lineBreaks.contains(name))
                text += QLatin1Char('\n');
            else if (markup.tabs.contains(name))
                text += QLatin1Char('\t');
            else if (!markup.spaces.isEmpty() && name == markup.spaces) {
                // A missing or unreadable count reads as 0 and becomes one space; the upper bound
                // keeps a huge count from filling memory.
                const int count = reader.attributes().value(QStringLiteral("text:c")).toInt();
                text += QString(std::clamp(count, 1, 1000), QLatin1Char(' '));
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QString name = reader.qualifiedName().toString();
            if (markup.textElements.contains(name))
                --inText;
            // Not an else: in odt the same element is both text and paragraph, so its end has to
            // do both.
            if (markup.paragraphs.contains(name))
                text += QLatin1Char('\n');
            break;
        }
        case QXmlStreamReader::Characters:
            // Drops the white space that only indents the XML between elements.
            if (inText > 0)
                text += reader.text();
            break;
        default:
            break;
        }
    }
    // Truncated XML ends up here too; the text gathered so far is given up rather than returned as
    // if whole.
    if (reader.hasError())
        return std::nullopt;
    return text.trimmed();
}

} // namespace

std::optional<QString> wordProcessingText(const QString& path)
{
    const auto xml = entry(path, "word/document.xml");
    if (!xml)
        return std::nullopt;
    // The lists fill Markup in field order: text, paragraphs, line breaks, tabs, spaces. The last
    // is empty because docx gets no element for repeated spaces here.
    return markupText(*xml,
                      {{QStringLiteral("w:t")}, {QStringLiteral("w:p")}, {QStringLiteral("w:br"), QStringLiteral("w:cr")},
                       {QStringLiteral("w:tab")}, {}});
}

std::optional<QString> openDocumentText(const QString& path)
{
    const auto xml = entry(path, "content.xml");
    if (!xml)
        return std::nullopt;
    // Character data inside paragraphs and headings: odt has no text element of its own.
    const QStringList paragraphs{QStringLiteral("text:p"), QStringLiteral("text:h")};
    return markupText(*xml, {paragraphs, paragraphs, {QStringLiteral("text:line-break")}, {QStringLiteral("text:tab")}, u"text:s"});
}

std::optional<QString> presentationText(const QString& path)
{
    std::vector<std::pair<qint64, QByteArray>> slides;
    bool parsed = true;
    const bool read = forEachEntry(
        path, [](std::string_view name) { return slideNumber(name).has_value(); },
        [&](std::string_view name, QByteArrayView data) {
            QByteArray runs;
            // A slide that fails to parse stops the walk, yet forEachEntry() still returns true
            // then, so parsed has to be checked beside read.
            parsed = SlideText::runs(data, runs);
            // The number is surely present, since the filter above let only such names through.
            slides.emplace_back(*slideNumber(name), std::move(runs));
            return parsed;
        });
    if (!read || !parsed)
        return std::nullopt;
    // By slide number: a collator's numeric mode depends on the locale (the C locale has none).
    std::sort(slides.begin(), slides.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // 24 bytes a slide cover the blank line (2), "## Slayt " (9), the closing line break (1) and
    // up to 12 digits.
    qsizetype size = 0;
    for (const auto& slide : slides)
        size += slide.second.size() + 24;
    QByteArray text;
    text.reserve(size);
    for (size_t i = 0; i < slides.size(); ++i) {
        if (i > 0)
            text += "\n\n";
        // The heading counts positions, not file numbers: slide2.xml and slide5.xml alone become
        // Slayt 1 and Slayt 2.
        text += "## Slayt " + QByteArray::number(qulonglong(i + 1)) + '\n' + slides[i].second;
    }
    return QString::fromUtf8(text);
}

namespace {

// Bytes of the document's code page to text, through ICU.
class CodePage {
public:
    explicit CodePage(int number) { setPage(number); }
    ~CodePage() { close(); }
    // Replaces the converter, trying names in turn: 1254 asks for "windows-1254", then "cp1254",
    // and at last "windows-1252". Bytes collected for the former page must be decoded before this
    // call.
    void setPage(int number)
    {
        close();
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray name = number == 1252 || number <= 0 ? QByteArray("windows-1252")
                                                               : "windows-" + QByteArray::number(number);
        m_converter = ucnv_open(name.constData(), &status);
        if (U_FAILURE(status)) {
            // ICU functions do nothing when handed a status that already holds a failure, so it is
            // reset before each new try.
            status = U_ZERO_ERROR;
            m_converter = ucnv_open(("cp" + QByteArray::number(number)).constData(), &status);
        }
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            m_converter = ucnv_open("windows-1252", &status);
        }
    }
    // Each call starts from a reset converter, so the bytes of a multi-byte character must arrive
    // in one call; rtfText() collects them for that reason.
    QString decode(const QByteArray& bytes) const
    {
        if (bytes.isEmpty() || !m_converter)
            return {};
        // Room for two UTF-16 units per byte and a little over; a result that still did not fit
        // would count as a failure below.
        std::vector<UChar> out(size_t(bytes.size()) * 2 + 4);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(m_converter, out.data(), int32_t(out.size()), bytes.constData(),
                                        int32_t(bytes.size()), &status);
        // Bytes that can't be converted show as one replacement character each instead of
        // vanishing.
        return U_FAILURE(status) ? QString(bytes.size(), QChar(0xFFFD)) : QString(reinterpret_cast<const QChar*>(out.data()), n);
    }

private:
    void close()
    {
        // Clearing the pointer lets setPage() and the destructor both call this without closing a
        // converter twice.
        if (m_converter)
            ucnv_close(std::exchange(m_converter, nullptr));
    }
    UConverter* m_converter = nullptr;
};

// Control words whose group holds tables, metadata, pictures, headers or field codes rather than
// body text. rtfText() skips the rest of the group once it meets one; the match is exact and
// case-sensitive.
bool isDestination(const QByteArray& word)
{
    static const char* const destinations[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header",
                                                "footer", "headerl", "headerr", "headerf", "footerl", "footerr",
                                                "footerf", "footnote", "object", "listtable", "listoverridetable",
                                                "revtbl", "rsidtbl", "generator", "xmlnstbl", "themedata",
                                                "colorschememapping", "datastore", "latentstyles", "fldinst",
                                                "bkmkstart", "bkmkend", "filetbl", "pgdsctbl"};
    for (const char* d : destinations)
        if (word == d)
            return true;
    return false;
}

} // namespace

// One pass over the bytes with a stack of groups. Code page bytes gather in pending until other
// output, a change of page or the end flushes them, which keeps them in order with the rest of the
// text. Unknown control words are dropped.
std::optional<QString> rtfText(const QByteArray& rtf)
{
    if (!rtf.startsWith("{\\rtf"))
        return std::nullopt;
    struct Group {
        bool skipped = false;
        int unicodeSkip = 1;
    };
    // The bottom group belongs to no brace and is never popped, so groups.back() stays valid even
    // with too many closing braces.
    std::vector<Group> groups{Group{}};
    CodePage codePage(1252);
    QString text;
    QByteArray pending; // \'hh bytes waiting to be decoded together
    int skipCharacters = 0;
    const auto flush = [&] {
        text += codePage.decode(pending);
        pending.clear();
    };
    // Pending bytes came earlier in the document, so they must be written before s. In a skipped
    // group nothing is written and they go on waiting.
    const auto emit = [&](const QString& s) {
        if (groups.back().skipped)
            return;
        flush();
        text += s;
    };
    constexpr size_t kDepthLimit = 1000;
    const qsizetype size = rtf.size();
    for (qsizetype i = 0; i < size;) {
        const char c = rtf[i];
        if (c == '{') {
            // The limit counts the bottom group too; deeper nesting rejects the whole document
            // instead of letting the stack grow with the input.
            if (groups.size() >= kDepthLimit)
                return std::nullopt;
            groups.push_back(groups.back());
            ++i;
            // "{\*" marks a destination that a reader may ignore if it does not know it; here each
            // such group is skipped.
            if (i + 1 < size && rtf[i] == '\\' && rtf[i + 1] == '*')
                groups.back().skipped = true;
            continue;
        }
        if (c == '}') {
            if (groups.size() > 1)
                groups.pop_back();
            // Fallback characters never reach past the end of their group.
            skipCharacters = 0;
            ++i;
            continue;
        }
        // Raw line breaks only wrap the RTF source; they are neither text nor counted as skipped
        // characters.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (skipCharacters > 0)
                --skipCharacters;
            else
                emit(QString(QLatin1Char(c)));
            ++i;
            continue;
        }
        // A control symbol or word.
        if (i + 1 >= size)
            break;
        const char next = rtf[i + 1];
        if (next == '\'') {
            bool ok = false;
            // \'e7 yields the byte 231, which only the code page turns into a letter. Without
            // readable hex digits nothing is added, but the four characters are passed over all
            // the same.
            const int byte = rtf.mid(i + 2, 2).toInt(&ok, 16);
            i += 4;
            if (skipCharacters > 0) {
                --skipCharacters;
                continue;
            }
            if (ok && !groups.back().skipped)
                pending.append(char(byte));
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(next))) {
            i += 2;
            if (skipCharacters > 0) {
                --skipCharacters;
                continue;
            }
            // Escaped braces and backslashes are text, "~" is a no-break space, "_" a no-break
            // hyphen, and a backslash before a raw line break ends a paragraph. Other symbols, the
            // "*" of "{\*" among them, leave no text.
            if (next == '\\' || next == '{' || next == '}')
                emit(QString(QLatin1Char(next)));
            else if (next == '~')
                emit(QStringLiteral("\u00A0"));
            else if (next == '_')
                emit(QStringLiteral("\u2011"));
            else if (next == '\n' || next == '\r')
                emit(QStringLiteral("\n"));
            continue;
        }
        qsizetype j = i + 1;
        // A word is cut at 39 letters.
        while (j < size && std::isalpha(static_cast<unsigned char>(rtf[j])) && j - i < 40)
            ++j;
        const QByteArray word = rtf.mid(i + 1, j - i - 1);
        std::optional<int> parameter;
        const qsizetype digits = j;
        if (j < size && (rtf[j] == '-' || std::isdigit(static_cast<unsigned char>(rtf[j])))) {
            ++j;
            // At most ten characters, the sign included. A number that does not fit an int, or a
            // lone minus, reads as 0.
            while (j < size && std::isdigit(static_cast<unsigned char>(rtf[j])) && j - digits < 10)
                ++j;
            parameter = rtf.mid(digits, j - digits).toInt();
        }
        // One space after a control word is its delimiter, not text: "\par Next" gives "Next"
        // without a leading space.
        if (j < size && rtf[j] == ' ')
            ++j;
        i = j;
        if (skipCharacters > 0 && word != "u") {
            --skipCharacters;
            continue;
        }
        if (word == "u" && parameter) {
            int code = *parameter;
            if (code < 0)
                code += 65536;
            emit(QString(QChar(char16_t(code))));
            skipCharacters = groups.back().unicodeSkip;
        } else if (word == "uc" && parameter) {
            groups.back().unicodeSkip = std::clamp(*parameter, 0, 10);
        } else if (word == "ansicpg" && parameter) {
            // The bytes gathered so far belong to the page that was in force until now.
            flush();
            codePage.setPage(*parameter);
        } else if (isDestination(word)) {
            groups.back().skipped = true;
        } else if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page") {
            // With cells as tabs and rows as line breaks, a table reads as tab-separated lines.
            emit(QStringLiteral("\n"));
        } else if (word == "tab" || word == "cell") {
            emit(QStringLiteral("\t"));
        } else if (word == "emdash") {
            emit(QStringLiteral("\u2014"));
        } else if (word == "endash") {
            emit(QStringLiteral("\u2013"));
        } else if (word == "bullet") {
            emit(QStringLiteral("\u2022"));
        } else if (word == "lquote") {
            emit(QStringLiteral("\u2018"));
        } else if (word == "rquote") {
            emit(QStringLiteral("\u2019"));
        } else if (word == "ldblquote") {
            emit(QStringLiteral("\u201C"));
        } else if (word == "rdblquote") {
            emit(QStringLiteral("\u201D"));
        }
    }
    // Text that ends in \'hh bytes has nothing after it to flush them.
    flush();
    return text.trimmed();
}

std::optional<QString> msWordText(const QString& path)
{
    QProcess process;
    process.setProgram(QStringLiteral("antiword"));
    // Width 0 keeps each paragraph on one line. The path is an argument of its own with no shell
    // between, so spaces and quotes in it need no escaping.
    process.setArguments({QStringLiteral("-m"), QStringLiteral("UTF-8.txt"), QStringLiteral("-w"), QStringLiteral("0"), path});
    process.setStandardInputFile(QProcess::nullDevice());
    // A group of its own, so that a stop reaches all of it.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    if (!process.waitForStarted(30000)) {
        logError(QStringLiteral("antiword başlatılamadı: ") + process.errorString());
        return std::nullopt;
    }
    if (!process.waitForFinished(30000)) {
        ::kill(-pid_t(process.processId()), SIGKILL);
        // Lets QProcess collect the killed child before its destructor runs.
        process.waitForFinished(5000);
        logError(QStringLiteral("antiword 30 saniyede bitmedi."));
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    // QProcess buffers the output during the wait above, so a long text does not block the child
    // on a full pipe.
    QByteArray output = process.readAllStandardOutput();
    return QString::fromUtf8(output).trimmed();
}

} // namespace vorlex::DocumentText
