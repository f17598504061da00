// write_file and render_pdf: what lands in the working folder and what is refused, links
// included; render_pdf against the real renderer.
#include "tasks/TaskToolExecutor.h"

#include "foundation/AppError.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace vorlex;

namespace {

// The marker keeps a missing file apart from an empty one, and a failed comparison then shows
// which it was.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

TEST(TaskWriteFile, WritesInsideTheFolderAndNowhereElse)
{
    QTemporaryDir parent;
    const QString root = parent.filePath(QStringLiteral("work"));
    // Shares the prefix "work" with the root, so a check that merely compared the beginnings of
    // the paths would let it through.
    const QString sibling = parent.filePath(QStringLiteral("work-2"));
    const QString away = parent.filePath(QStringLiteral("away"));
    ASSERT_TRUE(QDir().mkpath(root) && QDir().mkpath(sibling) && QDir().mkpath(away));
    // Links as `cp -s` or an unpacked archive would leave them.
    ASSERT_TRUE(QFile::link(away, QDir(root).filePath(QStringLiteral("linked"))));
    // The target is never created. Writing through this link would make target.txt appear in the
    // other folder.
    ASSERT_TRUE(QFile::link(QDir(away).filePath(QStringLiteral("target.txt")), QDir(root).filePath(QStringLiteral("dangling.txt"))));
    TaskToolExecutor executor(root);
    const QString outside = QStringLiteral("Writing is only allowed inside the working folder: ") + root
                            + QStringLiteral(". Give a relative path (e.g. \"report.html\").");
    struct Case {
        QString path;
        bool overwrite;
        QString result;
        // Stays empty for the refused rows, which skips the check of the contents.
        QString landsAt;
    } const cases[] = {
        {QStringLiteral("notes/outline.md"), false,
         QStringLiteral("Written: ") + root + QStringLiteral("/notes/outline.md (5 characters)"), root + QStringLiteral("/notes/outline.md")},
        {root + QStringLiteral("/abs.md"), false, QStringLiteral("Written: ") + root + QStringLiteral("/abs.md (5 characters)"),
         root + QStringLiteral("/abs.md")},
        {QStringLiteral("notes/outline.md"), false,
         QStringLiteral("outline.md already exists. Send overwrite: true if you want to replace it."), {}},
        {QStringLiteral("notes/outline.md"), true,
         QStringLiteral("Written: ") + root + QStringLiteral("/notes/outline.md (5 characters)"), root + QStringLiteral("/notes/outline.md")},
        {QStringLiteral("../x.md"), false, outside, {}},
        {QStringLiteral("sub/../../x.md"), false, outside, {}},
        {QStringLiteral("~/x.md"), false, outside, {}},
        {away + QStringLiteral("/x.md"), false, outside, {}},
        {sibling + QStringLiteral("/x.md"), false, outside, {}},
        {QStringLiteral("linked/x.md"), false, outside, {}},
        {QStringLiteral("linked/deeper/x.md"), false, outside, {}},
        {QStringLiteral("."), true, outside, {}},
    };
    // The rows depend on their order: the first creates outline.md, the third is refused because
    // it exists, and the fourth replaces it with overwrite set. The last row shows that overwrite
    // does not make the folder itself a valid target.
    for (const Case& c : cases) {
        QString result;
        try {
            // Five characters but six bytes in UTF-8, so the "(5 characters)" in the result shows
            // that characters are counted, not bytes.
            result = executor.writeFile(c.path, QStringLiteral("héllo"), c.overwrite);
        } catch (const AppError& error) {
            // A refusal arrives as an exception; taking its message as the result lets one table
            // hold both outcomes.
            result = error.message();
        }
        EXPECT_EQ(result, c.result) << c.path.toStdString();
        if (!c.landsAt.isEmpty())
            EXPECT_EQ(contents(c.landsAt), QByteArray("h\xc3\xa9llo")) << c.path.toStdString();
    }
    // The dangling link is no file to write through, overwrite or not.
    EXPECT_THROW(executor.writeFile(QStringLiteral("dangling.txt"), QStringLiteral("x"), true), AppError);
    // Covers both links at once: neither linked/x.md, nor a "deeper" folder, nor the dangling
    // link's target may have appeared here.
    EXPECT_TRUE(QDir(away).isEmpty());
    EXPECT_FALSE(QFile::exists(parent.filePath(QStringLiteral("x.md"))));
    EXPECT_TRUE(QDir(sibling).isEmpty());
    // Only the written files: no temporary left beside them.
    EXPECT_EQ(QDir(root + QStringLiteral("/notes")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("outline.md")});
}

TEST(TaskRenderPDF, NamesThePDFAndItsHTMLCopyInTheFolder)
{
    // Holds time still, so the renderer's settle delay passes only when the test advances it.
    test::ManualClock clock;
    QTemporaryDir root;
    TaskToolExecutor executor(root.path());
    const QString html = QStringLiteral("<!DOCTYPE html><html><body><p>Report</p></body></html>");
    // Only the last part of the given name is used, and ".pdf" is added unless the name already
    // ends in it in either case. An empty name falls back to a default.
    struct Case {
        QString fileName;
        QString pdf;
    } const cases[] = {
        {QStringLiteral("reports/Q3"), QStringLiteral("Q3.pdf")},
        {QString(), QStringLiteral("cikti.pdf")},
        {QStringLiteral("../Summary.PDF"), QStringLiteral("Summary.PDF")},
        {QStringLiteral("notes.txt"), QStringLiteral("notes.txt.pdf")},
    };
    for (const Case& c : cases) {
        // A fresh outcome for each row, since a "done" left from the previous one would end both
        // waits at once.
        auto outcome = std::make_shared<test::detail::Outcome<QString>>();
        test::detail::drive(executor.makePDF(html, c.fileName, false), outcome);
        // The page has loaded once the renderer waits for it to settle.
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done || clock.pendingTimers(HTMLRenderer::settleDelay) > 0; }));
        if (!outcome->done)
            clock.advance(HTMLRenderer::settleDelay);
        // Advancing the clock only lets the renderer go on; the PDF still needs the event loop to
        // be finished.
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
        // Must come before the value is dereferenced.
        ASSERT_FALSE(outcome->error) << c.fileName.toStdString() << ": " << (outcome->error ? errorDescription(outcome->error).toStdString() : "");
        const QString pdfPath = QDir(root.path()).filePath(c.pdf);
        // Ends at the opening bracket because the text after it is not fixed here.
        EXPECT_TRUE(outcome->value->startsWith(QStringLiteral("PDF produced: ") + pdfPath + QStringLiteral(" ("))) << outcome->value->toStdString();
        EXPECT_TRUE(contents(pdfPath).startsWith("%PDF")) << c.pdf.toStdString();
        // Dropping four characters removes ".pdf" or ".PDF", so notes.txt.pdf is paired with
        // notes.txt.html. The copy must hold the given HTML byte for byte.
        EXPECT_EQ(contents(QDir(root.path()).filePath(c.pdf.chopped(4) + QStringLiteral(".html"))), html.toUtf8());
    }
    // The folder part of "reports/Q3" was dropped, not created.
    EXPECT_FALSE(QDir(root.path()).exists(QStringLiteral("reports")));
}
