/*
 * Runs the attachment encoder on files made in a temporary home and checks what comes out: blocks
 * with base64 data for images and PDFs, or a note holding either inlined text or the reason a file
 * could not be sent. A case usually writes a file through the fixtures, wraps its path in an
 * attachment and passes it to contentBlocks, often by way of imageBlockFor or noteFor, which check
 * the shape of the result first. The small helpers dataOf, bytesOf and decoded then undo the
 * packing, so that assertions can compare bytes, sizes and pixels.
 */
#include "AttachmentFixtures.h"

#include "llm/AttachmentEncoder.h"
#include "llm/Base64.h"
#include "support/RunTask.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <sys/stat.h>

using namespace vorlex;
using namespace vorlex::test;
using namespace vorlex::test::fixtures;
namespace enc = vorlex::AttachmentEncoder;

namespace {

// Encodes in memory, so a test can compare the very bytes it wrote to disk with those in the
// block. A failed write is recorded without stopping the test, and the bytes written up to then
// are returned.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

// Returns a reference into the block, so the block must outlive it; bytesOf below returns its own
// copy and may be called on a temporary. All three helpers expect a block with a "source" object.
const std::string& dataOf(const JSONValue& block) { return *block.member("source")->member("data")->stringValue(); }
QString mediaTypeOf(const JSONValue& block) { return block.member("source")->member("media_type")->toQString(); }
QByteArray bytesOf(const JSONValue& block) { return QByteArray::fromBase64(QByteArray::fromStdString(dataOf(block))); }

// Data that cannot be decoded leaves a null image of size 0 × 0, which the size comparisons of the
// callers then report.
QImage decoded(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

// The one image block of an attachment; fails the test when a note came instead.
JSONValue imageBlockFor(const QString& path)
{
    const enc::Content content = enc::contentBlocks(attachmentAt(path));
    EXPECT_FALSE(content.note) << content.note.value_or(QString()).toStdString();
    // The expectation above does not stop the test, so this check keeps the index below in range;
    // a null value goes back when there is not exactly one block.
    if (content.blocks.size() != 1)
        return {};
    EXPECT_EQ(content.blocks[0].member("type")->toQString(), QStringLiteral("image"));
    EXPECT_EQ(content.blocks[0].member("source")->member("type")->toQString(), QStringLiteral("base64"));
    return content.blocks[0];
}

// Also checks that a note comes without blocks. A given fileName replaces the one taken from the
// path, which lets a test tell whether the note shows the attachment's name or the file's.
QString noteFor(const QString& path, const QString& fileName = {})
{
    ChatAttachment attachment = attachmentAt(path);
    if (!fileName.isEmpty())
        attachment.fileName = fileName;
    const enc::Content content = enc::contentBlocks(attachment);
    EXPECT_TRUE(content.blocks.empty());
    // A placeholder rather than an empty string, so a missing note stands out in the failure
    // message.
    return content.note.value_or(QStringLiteral("<no note>"));
}

// Nothing ever writes to this pipe. An ordinary blocking open for reading would wait for a writer
// forever, so the tests that use it also show that the encoder refuses a pipe instead of hanging.
QString makeFifo(const QString& fileName)
{
    const QString path = pathFor(fileName);
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
}

// A folder with a file's extension: the name alone suggests an image, text or PDF, and the encoder
// has to notice that there are no bytes to read.
QString makeFolder(const QString& fileName)
{
    const QString path = pathFor(fileName);
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
}

} // namespace

TEST(Base64, MatchesQtForEveryTailLength)
{
    QByteArray bytes(1000, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator random(3);
    for (char& byte : bytes)
        byte = char(random.generate());
    // Base64 turns three bytes into four characters, so the remainder of size / 3 decides the
    // padding: 999 leaves none, 1000 leaves one byte and ends in "==", 17 leaves two and ends in
    // "=". Size 0 must give an empty string.
    for (qsizetype size : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 999, 1000}) {
        const QByteArray part = bytes.left(size);
        EXPECT_EQ(QByteArray::fromStdString(Base64::encode(part.constData(), size_t(size))), part.toBase64())
            << "size " << size;
    }
}

TEST(AttachmentEncoderImages, KeepsSmallPngJpegAndWebpBytesAndReencodesTheRest)
{
    // Small enough that neither the byte limit nor scaling plays a part; the format alone decides
    // between keeping and re-encoding.
    const QImage picture = photoLike(300, 200);
    struct Case {
        const char* format;
        const char* fileName;
        const char* mediaType;  // nullptr: re-encoded as JPEG
    };
    const Case cases[] = {
        {"png", "small.png", "image/png"},   {"jpeg", "small.jpg", "image/jpeg"}, {"webp", "small.webp", "image/webp"},
        {"bmp", "small.bmp", nullptr},       {"tiff", "small.tiff", nullptr},
        // The kind follows the name, the type the content: a PNG named .jpeg is still a PNG.
        {"png", "named-wrong.jpeg", "image/png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const QByteArray bytes = encoded(picture, c.format);
        const JSONValue block = imageBlockFor(writeFile(QString::fromLatin1(c.fileName), bytes));
        if (c.mediaType) {
            EXPECT_EQ(mediaTypeOf(block), QString::fromLatin1(c.mediaType));
            // Compared with the encoded file and not with the picture, since JPEG is lossy: equal
            // bytes prove that nothing was decoded and written again.
            EXPECT_EQ(bytesOf(block), bytes);
        } else {
            EXPECT_EQ(mediaTypeOf(block), QStringLiteral("image/jpeg"));
            // A re-encoded picture differs slightly in its pixels, so size and detected format are
            // what can be compared exactly.
            const QImage image = decoded(bytesOf(block));
            EXPECT_EQ(image.size(), picture.size());
            QBuffer buffer;
            buffer.setData(bytesOf(block));
            // The reader works out the format from the bytes themselves, so this checks that the
            // declared media type is true of the data.
            EXPECT_EQ(QImageReader(&buffer).format(), QByteArray("jpeg"));
        }
    }

    // A GIF (Qt writes none): the smallest one there is.
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
    const JSONValue block = imageBlockFor(writeFile(QStringLiteral("pixel.gif"), gif));
    EXPECT_EQ(mediaTypeOf(block), QStringLiteral("image/jpeg"));
    EXPECT_EQ(decoded(bytesOf(block)).size(), QSize(1, 1));
}

// The two sizes lie on either side of the limit: 1700 × 1500 pixels give about 4.1 million bytes,
// 3000 × 1300 about 6.2 million.
TEST(AttachmentEncoderImages, SendsAPngUpToFiveMegabytesAsItIsAndALargerOneAsAThumbnail)
{
    // Width × height × about 1.6 bytes of PNG each.
    const QByteArray fourMB = encoded(photoLike(1700, 1500), "png");
    const QByteArray sixMB = encoded(photoLike(3000, 1300), "png");
    // These preconditions stop the test when the PNG compression yields other sizes than planned,
    // since the cases below would then no longer test both sides of the limit.
    ASSERT_GT(fourMB.size(), 3'500'000);
    ASSERT_LE(fourMB.size(), enc::imageByteLimit);
    ASSERT_GT(sixMB.size(), 5'800'000);

    const JSONValue kept = imageBlockFor(writeFile(QStringLiteral("four.png"), fourMB));
    EXPECT_EQ(mediaTypeOf(kept), QStringLiteral("image/png"));
    EXPECT_EQ(dataOf(kept), fourMB.toBase64().toStdString());

    const JSONValue scaled = imageBlockFor(writeFile(QStringLiteral("six.png"), sixMB));
    EXPECT_EQ(mediaTypeOf(scaled), QStringLiteral("image/jpeg"));
    // The longer side shrinks from 3000 to 2000, so the height becomes 1300 × 2000 / 3000 =
    // 866.67, with the fraction dropped.
    EXPECT_EQ(decoded(bytesOf(scaled)).size(), QSize(2000, 866));
}

TEST(AttachmentEncoderImages, AppliesTheOrientationAndLaysTransparencyOnWhite)
{
    // Stored lying down and fully transparent. The rotation is written as a tag beside the pixels,
    // so a decoder that ignores it would give 300 × 100.
    QImage wide(300, 100, QImage::Format_ARGB32);
    wide.fill(Qt::transparent);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    // Without support for the tag the file would carry no rotation, and the size check below could
    // not tell anything about the encoder.
    ASSERT_TRUE(writer.supportsOption(QImageIOHandler::ImageTransformation));
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(wide));

    const QImage sent = decoded(bytesOf(imageBlockFor(writeFile(QStringLiteral("turned.tiff"), tiff))));
    EXPECT_EQ(sent.size(), QSize(100, 300));
    // JPEG has no alpha channel, and the transparent fill is black underneath, so without a white
    // ground the centre would come out near 0. The margin below 255 allows for JPEG loss.
    EXPECT_GT(qGray(sent.pixel(50, 150)), 245);
}

TEST(AttachmentEncoderImages, ReportsWhatCannotBeSent)
{
    const QByteArray png = encoded(photoLike(200, 200), "png");
    const QString unreadable = QStringLiteral("could not be read as an image");
    struct Case {
        QString path;
        QString reason;
    };
    // Building the table also creates the files. The HEIC header has zero bytes inside, hence the
    // explicit length of 24 (4 + 8 + 4 + 8); its literal is split after \x18 because the "f" that
    // follows would otherwise be read as another hex digit.
    const Case cases[] = {
        {writeFile(QStringLiteral("truncated.png"), png.left(png.size() / 2)), unreadable},
        {writeFile(QStringLiteral("empty.png"), {}), unreadable},
        // No decoder for HEIC is installed here.
        {writeFile(QStringLiteral("photo.heic"), QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24) + png),
         unreadable},
        {makeFolder(QStringLiteral("folder.png")), unreadable},
        {makeFifo(QStringLiteral("pipe.png")), unreadable},
    };
    for (const Case& c : cases) {
        const QString name = c.path.mid(c.path.lastIndexOf(QLatin1Char('/')) + 1);
        // Passing both values to one arg call fills the markers in a single pass, so a percent
        // sign in the name could not be taken for a marker.
        EXPECT_EQ(noteFor(c.path), QStringLiteral("[Attachment '%1' could not be sent: %2]").arg(name, c.reason));
    }
    // Calls the lower layer directly, where the failure is an exception with a kind; contentBlocks
    // turns the same failure into a note. It uses the empty.png that the table above has written.
    try {
        enc::encodeImage(pathFor(QStringLiteral("empty.png")));
        ADD_FAILURE() << "no error";
    } catch (const enc::ImageError& error) {
        EXPECT_EQ(error.which(), enc::ImageError::unreadable);
    }
}

