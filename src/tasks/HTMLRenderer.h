#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <chrono>
#include <memory>

#include <sys/types.h>

namespace vorlex {

// Turns a task's HTML report into an A4 PDF. The web engine runs in a helper program of its
// own, vorlex-pdf, started for each render in a process group that every ending stops, so
// that nothing of a render outlives it and a crash of the engine ends only the render. Every
// wait of a render is on the Clock. Main thread; one render at a time: a second render
// started on the same renderer stops the first.
class HTMLRenderer : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration loadLimit = std::chrono::seconds(20);
    // Lets the page lay itself out (web fonts, scripts that build the report) before printing.
    static constexpr Clock::Duration settleDelay = std::chrono::milliseconds(500);
    // A page whose scripts keep the engine busy after loading must not hold the task forever.
    static constexpr Clock::Duration printLimit = std::chrono::seconds(60);

    // helperPath: the vorlex-pdf program; tests give another.
    explicit HTMLRenderer(QString helperPath = defaultHelperPath(), QObject* parent = nullptr);
    // Stops a render under way, which then fails.
    ~HTMLRenderer() override;

    // Writes html as a PDF of A4 pages (landscape or portrait, no margins, at most 80 pages) to
    // output, a local file. htmlFile is a file that already holds html in the folder baseURL
    // names (render_pdf's copy), loaded so that relative references resolve there; without it
    // the HTML goes to a temporary file, where they do not. Throws AppError with the text the
    // model is given, or CancelledError.
    QCoro::Task<void> renderPDF(QString html, QUrl baseURL, QUrl output, bool landscape, CancelToken token = {},
                                QString htmlFile = {});

    // The process group of the helper of the render under way; 0 when there is none.
    pid_t processGroup() const;

    // The installed helper beside the program (<prefix>/libexec/vorlex/vorlex-pdf for
    // <prefix>/bin/vorlex), else the one of the build tree.
    static QString defaultHelperPath();

private:
    struct Render;
    static QCoro::Task<QByteArray> nextLine(std::shared_ptr<Render> render, Clock::Duration limit, QString timeoutText,
                                            CancelToken token);
    void startHelper(Render& render);

    QString m_helperPath;
    std::shared_ptr<Render> m_render;
};

} // namespace vorlex
