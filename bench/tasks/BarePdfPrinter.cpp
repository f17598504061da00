// The benchmark's own bare QtWebEngine program: loads the HTML file given first, prints it to
// the PDF given second as the helper does, says "done" and ends. The baseline of bench_pdf.
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QPageLayout>
#include <QtGui/QPageRanges>
#include <QtGui/QPageSize>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", ::geteuid() == 0 ? "--disable-gpu --no-sandbox" : "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    const QString pdf = QString::fromLocal8Bit(argv[2]);
    QWebEngineProfile profile;
    int status = 1;
    {
        QWebEnginePage page(&profile);
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) {
            if (!ok) {
                QCoreApplication::exit(1);
                return;
            }
            QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
            layout.setMode(QPageLayout::FullPageMode);
            QPageRanges ranges;
            ranges.addRange(1, 80);
            page.printToPdf(pdf, layout, ranges);
        });
        QObject::connect(&page, &QWebEnginePage::pdfPrintingFinished, [](const QString&, bool ok) {
            std::puts(ok ? "done" : "failed");
            std::fflush(stdout);
            QCoreApplication::exit(ok ? 0 : 1);
        });
        page.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
        status = app.exec();
    }
    return status;
}
