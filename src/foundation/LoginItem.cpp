#include "foundation/LoginItem.h"

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace vorlex {
namespace {

// A path as one argument of a desktop entry's Exec key: quoted when it needs it, with the
// characters the desktop entry format reserves inside quotes escaped, and "%" doubled.
QString execArgument(const QString& path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (QChar c : path)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString escaped;
    for (QChar c : path) {
        if (c == QLatin1Char('%'))
            escaped += QStringLiteral("%%");
        else if (needsQuotes && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            escaped += QLatin1Char('\\') + QString(c);
        else
            escaped += c;
    }
    return needsQuotes ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

QByteArray entryText(const QString& program)
{
    // The desktop entry format escapes a backslash in a string value once more.
    QString exec = execArgument(program);
    exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Vorlex\n"
                             "Comment=Desktop AI assistant\n"
                             "Exec=")
        + exec.toUtf8()
        + QByteArrayLiteral("\n"
                            "Icon=vorlex\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n");
}

void registerEntry(const QString& program)
{
    const QString path = LoginItem::entryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    try {
        AtomicFile::write(path, entryText(program));
        logInfo(QStringLiteral("Girişte başlatma kaydedildi."));
    } catch (const AppError& error) {
        logError(QStringLiteral("Girişte başlatma ayarlanamadı: ") + error.message());
    }
}

void unregisterEntry()
{
    QFile file(LoginItem::entryPath());
    if (file.remove())
        logInfo(QStringLiteral("Girişte başlatma kaydı kaldırıldı."));
    else
        logError(QStringLiteral("Girişte başlatma ayarlanamadı: ") + file.errorString());
}

} // namespace

QString LoginItem::entryPath() { return Paths::configHome() + QStringLiteral("/autostart/vorlex.desktop"); }

LoginItem::Status LoginItem::status()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return Status::notRegistered;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if ((key == QLatin1String("Hidden") && value == QLatin1String("true"))
            || (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")))
            return Status::requiresApproval;
    }
    return Status::enabled;
}

bool LoginItem::isInstalled(const QString& program)
{
    const QFileInfo file(program);
    const QDir bin = file.absoluteDir();
    return file.isExecutable() && bin.dirName() == QLatin1String("bin")
        && QFileInfo(bin.absoluteFilePath(QStringLiteral("../share/applications/vorlex.desktop"))).isFile();
}

void LoginItem::setLaunchAtLogin(bool enabled, bool leavePending)
{
    setLaunchAtLogin(enabled, leavePending, QCoreApplication::applicationFilePath());
}

void LoginItem::setLaunchAtLogin(bool enabled, bool leavePending, const QString& program)
{
    const Status current = status();
    if (enabled) {
        if (current == Status::enabled || (current == Status::requiresApproval && leavePending))
            return;
        // A build tree's program goes with the next clean or checkout; a login item naming it
        // would start whatever is there then, or nothing.
        if (!isInstalled(program)) {
            logInfo(QStringLiteral("Girişte başlatma kaydedilmedi: program kurulu değil, bir derleme klasöründen "
                                   "çalışıyor (%1).")
                        .arg(program));
            return;
        }
        registerEntry(program);
    } else {
        if (current != Status::enabled)
            return;
        unregisterEntry();
    }
}

} // namespace vorlex
