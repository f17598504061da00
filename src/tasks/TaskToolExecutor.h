#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "tasks/HTMLRenderer.h"
#include "tasks/policy/CommandSandbox.h"

#include <QCoro/QCoroTask>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

#include <chrono>
#include <memory>

namespace vorlex {

// Carries out a background task's tools inside its working folder. One executor a run; main
// thread.
class TaskToolExecutor {
public:
    static constexpr qsizetype outputByteLimit = 40000;
    static constexpr qsizetype outputCharacterLimit = 20000;
    static constexpr Clock::Duration watchdogLimit = std::chrono::seconds(120);
    static constexpr Clock::Duration collectLimit = std::chrono::seconds(125);

    explicit TaskToolExecutor(QString workspace, CommandSandbox& sandbox = CommandSandbox::shared());

    QString workspace() const { return m_workspace; }

    // Runs command with `bash --noprofile --norc -c` in the working folder, in a process group of
    // its own, inside the sandbox when sandboxed (the working folder its one writable folder).
    // Returns the output (standard output and error together) or throws AppError with the text
    // the model is given; CancelledError when token was cancelled, which stops the command.
    QCoro::Task<QString> runShell(QString command, bool sandboxed, CancelToken token = {});

    static constexpr qsizetype fileCharacterLimit = 60000;

    // A path as the model gives it: ~ for the home folder, else absolute or relative to the
    // working folder; "." and ".." taken out textually.
    QString resolvePath(const QString& path) const;

    // The text of the file at path (see resolvePath), read off the main thread: pdf, docx, odt,
    // rtf, rtfd, doc and pptx by their readers, anything else as UTF-8 or else Latin-1; at most
    // fileCharacterLimit characters with a note of the total. Throws AppError with the text the
    // model is given.
    QCoro::Task<QString> readFile(QString path);
    // The same, blocking, on the calling thread.
    static QString readFileNow(const QString& resolvedPath);

    // Whether path (resolved) lies in the working folder, by its text: the folder counts, a
    // sibling whose name begins with the folder's does not.
    bool isInsideWorkspace(const QString& path) const;

    // Writes content as UTF-8 to path (see resolvePath) in the working folder, confined to it
    // also through links, atomically. Throws AppError with the text the model is given.
    QString writeFile(const QString& path, const QString& content, bool overwrite);

    // Renders html to fileName's last part (".pdf" added when missing) directly in the working
    // folder, with the HTML beside it; both replace files of their names.
    QCoro::Task<QString> makePDF(QString html, QString fileName, bool landscape, CancelToken token = {});

    // The application's environment made safe for bash: no start-up files (BASH_ENV, ENV), no
    // exported functions, and a PATH of absolute folders only.
    static QProcessEnvironment shellEnvironment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

private:
    // The checks of writeFile; the path relative to the working folder.
    QString confinedPath(const QString& resolved) const;

    QString m_workspace;
    CommandSandbox& m_sandbox;
    std::unique_ptr<HTMLRenderer> m_renderer;
};

} // namespace vorlex