TEST(AttachmentEncoderFiles, NotesForMissingAndUnsupportedFilesNameTheAttachment)
{
    const QString gone = writeFile(QStringLiteral("gone.txt"), "text");
    // Written first and then removed, so the path is well formed and only the file is missing.
    QFile::remove(gone);
    EXPECT_EQ(noteFor(gone, QStringLiteral("Shown name.txt")),
              QStringLiteral("[Attachment 'Shown name.txt' not found — the file may have been moved or deleted.]"));

    // An old bookmark cannot be resolved here; the stored path still finds the file.
    ChatAttachment bookmarked = attachmentAt(writeFile(QStringLiteral("notes.md"), "# Notes"));
    // The length is given because the zero byte in the middle would otherwise end the data after
    // "book".
    bookmarked.bookmark = QByteArray("book\0mark", 9);
    EXPECT_EQ(enc::contentBlocks(bookmarked).note,
              QStringLiteral("--- Attached file: notes.md ---\n# Notes\n--- end of file: notes.md ---"));

    // The last name contains "%1" itself, so it would be garbled if the encoder filled in further
    // values after inserting the name.
    for (const char* name : {"archive.zip", "no-extension", "50%1 off.docx"})
        EXPECT_EQ(noteFor(writeFile(QString::fromUtf8(name), "PK")),
                  QStringLiteral("[Attachment '%1' is of an unsupported type; its content could not be sent.]")
                      .arg(QString::fromUtf8(name)));
}

