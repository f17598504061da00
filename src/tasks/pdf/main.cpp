// vorlex-pdf: one HTML file to one PDF, for HTMLRenderer (see PrintJob.h for the protocol).
#include "LocalOnlyInterceptor.h"
#include "PrintJob.h"

#include <QtCore/QByteArray>
#include <QtCore/QLoggingCategory>
#include <QtGui/QGuiApplication>
#include <QtWebEngineCore/QWebEngineProfile>

#include <unistd.h>

int main(int argc, char** argv)
{
    // Nothing is shown, and no GPU is needed for a printed page.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QByteArray flags = "--disable-gpu";
    // Chromium refuses its own sandbox when it runs as root (as in CI); everywhere else it stays.
    if (::geteuid() == 0)
        flags += " --no-sandbox";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    // The engine's start-up report says only that there is no GPU, in twenty lines a render.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

    // Off the record: nothing of a document stays on disk after the render.
    LocalOnlyInterceptor interceptor;
    QWebEngineProfile profile;
    profile.setUrlRequestInterceptor(&interceptor);
    int status = 0;
    {
        PrintJob job(profile);
        status = app.exec();
    }
    return status;
}
