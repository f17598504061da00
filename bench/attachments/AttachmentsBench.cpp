// Attachments: base64 of a 20 MiB PDF against QByteArray::toBase64 of the same bytes (target: no
// slower), the whole document block for that file, the text of a 500-page PDF, and text
// recognition of a 1920×1080 screenshot.
#include "llm/AttachmentEncoder.h"
#include "llm/AttachmentTextExtractor.h"
#include "llm/Base64.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace vorlex;

namespace {

QByteArray pdfBytes;
QString pdfPath;
QString bookPath;
QString screenshotPath;
QStringList screenshotWords;

// One page of text and a stream of random bytes (as compressed content is) up to the size.
QByteArray paddedPdf(qsizetype size)
{
    QByteArray random(size, Qt::Uninitialized);
    QRandomGenerator generator(5);
    generator.fillRange(reinterpret_cast<quint32*>(random.data()), size / 4);
    const QByteArray content = "BT /F1 12 Tf 72 720 Td (Quarterly figures) Tj ET";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(size) + " >>\nstream\n" + random + "\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 7\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

void writeBook(const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    for (int page = 0; page < 500; ++page) {
        if (page > 0)
            writer.newPage();
        for (int line = 0; line < 50; ++line)
            painter.drawText(40, 50 + 15 * line,
                             QStringLiteral("Page %1, line %2: the quarterly report lists revenue, costs and "
                                            "the plans for next year — ölçüm ve özet.")
                                 .arg(page + 1)
                                 .arg(line + 1));
    }
}

// A window of a text editor: a title bar, a sidebar of file names, a toolbar and paragraphs.
QImage screenshot()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    const auto text = [&](int x, int y, int pixels, const QString& words, QColor colour = Qt::black) {
        font.setPixelSize(pixels);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(x, y, words);
        screenshotWords += words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    painter.fillRect(0, 0, 1920, 36, QColor(222, 222, 226));
    text(860, 24, 14, QStringLiteral("Quarterly report — Editor"));
    painter.fillRect(0, 36, 280, 1044, QColor(235, 236, 240));
    const char* files[] = {"budget.xlsx", "minutes.md", "roadmap.pdf", "invoice-0042.pdf", "team.csv",
                           "notes.txt", "design.png", "summary.docx"};
    for (int i = 0; i < 8; ++i)
        text(24, 80 + 32 * i, 14, QString::fromLatin1(files[i]), QColor(40, 40, 40));
    painter.fillRect(280, 36, 1640, 48, Qt::white);
    const char* tools[] = {"File", "Edit", "View", "Insert", "Format", "Tools", "Help"};
    for (int i = 0; i < 7; ++i)
        text(300 + 90 * i, 66, 14, QString::fromLatin1(tools[i]), QColor(60, 60, 60));
    text(320, 140, 28, QStringLiteral("Quarterly report"));
    const QString paragraph = QStringLiteral(
        "Revenue grew in every region this quarter while costs stayed close to the plan agreed in spring");
    for (int line = 0; line < 24; ++line)
        text(320, 190 + 34 * line, 16, QStringLiteral("%1. %2").arg(line + 1).arg(paragraph));
    painter.end();
    return image;
}

ChatAttachment attachmentAt(const QString& path)
{
    ChatAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    attachment.path = path;
    return attachment;
}

void BM_Base64_QByteArray(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pdfBytes.toBase64());
    state.SetBytesProcessed(int64_t(state.iterations()) * pdfBytes.size());
}

void BM_Base64_Ours(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Base64::encode(pdfBytes.constData(), size_t(pdfBytes.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * pdfBytes.size());
}

void BM_DocumentBlock20MiB(benchmark::State& state)
{
    const ChatAttachment attachment = attachmentAt(pdfPath);
    for (auto _ : state) {
        const AttachmentEncoder::Content content = AttachmentEncoder::contentBlocks(attachment);
        if (content.blocks.size() != 1)
            state.SkipWithError("the PDF was not sent as a document");
        benchmark::DoNotOptimize(content);
    }
}

void BM_PdfText500Pages(benchmark::State& state)
{
    for (auto _ : state) {
        const std::optional<QString> text = AttachmentTextExtractor::pdfText(bookPath);
        if (!text || !text->contains(QStringLiteral("[page 500]")))
            state.SkipWithError("not every page was read");
        benchmark::DoNotOptimize(text);
    }
}

int recognisedWords = 0;

void BM_OcrScreenshot(benchmark::State& state)
{
    for (auto _ : state) {
        const std::optional<QString> text = AttachmentTextExtractor::ocrText(screenshotPath, QStringLiteral("eng"));
        if (!text) {
            state.SkipWithError("nothing recognised");
            break;
        }
        const QStringList found = text->split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        recognisedWords = 0;
        for (const QString& word : screenshotWords)
            recognisedWords += found.contains(word) ? 1 : 0;
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> seconds;
};

} // namespace

BENCHMARK(BM_Base64_QByteArray)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Base64_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DocumentBlock20MiB)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PdfText500Pages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OcrScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir folder;
    pdfBytes = paddedPdf(20 * 1024 * 1024 - 1024);
    pdfPath = folder.filePath(QStringLiteral("report.pdf"));
    QFile pdf(pdfPath);
    pdf.open(QIODevice::WriteOnly);
    pdf.write(pdfBytes);
    pdf.close();
    bookPath = folder.filePath(QStringLiteral("book.pdf"));
    writeBook(bookPath);
    screenshotPath = folder.filePath(QStringLiteral("screenshot.png"));
    screenshot().save(screenshotPath);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double qt = reporter.seconds["BM_Base64_QByteArray"];
    const double ours = reporter.seconds["BM_Base64_Ours"];
    if (qt > 0 && ours > 0)
        std::printf("base64 of %.1f MiB: ours / QByteArray::toBase64: %.2f× (target ≤ 1.00×)\n",
                    double(pdfBytes.size()) / (1024 * 1024), ours / qt);
    std::printf("screenshot: %d of %d drawn words recognised\n", recognisedWords, int(screenshotWords.size()));
    return 0;
}
