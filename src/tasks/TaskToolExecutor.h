#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "tasks/policy/CommandSandbox.h"

#include <QCoro/QCoroTask>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

#include <chrono>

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

    // The application's environment made safe for bash: no start-up files (BASH_ENV, ENV), no
    // exported functions, and a PATH of absolute folders only.
    static QProcessEnvironment shellEnvironment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

private:
    QString m_workspace;
    CommandSandbox& m_sandbox;
};

} // namespace vorlex