TEST(AttachmentEncoderFiles, InlinesTextUpToTheLimitCountingCharactersNotCodeUnits)
{
    // "é" as e and a combining accent: two code units, one character.
    const QString exact = QStringLiteral("e\u0301").repeated(enc::textFileLimit);
    // This text has twice textFileLimit code units but exactly textFileLimit characters; a limit
    // on code units would cut it in half.
    EXPECT_EQ(enc::readTextFile(writeFile(QStringLiteral("exact.txt"), exact.toUtf8())), exact);
    // Two characters too many: both are dropped, and the notice follows the last complete accented
    // letter.
    EXPECT_EQ(enc::readTextFile(writeFile(QStringLiteral("longer.txt"), (exact + QStringLiteral("ab")).toUtf8())),
              exact + QStringLiteral("\n… (the file is very long and was truncated)"));
    // The byte order mark is removed and does not become an invisible first character.
    EXPECT_EQ(enc::readTextFile(writeFile(QStringLiteral("bom.txt"), "\xEF\xBB\xBFhello")), QStringLiteral("hello"));
    // An empty file is readable: the result holds an empty string, which differs from no result.
    EXPECT_EQ(enc::readTextFile(writeFile(QStringLiteral("empty.txt"), {})), QString());

    // Both texts are invalid UTF-8. E9 announces a three-byte sequence that never continues, and
    // C3 a two-byte one that the end of the file cuts off.
    for (const QString& path : {writeFile(QStringLiteral("latin1.txt"), "caf\xE9"),
                                writeFile(QStringLiteral("cut.txt"), "ends mid-character \xC3"), makeFifo(QStringLiteral("pipe.log")),
                                makeFolder(QStringLiteral("folder.md"))}) {
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        EXPECT_EQ(noteFor(path), QStringLiteral("[Attachment '%1' could not be read as text.]").arg(name));
    }
}

