#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace vorlex {

// The PATH of the user's login shell, which local MCP servers get: the program is rarely
// started from a terminal, so its own PATH lacks what package managers installed. Main thread.
class LoginShellPath {
public:
    // The first answer of the shell, kept for the rest of the run.
    static QCoro::Task<QString> cached();
    // Asks the shell now: its PATH (interactive login, else login only) followed by the
    // fallback list, or the fallback list alone.
    static QCoro::Task<QString> probe();

    // "/usr/local/bin", ~/.local/bin, "/usr/bin", "/bin", "/usr/sbin", "/sbin", joined by ":".
    static QString fallback();
    // $SHELL, else the user's shell in the password database, else /bin/sh.
    static QString shell();
    // The PATH that shell prints with these options ("-ilc" or "-lc"), within 5 s on the Clock;
    // only the text between the probe's two markers counts, so an rc file that prints
    // something changes nothing. Nothing when it cannot run, times out or prints no PATH.
    static QCoro::Task<std::optional<QString>> ask(const QString& shell, const QString& options);
};

} // namespace vorlex
