#include "support/TestEnvironment.h"

#include "foundation/Log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace vorlex::test {
namespace {
QString g_home;
}

TemporaryHome::~TemporaryHome()
{
    for (const QString& home : std::as_const(m_homes))
        QDir(home).removeRecursively();
}

void TemporaryHome::OnTestStart(const testing::TestInfo&)
{
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vorlex-test-XXXXXX"));
    g_home = m_dir->path();
    m_homes.append(g_home);
    const QByteArray home = g_home.toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_STATE_HOME", home + "/.local/state");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    const QString runtime = g_home + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // The log keeps its location until the next session, so each test starts one in its own home.
    startLogSession(QStringLiteral("test"));
}

void TemporaryHome::OnTestEnd(const testing::TestInfo&)
{
    // No queued line may land in (and so recreate) the home after it is removed.
    flushLog();
    m_dir.reset();
    g_home.clear();
}

QString TemporaryHome::path() { return g_home; }

} // namespace vorlex::test