TEST(AttachmentEncoderPdf, SendsUpToTwentyMegabytesAsADocument)
{
    const QByteArray exact = handPdf({QStringLiteral("Quarterly figures")}, {.exactSize = enc::pdfByteLimit});
    // The limit is 20 × 1024 × 1024 bytes. The check also confirms that handPdf reached the
    // requested size, without which the boundary would not be tested.
    ASSERT_EQ(exact.size(), 20'971'520);
    const enc::Content sent = enc::contentBlocks(attachmentAt(writeFile(QStringLiteral("report.pdf"), exact)));
    ASSERT_EQ(sent.blocks.size(), 1u);
    EXPECT_FALSE(sent.note);
    const JSONValue& block = sent.blocks[0];
    EXPECT_EQ(block.member("type")->toQString(), QStringLiteral("document"));
    EXPECT_EQ(block.member("title")->toQString(), QStringLiteral("report.pdf"));
    EXPECT_EQ(block.member("source")->member("type")->toQString(), QStringLiteral("base64"));
    EXPECT_EQ(mediaTypeOf(block), QStringLiteral("application/pdf"));
    EXPECT_EQ(dataOf(block), exact.toBase64().toStdString());

    const QByteArray over = handPdf({QStringLiteral("Quarterly figures")}, {.exactSize = enc::pdfByteLimit + 1});
    ASSERT_EQ(over.size(), 20'971'521);
    // One byte over the limit still shows as 20 MB in whole megabytes, so the two figures in the
    // note are equal.
    EXPECT_EQ(noteFor(writeFile(QStringLiteral("big.pdf"), over)),
              QStringLiteral("[Attachment 'big.pdf' is 20 MB — the PDF limit is 20 MB; it could not be sent.]"));
}

