/*
 * Asks the text extractor for the full text of attachments and checks the sources it draws on:
 * text stored in the attachment, a cache shared by path, text files, the text layer of PDFs, and
 * recognition of images. Cache tests first obtain an answer and then delete or rewrite the file,
 * so that the second answer reveals where it came from. Other tests cover files that yield
 * nothing, a size guard, several threads at once, the choice of recognition language with its log
 * lines, and cancellation.
 */
#include "AttachmentFixtures.h"

#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "llm/AttachmentEncoder.h"
#include "llm/AttachmentFile.h"
#include "llm/AttachmentTextExtractor.h"
#include "platform/ocr/TextRecognizer.h"
#include "support/RunTask.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sys/stat.h>

#include <thread>

using namespace vorlex;
using namespace vorlex::test;
using namespace vorlex::test::fixtures;
namespace ext = vorlex::AttachmentTextExtractor;

namespace {

QString writePng(const QString& fileName, const QImage& image)
{
    const QString path = pathFor(fileName);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// Flushes first, so that messages still waiting to be written are in the file when it is read.
QString readLog()
{
    flushLog();
    QFile file(Paths::logFile());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// SetUp runs before each test of this fixture, so the worker threads started later find the shared
// object already made.
class AttachmentTextExtractorTest : public testing::Test {
protected:
    // The interface language decides the recognition languages; made here, on the main thread.
    void SetUp() override { Localization::shared(); }
};

} // namespace

TEST_F(AttachmentTextExtractorTest, ReadsTextFilesAndPdfsWholeAndKeepsTheResult)
{
    // A repeat has five code units but four characters, as the accent joins the "b": 300,000
    // characters in all. Equality with the whole string shows that nothing is cut, unlike the
    // shortened text that readTextFile inlines.
    const QString longText = QStringLiteral("ab\u0301c ").repeated(75'000);
    const ChatAttachment text = attachmentAt(writeFile(QStringLiteral("long.txt"), longText.toUtf8()));
    EXPECT_EQ(ext::text(text), longText);

    const ChatAttachment pdf = attachmentAt(writePdf(QStringLiteral("three.pdf"),
                                                     {QStringLiteral("First page words\nand a second line"), QString(),
                                                      QStringLiteral("Third page words")}));
    const QString pages = QStringLiteral("[page 1]\nFirst page words\nand a second line\n\n[page 3]\nThird page words");
    EXPECT_EQ(ext::text(pdf), pages);

    // Both answers now come from the cache, also for another attachment of the same path.
    QFile::remove(text.path);
    // With both files gone, reading again would give nothing, so the answers below can come from
    // the cache alone.
    QFile::remove(pdf.path);
    EXPECT_EQ(ext::text(text), longText);
    // A new id, bookmark and name with the same path: the cached text must be found by the path.
    ChatAttachment sameFile = attachmentAt(pdf.path);
    sameFile.bookmark = QByteArray("old bookmark");
    sameFile.fileName = QStringLiteral("renamed.pdf");
    EXPECT_EQ(ext::text(sameFile), pages);
}

TEST_F(AttachmentTextExtractorTest, StoredTextComesFirstAndAnEmptyOneCountsAsAbsent)
{
    ChatAttachment attachment = attachmentAt(writeFile(QStringLiteral("note.md"), "from the file"));
    attachment.extractedText = QStringLiteral("stored earlier");
    // The stored text wins although the file exists and says something else. That the file's text
    // appears two lines below also shows that the stored text was not cached for this path.
    EXPECT_EQ(ext::text(attachment), QStringLiteral("stored earlier"));
    attachment.extractedText = QString();
    EXPECT_EQ(ext::text(attachment), QStringLiteral("from the file"));
}

TEST_F(AttachmentTextExtractorTest, NothingForFilesWithoutTextAndNothingIsKept)
{
    const QByteArray png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    // No writer ever opens this pipe, so a blocking read would never return.
    const QString fifo = pathFor(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = pathFor(QStringLiteral("folder.pdf"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString gone = writeFile(QStringLiteral("gone.md"), "soon gone");
    QFile::remove(gone);
    // These fail at different stages: no text inside, bytes that are not UTF-8, an unsupported
    // type, damaged or locked content, and paths that are no ordinary file. The blank image is a
    // white strip that decodes well but has no words.
    const QStringList paths = {
        writeFile(QStringLiteral("empty.txt"), {}),
        writeFile(QStringLiteral("latin1.txt"), "caf\xE9"),
        writeFile(QStringLiteral("archive.zip"), "PK\x03\x04"),
        writeFile(QStringLiteral("truncated.png"), png.left(30)),
        writePng(QStringLiteral("blank.png"), textImage({})),
        writeFile(QStringLiteral("locked.pdf"), handPdf({QStringLiteral("secret")}, {.lockedWithPassword = true})),
        writeFile(QStringLiteral("garbage.pdf"), "%PDF-1.4\ngarbage"),
        fifo,
        folder,
        gone,
    };
    for (const QString& path : paths)
        EXPECT_EQ(ext::text(attachmentAt(path)), std::nullopt) << path.toStdString();

    // A scanned PDF has no text layer; nothing was kept, so the next call reads the file again.
    const QString scan = writePdf(QStringLiteral("scan.pdf"), {QString()});
    EXPECT_EQ(ext::text(attachmentAt(scan)), std::nullopt);
    // Overwrites the same path. Had the empty result been cached, the next call would still return
    // nothing.
    writePdf(QStringLiteral("scan.pdf"), {QStringLiteral("now with words")});
    EXPECT_EQ(ext::text(attachmentAt(scan)), QStringLiteral("[page 1]\nnow with words"));

    // A damaged cross-reference table is rebuilt.
    EXPECT_EQ(ext::pdfText(writeFile(QStringLiteral("broken.pdf"), handPdf({QStringLiteral("recovered")}, {.brokenXref = true}))),
              QStringLiteral("[page 1]\nrecovered"));
}

TEST_F(AttachmentTextExtractorTest, AFileAboveTheMemoryGuardIsNeverReadWhole)
{
    // Sparse: the size without the disk space or the time to write it.
    const auto huge = [](const QString& name) {
        QFile file(pathFor(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(AttachmentFile::readLimit + 1));
        return file.fileName();
    };
    const QString text = huge(QStringLiteral("huge.txt"));
    const QString image = huge(QStringLiteral("huge.png"));
    const QString pdf = huge(QStringLiteral("huge.pdf"));
    EXPECT_EQ(AttachmentFile::read(text), std::nullopt);
    // The three extensions lead to three different readers, and the limit has to hold in each of
    // them.
    for (const QString& path : {text, image, pdf})
        EXPECT_EQ(ext::text(attachmentAt(path)), std::nullopt) << path.toStdString();
    EXPECT_EQ(AttachmentEncoder::readTextFile(text), std::nullopt);
    EXPECT_EQ(AttachmentEncoder::renderPDFPage(pdf, 1), std::nullopt);
    // The encoder's image path reports the refusal by an exception, where the others return an
    // empty optional.
    EXPECT_THROW(AttachmentEncoder::encodeImage(image), AttachmentEncoder::ImageError);
}

TEST_F(AttachmentTextExtractorTest, RecognisesTheLinesOfAnImage)
{
    const QStringList lines = {QStringLiteral("The quick brown fox jumps"), QStringLiteral("over the lazy dog 2024")};
    // Recognised lines must come back in order, joined by single line breaks and without one at
    // the end.
    const ChatAttachment image = attachmentAt(writePng(QStringLiteral("lines.png"), textImage(lines)));
    EXPECT_EQ(ext::text(image), lines.join(QLatin1Char('\n')));
    // Black text on a transparent background reads as on paper.
    EXPECT_EQ(ext::ocrText(writePng(QStringLiteral("clear.png"), textImage({lines[0]}, true)), QStringLiteral("eng")),
              lines[0]);
}

TEST_F(AttachmentTextExtractorTest, SeveralThreadsRecogniseAndShareTheCacheAtOnce)
{
    // Each recognition needs an engine of its own; a shared one crashes or mixes results.
    const QString line = QStringLiteral("Several readers at once");
    const QString path = writePng(QStringLiteral("shared.png"), textImage({line}));
    // Sized before the threads start, because they keep references to the elements and growth
    // would move them. Each thread writes to its own element, so no lock is needed.
    std::vector<std::optional<QString>> results(3);
    std::vector<std::thread> threads;
    // The result is captured by reference and the path by copy; each thread makes its own
    // attachment, so the path is all they have in common.
    for (auto& result : results)
        threads.emplace_back([&result, path] { result = ext::text(attachmentAt(path)); });
    // All threads are joined before any result is read, which makes their writes visible here.
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, line);
    // The last call finds no file, so the text must have stayed in the cache after the parallel
    // calls.
    QFile::remove(path);
    EXPECT_EQ(ext::text(attachmentAt(path)), line);
}

TEST_F(AttachmentTextExtractorTest, RecognitionReadsWithTheInterfaceLanguageAndLogsAFailure)
{
    EXPECT_EQ(TextRecognizer::languagesFor(AppLanguage::english), QStringLiteral("eng"));
    EXPECT_EQ(TextRecognizer::trainedDataName(AppLanguage::chineseSimplified), QStringLiteral("chi_sim"));
    EXPECT_EQ(TextRecognizer::trainedDataName(AppLanguage::portuguesePortugal), QStringLiteral("por"));
    // Depends on the language packs of the machine, so the check is skipped where Turkish is
    // missing. English is added as a second language.
    if (TextRecognizer::installedLanguages().contains(QStringLiteral("tur"))) {
        EXPECT_EQ(TextRecognizer::languagesFor(AppLanguage::turkish), QStringLiteral("tur+eng"));
    }
    // A missing pack: English alone, and the log names the package, once.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(TextRecognizer::languagesFor(AppLanguage::chineseSimplified, {QStringLiteral("eng")}),
                  QStringLiteral("eng"));
    EXPECT_EQ(readLog().count(QStringLiteral("[INFO] Metin tanıma: \"chi_sim\" dil paketi kurulu değil (Debian paketi "
                                             "tesseract-ocr-chi-sim); görüntüler yalnız İngilizce okunuyor.")),
              1)
        << readLog().toStdString();

    // The image itself is readable, so the failure can only come from the unknown language. The
    // result is empty rather than an exception, and the reason goes to the log with the file's
    // name.
    const QString path = writePng(QStringLiteral("words.png"), textImage({QStringLiteral("Hello")}));
    EXPECT_EQ(ext::ocrText(path, QStringLiteral("zzz")), std::nullopt);
    EXPECT_TRUE(readLog().contains(
        QStringLiteral("[HATA ] OCR başarısız (words.png): tanıma motoru başlatılamadı (diller: zzz)")))
        << readLog().toStdString();
}

TEST_F(AttachmentTextExtractorTest, AsyncTextRunsOnAWorkerAndCancelsAtOnce)
{
    const ChatAttachment pdf = attachmentAt(writePdf(QStringLiteral("async.pdf"), {QStringLiteral("worker words")}));
    EXPECT_EQ(runTask(ext::textAsync(pdf, {})), QStringLiteral("[page 1]\nworker words"));

    // Cancelled while recognising a large image: the caller resumes with the cancellation at
    // once, without waiting for the recognition to stop.
    QStringList many;
    // Forty lines make an image 40 + 60 × 40 = 2440 pixels high, enough work for the recognition
    // to be still running when the cancellation comes.
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("line %1 of a long page of recognisable words").arg(i);
    const ChatAttachment image = attachmentAt(writePng(QStringLiteral("page.png"), textImage(many)));
    CancelSource source;
    // QCoro tasks start when they are called, not when awaited, so the work is under way before
    // cancel is called on the next line.
    QCoro::Task<std::optional<QString>> task = ext::textAsync(image, source.token());
    source.cancel();
    EXPECT_THROW(runTask(std::move(task)), CancelledError);

    CancelSource cancelled;
    cancelled.cancel();
    // The direct call checks its token too and throws; an empty result would look like an image
    // without text.
    EXPECT_THROW(ext::text(image, cancelled.token()), CancelledError);
}
