/*
 * Recognises browser engines by an application's executable name and its mapped libraries, and
 * keeps one launch key per process id so that a launch is recorded once. The name is tried before
 * the maps, because that needs no reading of /proc.
 */
#include "platform/accessibility/AccessibilityEnabler.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <mutex>

namespace vorlex {
namespace {

// Whether a library whose file name starts with prefix is mapped into the process. The maps of a
// large browser run to a few megabytes; more than that is not read.
bool mapsLibrary(qint64 pid, QLatin1String prefix)
{
    if (pid <= 0)
        return false;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    qint64 read = 0;
    constexpr qint64 kLimit = 16 * 1024 * 1024;
    while (!maps.atEnd() && read < kLimit) {
        const QByteArray line = maps.readLine(4096);
        read += line.size();
        const qsizetype slash = line.lastIndexOf('/');
        // Only the part after the last slash is compared, so a directory called libcef does not
        // count.
        if (slash >= 0 && QLatin1String(line.constData() + slash + 1).startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

bool AccessibilityEnabler::needsManualAccessibility(const RunningApplication& app)
{
    // The engine's name must stand between non-letters: google-chrome-stable matches, chromedriver
    // does not, since a d follows chrome.
    static const QRegularExpression engine(QStringLiteral("(^|[^a-z])(chrome|chromium|electron)([^a-z]|$)"));
    const QString program = QFileInfo(app.executable).fileName().toLower();
    if (!program.isEmpty() && engine.match(program).hasMatch())
        return true;
    return mapsLibrary(app.pid, QLatin1String("libcef"));
}

bool AccessibilityEnabler::isGeckoApp(const RunningApplication& app)
{
    return mapsLibrary(app.pid, QLatin1String("libxul.so"));
}

QString AccessibilityEnabler::launchKey(const RunningApplication& app)
{
    const QString bundle = app.bundleID.isEmpty() ? QStringLiteral("?") : app.bundleID;
    const qint64 seconds = app.launchDate ? app.launchDate->toSecsSinceEpoch() : 0;
    return bundle + QLatin1Char('|') + QString::number(seconds);
}

void enableAccessibilityTree(const RunningApplication& app)
{
    static std::mutex lock;
    static QHash<qint64, QString> seen;
    const QString key = AccessibilityEnabler::launchKey(app);
    {
        std::lock_guard guard(lock);
        // An unseen process id gives an empty string, which equals no key because each key holds
        // the bar. A reused id with another launch key gets its entry replaced.
        if (seen.value(app.pid) == key)
            return;
        seen.insert(app.pid, key);
    }
}

} // namespace vorlex