TEST(AttachmentEncoderPdf, BadFilesBecomeANoteAndARepairableOneIsSent)
{
    // Every file in this group has the right extension but cannot be opened as a PDF, and the
    // reader gets the same short note whatever the cause.
    const QString locked = writeFile(QStringLiteral("locked.pdf"), handPdf({QStringLiteral("secret")}, {.lockedWithPassword = true}));
    for (const QString& path : {writeFile(QStringLiteral("empty.pdf"), {}),
                                writeFile(QStringLiteral("garbage.pdf"), "%PDF-1.7\nnot really a document\n"), locked,
                                makeFolder(QStringLiteral("folder.pdf")), makeFifo(QStringLiteral("pipe.pdf"))}) {
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        EXPECT_EQ(noteFor(path), QStringLiteral("[Attachment '%1' could not be read.]").arg(name));
    }
    // Poppler rebuilds a broken cross-reference table, as providers do.
    const QString broken = writeFile(QStringLiteral("broken.pdf"), handPdf({QStringLiteral("still here")}, {.brokenXref = true}));
    const enc::Content sent = enc::contentBlocks(attachmentAt(broken));
    ASSERT_EQ(sent.blocks.size(), 1u);
    // The text is taken from the block's own data, so it shows that the bytes sent can still be
    // read despite the damage.
    EXPECT_EQ(enc::documentText(sent.blocks[0]),
              QStringLiteral("--- Attached PDF: broken.pdf ---\n[page 1]\nstill here\n--- end of PDF: broken.pdf ---"));
}

