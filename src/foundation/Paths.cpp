/*
 * Builds folder paths from the environment as plain text, without checking that they exist. xdg
 * chooses between a variable and a default below home(), and dataDir, configDir, stateDir and
 * cacheDir append the application's folder to the result. documentsDir alone reads a file,
 * user-dirs.dirs below configHome().
 */
#include "foundation/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

namespace vorlex::Paths {
namespace {

const QString kAppFolder = QStringLiteral("Vorlex");

// An XDG variable counts only when it holds an absolute path.
QString xdg(const char* variable, const QString& fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    // A relative value such as "data" is ignored like an unset one: with HOME=/home/u, dataDir()
    // then gives /home/u/.local/share/Vorlex.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return home() + QLatin1Char('/') + fallbackBelowHome;
}

} // namespace

QString home()
{
    const QString value = qEnvironmentVariable("HOME");
    return value.isEmpty() ? QDir::homePath() : QDir::cleanPath(value);
}

QString configHome() { return xdg("XDG_CONFIG_HOME", QStringLiteral(".config")); }
QString dataDir() { return xdg("XDG_DATA_HOME", QStringLiteral(".local/share")) + QLatin1Char('/') + kAppFolder; }
QString configDir() { return configHome() + QLatin1Char('/') + kAppFolder; }
QString stateDir() { return xdg("XDG_STATE_HOME", QStringLiteral(".local/state")) + QLatin1Char('/') + kAppFolder; }
QString cacheDir() { return xdg("XDG_CACHE_HOME", QStringLiteral(".cache")) + QLatin1Char('/') + kAppFolder; }
QString logFile() { return stateDir() + QStringLiteral("/Vorlex.log"); }

QString documentsDir()
{
    QFile file(configHome() + QStringLiteral("/user-dirs.dirs"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        static const QRegularExpression line(QStringLiteral("^XDG_DOCUMENTS_DIR=\"(.*)\"\\s*$"));
        while (!file.atEnd()) {
            const auto match = line.match(QString::fromUtf8(file.readLine()).trimmed());
            if (!match.hasMatch())
                continue;
            QString path = match.captured(1);
            path.replace(QStringLiteral("$HOME"), home());
            // An entry that is relative or names the home folder itself is skipped: "$HOME/"
            // cleans to home(), while "$HOME/Belgeler" becomes /home/u/Belgeler and is returned.
            if (QDir::isAbsolutePath(path) && QDir::cleanPath(path) != home())
                return QDir::cleanPath(path);
        }
    }
    return home() + QStringLiteral("/Documents");
}

} // namespace vorlex::Paths
