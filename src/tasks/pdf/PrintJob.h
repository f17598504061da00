#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QSocketNotifier>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QWebEnginePage;
class QWebEngineProfile;

// The helper's side of the conversation with HTMLRenderer, one line each way:
//   in  "render <HTML file URL> <PDF file URL> portrait|landscape"
//   out "loaded" or "failed <text>"
//   in  "print"
//   out "done" or "failed <text>"
// URLs are percent-encoded, so no line holds a blank inside a field. Every wait is the
// renderer's: this side only answers, and quits when its standard input closes.
class PrintJob : public QObject {
    Q_OBJECT
public:
    explicit PrintJob(QWebEngineProfile& profile, QObject* parent = nullptr);

private:
    void readInput();
    void handleLine(const QByteArray& line);
    void startLoad(const QByteArray& line);
    void print();
    static void answer(const QByteArray& line);

    QWebEnginePage* m_page;
    QSocketNotifier m_input;
    QByteArray m_buffer;
    QString m_pdfPath;
    bool m_landscape = false;
    enum class Stage { waitingForJob, loading, loaded, printing, finished } m_stage = Stage::waitingForJob;
};
