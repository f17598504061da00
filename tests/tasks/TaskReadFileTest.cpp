// read_file's readers on documents built here with libarchive, on RTF, and on documents made by
// pandoc where it is installed.
#include "tasks/TaskToolExecutor.h"

#include "foundation/AppError.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "tasks/SlideText.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <optional>
#include <utility>
#include <vector>

using namespace vorlex;

namespace {

using Entries = std::vector<std::pair<QByteArray, QByteArray>>;

// Stores the entries in the order given, which lets a test put slides into the archive out of
// sequence. Names and data are written as they are, with no check that they make a valid document.
void writeZip(const QString& path, const Entries& entries)
{
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    ASSERT_EQ(archive_write_open_filename(writer, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const auto& [name, data] : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size has to be set before the header is written, since the header describes the data
        // that follows it.
        archive_entry_set_size(entry, data.size());
        archive_write_header(writer, entry);
        archive_write_data(writer, data.constData(), size_t(data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory at the end of the file; without it readers would
    // not find the entries.
    archive_write_close(writer);
    archive_write_free(writer);
}

// Declares the namespaces behind the a: and p: prefixes, so a fragment using them is well-formed
// once wrapped. The fragment goes in unescaped: callers pass markup and must escape text
// themselves.
QByteArray slide(const QByteArray& runs)
{
    return "<?xml version=\"1.0\"?><p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
           + runs + "</p:spTree></p:cSld></p:sld>";
}

class TaskReadFile : public testing::Test {
protected:
    QString path(const QString& name) const { return QDir(workspace.path()).filePath(name); }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The text, or the error's message.
    QString read(const QString& name)
    {
        try {
            return test::runTask(executor.readFile(name));
        } catch (const AppError& error) {
            return QStringLiteral("error: ") + error.message();
        }
    }

    test::ManualClock clock;
    QTemporaryDir workspace;
    // Members are built in the order they are declared, so the workspace must stay above the
    // executor, which takes its path. The executor is also destroyed first, while the folder and
    // the clock still exist.
    TaskToolExecutor executor{workspace.path()};
};

} // namespace

TEST_F(TaskReadFile, ReadsPresentationsWholeInNumericSlideOrder)
{
    const QByteArray longRun(30000, 'x');
    // The slides are stored as 10, 1, 2. Sorting by name would give 1, 10, 2, while the expected
    // order is 1, 2, 10. The .rels file and presentation.xml sit beside them and must not be taken
    // for slides.
    writeZip(path(QStringLiteral("deck.pptx")),
             {{"ppt/slides/slide10.xml", slide("<a:p><a:r><a:t>Ten</a:t></a:r></a:p>")},
              {"ppt/slides/slide1.xml", slide("<a:t>One &amp; only</a:t><a:t></a:t><a:t xml:space=\"preserve\">it&#8217;s</a:t>")},
              {"ppt/slides/slide2.xml", slide("<a:t>" + longRun + "</a:t><a:t>after the long run</a:t>")},
              {"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"},
              {"ppt/presentation.xml", "<p:presentation/>"}});
    const QString deck = read(QStringLiteral("deck.pptx"));
    // Headings count positions and not file numbers, so slide10.xml comes out as "Slayt 3". Each
    // run is a line of its own, and the empty run in the first slide leaves the blank line between
    // its two texts. A blank line also parts the slides.
    EXPECT_EQ(deck,
              QStringLiteral("## Slayt 1\nOne & only\n\nit\u2019s\n\n## Slayt 2\n") + QString::fromLatin1(longRun)
                  + QStringLiteral("\nafter the long run\n\n## Slayt 3\nTen"));

    // This archive opens properly but holds no slide, which gives a different message from a file
    // that is not a zip at all.
    writeZip(path(QStringLiteral("empty.pptx")), {{"ppt/presentation.xml", "<p:presentation/>"}});
    EXPECT_EQ(read(QStringLiteral("empty.pptx")), QStringLiteral("error: No slides were found in the presentation: empty.pptx"));
    write(QStringLiteral("broken.pptx"), "not a zip");
    EXPECT_EQ(read(QStringLiteral("broken.pptx")), QStringLiteral("error: The document could not be read: broken.pptx"));
}

// The slide reader's pass over the XML, on what other writers put into a slide.
TEST(SlideText, ReadsRunsAsXmlDoesAndRefusesWhatIsNotWellFormed)
{
    // A nullopt means the XML must be refused. Runs are joined by a newline, and an empty element
    // still counts as a run: the CDATA text, <a:t/> and "one<a:br/>two" give "x < y & z", an empty
    // line and "onetwo". Line ends follow XML, so \r\n and a lone \r both become \n. &nbsp; is
    // refused because XML does not predefine it, and &#xD800; because a surrogate is no character.
    const struct {
        const char* xml;
        std::optional<QByteArray> runs;
    } cases[] = {
        {"<p:sld><a:t>a &lt;b&gt; &quot;c&apos; &#x41;&#66;</a:t></p:sld>", "a <b> \"c' AB"},
        {"<?xml version=\"1.0\"?><!DOCTYPE sld [<!ELEMENT sld ANY>]><!-- <a:t>no</a:t> --><sld>"
         "<a:t><![CDATA[x < y & z]]></a:t><a:t/><a:t>one<a:br/>two</a:t></sld>",
         "x < y & z\n\nonetwo"},
        {"<sld><a:r a:x=\"1 > 0\" b='/'><a:t>line\r\nnext\rlast</a:t></a:r></sld>", "line\nnext\nlast"},
        {"\xEF\xBB\xBF<sld><a:t>caf\xC3\xA9</a:t></sld>", "caf\xC3\xA9"},
        {"<sld><a:t>&nbsp;</a:t></sld>", std::nullopt},
        {"<sld><a:t>&#xD800;</a:t></sld>", std::nullopt},
        {"<sld><a:t>open</sld>", std::nullopt},
        {"<sld><a:t>unclosed", std::nullopt},
        {"<sld><!-- never ends </sld>", std::nullopt},
        {"<sld/><second/>", std::nullopt},
        {"no markup", std::nullopt},
    };
    for (const auto& c : cases) {
        // The buffer starts with text in it to check two rules: runs are appended to what is
        // there, and a refused document adds nothing, even when some of its text came before the
        // error.
        QByteArray out = "kept";
        EXPECT_EQ(SlideText::runs(QByteArrayView(c.xml), out), c.runs.has_value()) << c.xml;
        EXPECT_EQ(out, "kept" + c.runs.value_or(QByteArray())) << c.xml;
    }
    // UTF-16 with its byte-order mark.
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : QStringLiteral("<sld><a:t>\u20ac</a:t></sld>")) {
        // The low byte goes first, as the mark FF FE announces. The euro sign U+20AC is stored as
        // AC 20 and must come back as the UTF-8 bytes E2 82 AC.
        utf16 += char(c.unicode() & 0xFF);
        utf16 += char(c.unicode() >> 8);
    }
    QByteArray out;
    EXPECT_TRUE(SlideText::runs(utf16, out));
    EXPECT_EQ(out, "\xE2\x82\xAC");
}

TEST_F(TaskReadFile, ReadsWordProcessingDocuments)
{
    // The first paragraph is split over two runs in mid-sentence, and they must join with nothing
    // between them. A w:tab becomes a tab and a w:br a newline. Paragraphs are parted by one
    // newline, with none after the last.
    writeZip(path(QStringLiteral("letter.docx")),
             {{"word/document.xml",
               "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
               "<w:body><w:p><w:r><w:t>Dear </w:t></w:r><w:r><w:t>R&amp;D,</w:t></w:r></w:p>"
               "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>caf\xc3\xa9</w:t></w:r></w:p></w:body></w:document>"}});
    EXPECT_EQ(read(QStringLiteral("letter.docx")), QStringLiteral("Dear R&D,\na\tb\ncaf\u00e9"));

    // A text:s element stands for as many spaces as its text:c says, so three appear between "one"
    // and "two". The span's text stays in line with its paragraph.
    writeZip(path(QStringLiteral("notes.odt")),
             {{"mimetype", "application/vnd.oasis.opendocument.text"},
              {"content.xml",
               "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
               "<text:h>Title</text:h><text:p>one<text:s text:c=\"3\"/>two <text:span>&#8217;span&#8217;</text:span></text:p>"
               "</office:text></office:body></office:document-content>"}});
    EXPECT_EQ(read(QStringLiteral("notes.odt")), QStringLiteral("Title\none   two \u2019span\u2019"));
}

TEST_F(TaskReadFile, ReadsRtfByItsCodePageAndUnicodeEscapes)
{
    const QByteArray table = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red0\\green0\\blue0;}"
                             "{\\*\\generator Writer}{\\info{\\title Hidden}}\\uc1 "
                             "\\trowd\\cellx1000\\cellx2000 Caf\\'e9\\cell {\\b {\\i 10 \\u8364?}}\\cell\\row "
                             "\\par Line \\{two\\}\\par}";
    write(QStringLiteral("table.rtf"), table);
    // Each \cell ends in a tab, also the last of its row. \row and the \par after it give the two
    // newlines, and the escaped braces come out as text. The final \par leaves nothing behind.
    EXPECT_EQ(read(QStringLiteral("table.rtf")), QStringLiteral("Caf\u00e9\t10 \u20ac\t\n\nLine {two}"));
    // The content tells RTF apart from Word 97 whatever the name says.
    write(QStringLiteral("saved-as.doc"), "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par}");
    // The bytes are Cyrillic only under code page 1251; read as 1252 they would give accented
    // Latin letters, so this shows that \ansicpg is obeyed.
    EXPECT_EQ(read(QStringLiteral("saved-as.doc")), QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442"));
    // A Word 97 file that LibreOffice wrote, through antiword.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORLEX_TASKS_FIXTURES "/letter.doc"), path(QStringLiteral("letter.doc"))));
    // The euro sign and the Turkish letters must all survive together, which Latin-1 output could
    // not do, as it has none of them.
    QString letter = QStringLiteral("Quarterly letter\n\nCaf\u00e9 prices rose by 5 \u20ac in \u0130zmir; the \u011f is kept.");
    // Each of these paragraphs is longer than 100 characters and is expected on a single line, so
    // wrapped output would fail the comparison.
    for (int n = 1; n <= 6; ++n)
        letter += QStringLiteral("\nParagraph %1: revenue in the northern region grew steadily over the quarter, led by "
                                 "the new product line and a careful cost plan.").arg(n);
    EXPECT_EQ(read(QStringLiteral("letter.doc")), letter);
    // An OLE2 file that antiword cannot read fails as a document.
    write(QStringLiteral("other.doc"), QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(600, '\0'));
    EXPECT_EQ(read(QStringLiteral("other.doc")), QStringLiteral("error: The document could not be read: other.doc"));
    // An .rtfd document is a folder, read through the TXT.rtf inside it, so a check for regular
    // files must not turn it away.
    ASSERT_TRUE(QDir(workspace.path()).mkdir(QStringLiteral("bundle.rtfd")));
    write(QStringLiteral("bundle.rtfd/TXT.rtf"), "{\\rtf1 In a bundle\\par}");
    EXPECT_EQ(read(QStringLiteral("bundle.rtfd")), QStringLiteral("In a bundle"));
}

TEST_F(TaskReadFile, ReadsPlainTextAndRefusesWhatIsNoFile)
{
    write(QStringLiteral("long.txt"), QByteArray(70000, 'a'));
    // Text over the limit is cut at 60000 characters, and the note gives the full length of 70000
    // so that the reader knows how much is left out.
    EXPECT_EQ(read(QStringLiteral("long.txt")), QString(60000, QLatin1Char('a'))
                                                    + QStringLiteral("\n…[the file is 70000 characters; the first 60000 are shown]"));
    // A lone E9 byte is not valid UTF-8, so the text must be read as Latin-1. The next file holds
    // the same word in UTF-8, where é takes two bytes, and is asked for by its full path.
    write(QStringLiteral("latin1.txt"), "caf\xe9");
    EXPECT_EQ(read(QStringLiteral("latin1.txt")), QStringLiteral("caf\u00e9"));
    write(QStringLiteral("utf8.md"), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(read(path(QStringLiteral("utf8.md"))), QStringLiteral("caf\u00e9 \u20ac"));
    write(QStringLiteral("empty.txt"), "");
    EXPECT_EQ(read(QStringLiteral("empty.txt")), QStringLiteral("(The file is empty.)"));
    // No folder named sub exists, so the ".." has to be resolved in the path's text. The message
    // shows the cleaned full path.
    EXPECT_EQ(read(QStringLiteral("sub/../missing.txt")), QStringLiteral("error: File not found: ") + path(QStringLiteral("missing.txt")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0600), 0);
    // The FIFO has no writer, so an ordinary open for reading would block. The type must be
    // checked before the file is opened. /dev/zero is the other trap: it opens at once but never
    // ends.
    EXPECT_EQ(read(QStringLiteral("pipe")), QStringLiteral("error: Only regular files can be read: pipe"));
    EXPECT_EQ(read(QStringLiteral("/dev/zero")), QStringLiteral("error: Only regular files can be read: zero"));
    write(QStringLiteral("photo.JPG"), "\xff\xd8");
    EXPECT_EQ(read(QStringLiteral("photo.JPG")), QStringLiteral("error: This is an image file; it cannot be read as text."));
    // The name sends this file to the PDF reader, and its plain text is not used as a fallback.
    write(QStringLiteral("not.pdf"), "plain");
    EXPECT_EQ(read(QStringLiteral("not.pdf")), QStringLiteral("error: The PDF could not be read or contains no text: not.pdf"));
}

// Documents made by pandoc, a program of other hands.
TEST_F(TaskReadFile, ReadsDocumentsMadeByPandoc)
{
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (pandoc.isEmpty())
        GTEST_SKIP() << "pandoc is not installed";
    // The two headings give pandoc material for separate slides in the pptx, and the é shows
    // whether each format keeps its encoding.
    write(QStringLiteral("source.md"), "# Quarterly report\n\nSales rose by 12 % in the caf\xc3\xa9 trade.\n\n# Outlook\n\nSteady.\n");
    for (const QString& extension : {QStringLiteral("docx"), QStringLiteral("odt"), QStringLiteral("rtf"), QStringLiteral("pptx")}) {
        const QString output = QStringLiteral("made.") + extension;
        QProcess process;
        process.setWorkingDirectory(workspace.path());
        process.start(pandoc, {QStringLiteral("-s"), QStringLiteral("source.md"), QStringLiteral("-o"), output});
        // This is false also when pandoc could not be started, so the exit code below is read only
        // for a process that ran and ended.
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QString text = read(output);
        // Looks for the sentence instead of comparing the whole text, since the surrounding layout
        // depends on the format and on pandoc's templates.
        EXPECT_TRUE(text.contains(QStringLiteral("Sales rose by 12 % in the caf\u00e9 trade."))) << extension.toStdString() << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Outlook"))) << extension.toStdString();
        if (extension == u"pptx")
            EXPECT_TRUE(text.startsWith(QStringLiteral("## Slayt 1\n"))) << text.toStdString();
    }
}