TEST(AttachmentEncoderPdf, DocumentTextLabelsPagesWithTextAndCutsLongText)
{
    // The empty middle page gets no label, yet the third keeps its real number, so page numbers in
    // the text match those of the document.
    const QString path = writePdf(QStringLiteral("three.pdf"),
                                  {QStringLiteral("First page words"), QString(), QStringLiteral("Third page words")});
    const JSONValue block = enc::contentBlocks(attachmentAt(path)).blocks.at(0);
    EXPECT_EQ(enc::documentText(block), QStringLiteral("--- Attached PDF: three.pdf ---\n[page 1]\nFirst page words\n\n"
                                                       "[page 3]\nThird page words\n--- end of PDF: three.pdf ---"));

    // Builds document blocks by hand, which allows titles, media types and data that contentBlocks
    // would not produce here. A null title leaves the member out altogether.
    const auto withTitle = [](const std::string& data, JSONValue title, const char* mediaType = "application/pdf") {
        JSONValue::Object source;
        source.insert_or_assign("type", JSONValue("base64"));
        source.insert_or_assign("media_type", JSONValue(mediaType));
        source.insert_or_assign("data", JSONValue(data));
        JSONValue::Object object;
        object.insert_or_assign("type", JSONValue("document"));
        object.insert_or_assign("source", JSONValue(std::move(source)));
        if (!title.isNull())
            object.insert_or_assign("title", std::move(title));
        return JSONValue(std::move(object));
    };
    const std::string data = dataOf(block);
    // A title that is not a string is replaced by a default name instead of making the block
    // unusable.
    EXPECT_TRUE(enc::documentText(withTitle(data, JSONValue(7)))->startsWith(QStringLiteral("--- Attached PDF: document.pdf ---\n")));
    // No text at all, not even a note, for blocks that are not readable base64 PDFs: a wrong media
    // type, invalid base64 and an image block.
    EXPECT_FALSE(enc::documentText(withTitle(data, {}, "application/octet-stream")));
    EXPECT_FALSE(enc::documentText(withTitle("not base64!", {})));
    EXPECT_FALSE(enc::documentText(enc::imageBlock(data, QStringLiteral("image/png"))));

    const QString noText = QStringLiteral("[Attached PDF 'scan.pdf' has no extractable text layer (it may be scanned). "
                                          "Use read_attachment to view a page as an image.]");
    // writePdf leaves its result on disk, while withTitle needs bytes, so the file is read back.
    const QByteArray blank = [&] {
        QFile file(writePdf(QStringLiteral("blank.pdf"), {QString(), QString()}));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    EXPECT_EQ(enc::documentText(withTitle(blank.toBase64().toStdString(), JSONValue("scan.pdf"))), noText);
    const QByteArray locked = handPdf({QStringLiteral("secret")}, {.lockedWithPassword = true});
    // A PDF that needs a password gives the same message as one without a text layer.
    EXPECT_EQ(enc::documentText(withTitle(locked.toBase64().toStdString(), JSONValue("scan.pdf"))), noText);

    QStringList pages;
    // A line has 63 characters with its line break, so 40 lines make 2,520 a page and six pages
    // 15,120, well beyond the cut at 12,000.
    for (int page = 0; page < 6; ++page)
        pages << QStringLiteral("%1 %2\n").arg(page).arg(QStringLiteral("x").repeated(60)).repeated(40);
    const QByteArray longPdf = handPdf(pages);
    const QString text = *enc::documentText(withTitle(longPdf.toBase64().toStdString(), JSONValue("long.pdf")));
    const QString marker = QStringLiteral("\n… (text truncated — use read_attachment for the rest)\n--- end of PDF: long.pdf ---");
    ASSERT_TRUE(text.endsWith(marker)) << text.right(200).toStdString();
    // What remains without heading and marker is the body, page labels included, and it must fill
    // the limit exactly.
    EXPECT_EQ(text.size() - marker.size() - QStringLiteral("--- Attached PDF: long.pdf ---\n").size(), 12'000);
}

TEST(AttachmentEncoderPdf, RendersTheRequestedPageClampedIntoTheDocument)
{
    const QString path = writePdf(QStringLiteral("five.pdf"), {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                                                               QStringLiteral("four"), QStringLiteral("five")});
    struct Case {
        int asked;
        int rendered;
    };
    // Page numbers start at 1. Requests below that give the first page and requests beyond the end
    // the last, and pageNumber reports the page really drawn, so 99 comes back as 5.
    for (const Case c : {Case{0, 1}, Case{-4, 1}, Case{3, 3}, Case{99, 5}}) {
        const std::optional<enc::RenderedPage> page = enc::renderPDFPage(path, c.asked);
        ASSERT_TRUE(page) << c.asked;
        EXPECT_EQ(page->pageCount, 5);
        EXPECT_EQ(page->pageNumber, c.rendered);
        const QImage image = decoded(QByteArray::fromBase64(QByteArray::fromStdString(page->base64)));
        // Whatever the page's proportions, its longer side is brought to 2000 pixels.
        EXPECT_EQ(std::max(image.width(), image.height()), 2000);
    }
    // A small page is scaled at most three times.
    const QString card = writeFile(QStringLiteral("card.pdf"), handPdf({QStringLiteral("tiny")}).replace("612 792", "100 050"));
    const std::optional<enc::RenderedPage> small = enc::renderPDFPage(card, 1);
    ASSERT_TRUE(small);
    EXPECT_EQ(decoded(QByteArray::fromBase64(QByteArray::fromStdString(small->base64))).size(), QSize(300, 150));

    // Unlike encodeImage, rendering reports failure by an empty optional and not by an exception.
    EXPECT_FALSE(enc::renderPDFPage(writeFile(QStringLiteral("empty.pdf"), {}), 1));
    EXPECT_FALSE(enc::renderPDFPage(writeFile(QStringLiteral("locked.pdf"), handPdf({QStringLiteral("x")}, {.lockedWithPassword = true})), 1));
}

TEST(AttachmentEncoderAsync, EncodesOnAWorkerAndStopsWhenCancelled)
{
    const ChatAttachment attachment = attachmentAt(writeFile(QStringLiteral("a.txt"), "words"));
    const enc::Content content = runTask(enc::contentBlocksAsync(attachment, {}));
    // The direct call serves as the reference, so the asynchronous path may not change the result.
    EXPECT_EQ(content.note, enc::contentBlocks(attachment).note);

    CancelSource source;
    // Cancelled before the call, so the outcome does not depend on timing; the cancellation must
    // arrive as an exception and not as an empty result.
    source.cancel();
    EXPECT_THROW(runTask(enc::contentBlocksAsync(attachment, source.token())), CancelledError);
}
