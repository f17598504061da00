/*
 * Makes the input files of the attachment tests: plain bytes, noisy pictures, pictures of text,
 * and PDFs. Everything on disk goes through pathFor into the temporary home, and attachmentAt
 * wraps such a path for the code under test. PDFs come from two sources: writePdf lets Qt draw
 * ordinary ones, while handPdf assembles the objects itself, because exact sizes, a password or a
 * damaged table need control over single bytes. Random content uses a fixed seed, so that the same
 * call gives the same picture.
 */
#include "AttachmentFixtures.h"

#include "support/TestEnvironment.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUuid>
#include <QtGui/QFont>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

namespace vorlex::test::fixtures {

QString pathFor(const QString& fileName) { return TemporaryHome::path() + QLatin1Char('/') + fileName; }

// An existing file of that name is replaced, which tests use to change a file's content. A failure
// is recorded but the path is still returned; the file is closed on return, so a reader sees all
// the bytes.
QString writeFile(const QString& fileName, const QByteArray& bytes)
{
    const QString path = pathFor(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// The file need not exist. The id is new on each call, so two attachments for one path are
// different attachments of the same file. A path without a slash is its own name, as -1 + 1 = 0.
ChatAttachment attachmentAt(const QString& path)
{
    ChatAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    attachment.path = path;
    return attachment;
}

QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        // RGB32 stores a pixel in 32 bits, which is what makes it right to treat the scan line as
        // an array of QRgb.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint32 n = random.generate();
            // One random number supplies three separate 4-bit noises, from bits 0–3, 4–7 and 8–11.
            // Sums past 255 wrap round: at x = 299 of 300 the gradient is 254, and a noise of 15
            // gives 269, stored as 13.
            line[x] = qRgb((x * 255 / width + (n & 15)) & 255, (y * 255 / height + (n >> 4 & 15)) & 255,
                           (128 + (n >> 8 & 15)) & 255);
        }
    }
    return image;
}

QImage textImage(const QStringList& lines, bool transparent)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(36);
    const int lineHeight = 60;
    // The height follows the number of lines: two give 160 pixels, none a blank strip of 40. The
    // width is fixed, so text that runs past 1000 pixels is clipped.
    QImage image(1000, 40 + lineHeight * int(lines.size()), QImage::Format_ARGB32);
    image.fill(transparent ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Baselines lie at 64, 124 and so on, 16 pixels above the bottom of each 60-pixel row.
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(30, 20 + lineHeight * (i + 1) - 16, lines[i]);
    // Drawing has to be finished before the image is handed out.
    painter.end();
    return image;
}

QString writePdf(const QString& fileName, const QStringList& pages)
{
    const QString path = pathFor(fileName);
    QPdfWriter writer(path);
    // At 72 dots per inch one drawing unit is one point. It is set before the painter starts, as
    // the painter takes its scale from the writer.
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    for (int i = 0; i < pages.size(); ++i) {
        // The writer begins with a page already open, so a new one is needed only between entries;
        // an empty entry leaves its page blank.
        if (i > 0)
            writer.newPage();
        int y = 60;
        for (const QString& line : pages[i].split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            painter.drawText(50, y, line);
            y += 20;
        }
    }
    // Ending the painter completes the PDF, so the file can be read as soon as the path is
    // returned.
    painter.end();
    return path;
}

namespace {

QByteArray pdfString(const QString& text)
{
    QByteArray escaped = text.toLatin1();
    // Backslashes come first; in another order those added before the parentheses would be
    // doubled. "a(b" becomes "(a\(b)".
    escaped.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
    return '(' + escaped + ')';
}

QByteArray build(const QStringList& pages, const HandPdfOptions& options, qsizetype padding)
{
    // Objects: 1 catalog, 2 page tree, 3 font, then a page and its contents per entry, then
    // the padding stream and the encryption dictionary.
    QList<QByteArray> objects;
    QByteArray kids;
    // Page i is object 4 + 2i and its contents object 5 + 2i, so two pages are listed as "4 0 R 6
    // 0 R". An object added before the pages would shift these numbers.
    const int firstPage = 4;
    for (int i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(firstPage + 2 * i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pages.size(); ++i) {
        QByteArray content;
        int y = 720;
        for (const QString& line : pages[i].split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            content += "BT /F1 12 Tf 72 " + QByteArray::number(y) + " Td " + pdfString(line) + " Tj ET\n";
            y -= 16;
        }
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents "
                       + QByteArray::number(firstPage + 2 * i + 1) + " 0 R >>";
        // The length covers the content alone; the line break before "endstream" is not counted.
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    if (padding > 0)
        objects << "<< /Length " + QByteArray::number(padding) + " >>\nstream\n" + QByteArray(padding, 'x')
                       + "\nendstream";
    int encrypt = 0;
    if (options.lockedWithPassword) {
        // Standard security with owner and user entries that match no empty password.
        objects << "<< /Filter /Standard /V 1 /R 2 /O <" + QByteArray(64, 'A') + "> /U <" + QByteArray(64, 'B')
                       + "> /P -4 >>";
        // Object numbers start at 1, so the list's size just after appending is the number of the
        // new object. Zero stands for no encryption.
        encrypt = int(objects.size());
    }

    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the position of its first byte. The first
        // is 9, the length of the header line.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count is one more than the objects, because entry 0 is the head of the free list.
    // Entries are exactly 20 bytes long, which readers rely on to find them by number; hence the
    // space before the line break.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(options.brokenXref ? offset + 7 : offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R";
    if (encrypt)
        pdf += " /Encrypt " + QByteArray::number(encrypt) + " 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> "
               "<0123456789ABCDEF0123456789ABCDEF>]";
    // The damaged variant misses the table by 3 bytes as well as the objects by 7, so a reader has
    // to search the file for its objects.
    pdf += " >>\nstartxref\n" + QByteArray::number(options.brokenXref ? xref + 3 : xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

QByteArray handPdf(const QStringList& pages, const HandPdfOptions& options)
{
    QByteArray pdf = build(pages, options, 0);
    if (options.exactSize <= 0)
        return pdf;
    // The padding's length is written in the file, so a few rounds settle the digits.
    qsizetype padding = options.exactSize - pdf.size() - 64;
    // A build that comes out 17 bytes too long makes the next padding 17 shorter, and once the
    // size fits, the correction is zero. A size smaller than the plain PDF cannot be reached; the
    // rounds then run out and the file is returned unpadded, so tests check the size they get.
    for (int round = 0; round < 8 && pdf.size() != options.exactSize; ++round) {
        pdf = build(pages, options, padding);
        padding += options.exactSize - pdf.size();
    }
    return pdf;
}

} // namespace vorlex::test::fixtures
