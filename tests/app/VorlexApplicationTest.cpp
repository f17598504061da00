// The real vorlex program as the application, under the X server: its start-up and its clean
// end on SIGTERM, the libraries it leaves for first use, later launches, the wait of a relaunch,
// and the installation.
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTime>

using namespace std::chrono_literals;
using vorlex::test::processEventsUntil;

namespace {

// Starts the built vorlex program as a separate process and judges it from outside, by its log
// file, exit code, error output and mapped libraries. ApplicationTest gives the program a private
// home and an environment pointing into it; start() launches a process there, and logged() and
// finished() keep the event loop turning until a line appears or the process ends. The plain tests
// build their own environment to try displays that cannot be used, and the last one installs the
// build into a temporary prefix. A file that cannot be read counts as empty, so a log not yet
// written is simply one without the awaited line.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ApplicationTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test body. TearDown still runs and finds no processes.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server: run under xvfb-run";
        // A home of the program's own, so its log file is its own.
        m_home = vorlex::test::TemporaryHome::path() + QStringLiteral("/app");
        const QString runtime = m_home + QStringLiteral("/run");
        QDir().mkpath(runtime);
        // The XDG rules want the runtime directory to be accessible to its owner alone, and
        // mkpath() sets no such mode.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment();
        // The real X server, not the tests' offscreen platform.
        m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // HOME alone would not be enough: XDG variables inherited from the session take precedence
        // over paths derived from it, and the program would then use the real user's files.
        m_environment.insert(QStringLiteral("HOME"), m_home);
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
        m_environment.insert(QStringLiteral("XDG_STATE_HOME"), m_home + QStringLiteral("/.local/state"));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    }

    void TearDown() override
    {
        // A failed assertion leaves a test early, with its programs still running. They are killed
        // and waited for, so none lives on into the next test.
        for (const auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    // Returns without waiting for the program. The vector holds pointers, so the references handed
    // out stay valid when a later start() makes it grow.
    QProcess& start(const QStringList& arguments)
    {
        auto& process = *m_processes.emplace_back(std::make_unique<QProcess>());
        process.setProcessEnvironment(m_environment);
        // The program's error output goes straight to the test's own, where it helps to explain a
        // failure.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VORLEX_EXECUTABLE), arguments);
        return process;
    }

    // QProcess learns of the end through the event loop, so this processes events instead of
    // sleeping. False means the program was still running after 60 seconds.
    static bool finished(QProcess& process)
    {
        return processEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 60s);
    }

    QString log() const { return QString::fromUtf8(readFile(m_home + QStringLiteral("/.local/state/Vorlex/Vorlex.log"))); }

    // Reads the whole log again at each try, so a line written before the call counts too. To
    // prove that something happened once, the tests count lines instead.
    bool logged(const QString& text) const
    {
        return processEventsUntil([&] { return log().contains(text); }, 60s);
    }

    QString metricsFile() const { return m_home + QStringLiteral("/.local/share/Vorlex/metrics.json"); }

private:
    QString m_home;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace

TEST_F(ApplicationTest, StartsHearsLaterLaunchesAndShutsDownOnSigterm)
{
    // The flag with nothing after it starts the application.
    QProcess& first = start({QStringLiteral("--test-local-model")});
    ASSERT_TRUE(logged(QStringLiteral("Vorlex başlatıldı."))) << log().toStdString();
    // Removed while the program runs, so that finding the file at the end proves the shut-down
    // wrote it.
    QFile::remove(metricsFile());

    // The second process passes its one argument to the running application and ends with 0.
    // Without arguments, as in the next launch, it asks the first to come to the front.
    QProcess& url = start({QStringLiteral("vorlex://oauth/callback?state=7")});
    ASSERT_TRUE(finished(url));
    EXPECT_EQ(url.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(url.exitCode(), 0);
    EXPECT_TRUE(logged(QStringLiteral("Başka bir açılıştan 1 argüman geldi.")));
    QProcess& reopen = start({});
    ASSERT_TRUE(finished(reopen));
    EXPECT_EQ(reopen.exitCode(), 0);
    EXPECT_TRUE(logged(QStringLiteral("Başka bir açılış öne gelmek istedi.")));
    EXPECT_EQ(log().count(QStringLiteral("Vorlex başlatıldı.")), 1) << "no second application";

    // On Unix terminate() sends SIGTERM, which the program catches: the exit is a normal one with
    // code 0, not a death by signal.
    first.terminate();
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // The signal starts the shut-down, whose last steps close what is still open.
    const QString tail = log().section(QStringLiteral("[INFO] Sonlandırma sinyali alındı (SIGTERM).\n"), 1);
    EXPECT_TRUE(tail.endsWith(QStringLiteral("[INFO] Toplantı kaydı çıkışta sonlandırıldı — ses dosyaları kapatıldı.\n")))
        << log().toStdString();
    EXPECT_TRUE(QFile::exists(metricsFile())) << "the shut-down saved the usage counts";
}

// Libraries of features a start does not use are opened at their first use: linked into the
// program (or into a library it links) they would load, relocate and start threads at every start.
TEST_F(ApplicationTest, LeavesTheLibrariesOfUnusedFeaturesUnopened)
{
    QProcess& program = start({});
    ASSERT_TRUE(logged(QStringLiteral("Vorlex başlatıldı."))) << log().toStdString();
    // Linux lists the files mapped into a process here, shared libraries included. It has to be
    // read while the program is alive.
    const QString maps = QString::fromUtf8(readFile(QStringLiteral("/proc/%1/maps").arg(program.processId())));
    // An empty text contains no library name, so without this check an unreadable file would pass
    // the whole loop.
    ASSERT_FALSE(maps.isEmpty());
    // "libpoppler" stands without ".so" so that it also matches libraries whose names merely begin
    // with it.
    for (const char* library : {"libavformat.so", "libavcodec.so", "libavutil.so", "libpocketsphinx.so", "libsphinxbase.so",
                                "libtesseract.so", "libopenblas.so", "libpoppler", "libcanberra.so"})
        EXPECT_FALSE(maps.contains(QLatin1String(library))) << library << " was opened at start";
    program.terminate();
    ASSERT_TRUE(finished(program));
}

TEST_F(ApplicationTest, ARelaunchWaitsForTheProcessBeforeIt)
{
    // Any process will do as the one before: the relaunch is given nothing but its pid.
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const qint64 pid = sleeper.processId();
    QProcess& relaunch = start({QStringLiteral("--relaunch-after"), QString::number(pid)});
    ASSERT_TRUE(logged(QStringLiteral("Önceki sürecin bitmesi bekleniyor (pid %1).").arg(pid)));
    // Taken before the kill, so the sleeper cannot have ended earlier. A start-up logged before
    // this moment would mean the relaunch did not wait.
    const QTime ended = QTime::currentTime();
    sleeper.kill();
    // Also reaps the child. A killed process keeps its pid as a zombie until its parent has waited
    // for it, and could still look alive to the relaunch.
    ASSERT_TRUE(sleeper.waitForFinished());

    ASSERT_TRUE(logged(QStringLiteral("Vorlex başlatıldı.")));
    // Multiline mode lets ^ and $ match at each line of the log; the group captures the time the
    // start-up line was written.
    static const QRegularExpression started(QStringLiteral(R"(^(\d\d:\d\d:\d\d\.\d\d\d) \[INFO\] Vorlex başlatıldı\.$)"),
                                            QRegularExpression::MultilineOption);
    const QTime startedAt = QTime::fromString(started.match(log()).captured(1), QStringLiteral("HH:mm:ss.zzz"));
    // Both times are cut to milliseconds; one is allowed as tolerance.
    EXPECT_GE(startedAt, ended.addMSecs(-1)) << "the start-up began only after the old process had ended";
    relaunch.terminate();
    ASSERT_TRUE(finished(relaunch));
    EXPECT_EQ(relaunch.exitCode(), 0);
}

TEST(Application, ADisplayWithNoServerEndsWithAMessage)
{
    // A display number that no server listens on.
    int number = 4000 + int(QCoreApplication::applicationPid() % 1000);
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    const QString display = QStringLiteral(":%1").arg(number);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With the offscreen platform left in place, Qt would never try the display.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("HOME"), vorlex::test::TemporaryHome::path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VORLEX_EXECUTABLE), {});
    ASSERT_TRUE(processEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 60s));
    // Qt aborts when its platform plugin cannot connect, and that would show here as a crash exit.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_EQ(process.exitCode(), 1);
    // Compared as a whole: the message must be the one thing written, with no plugin warnings
    // around it.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              QStringLiteral("Vorlex: no X display could be opened (DISPLAY is \"%1\"); start Vorlex in a desktop "
                             "session.\n")
                  .arg(display));
}

TEST(Application, ADisplayThatTurnsUsAwayEndsWithAMessage)
{
    // A server of its own that wants a cookie this process is not given.
    int number = 5000 + int(QCoreApplication::applicationPid() % 1000);
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    const QString display = QStringLiteral(":%1").arg(number);
    const QString cookies = vorlex::test::TemporaryHome::path() + QStringLiteral("/cookies");
    QProcess xauth;
    // Writes the cookie file the server will demand; for xauth the "." is short for the
    // MIT-MAGIC-COOKIE-1 protocol.
    xauth.start(QStringLiteral("xauth"), {QStringLiteral("-f"), cookies, QStringLiteral("add"), display, QStringLiteral("."),
                                          QStringLiteral("0123456789abcdef0123456789abcdef")});
    ASSERT_TRUE(xauth.waitForFinished());
    QProcess server;
    server.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-auth"), cookies, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // Started first: a quick server's socket can appear before QProcess has seen it start.
    ASSERT_TRUE(server.waitForStarted());
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
    // Stops waiting as well when the server dies, for example because Xvfb could not take the
    // display; the next check tells the two cases apart.
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(socket) || server.state() == QProcess::NotRunning; }, 60s));
    ASSERT_EQ(server.state(), QProcess::Running);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    // An empty authority file: the program offers no cookie and is turned away. Without this line
    // it could inherit a file from the session.
    environment.insert(QStringLiteral("XAUTHORITY"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("HOME"), vorlex::test::TemporaryHome::path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VORLEX_EXECUTABLE), {});
    ASSERT_TRUE(processEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 60s));
    // The program has ended by now, so the server can go before the results are checked.
    server.terminate();
    server.waitForFinished();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_EQ(process.exitCode(), 1);
    // Only the ending is compared, since the X libraries may report the refusal on the same stream
    // first.
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                    .endsWith(QStringLiteral("Vorlex: no X display could be opened (DISPLAY is \"%1\"); start Vorlex in a "
                                             "desktop session.\n")
                                  .arg(display)));
}

TEST(Install, PutsTheProgramItsEntryAndItsIconInPlace)
{
    const QString prefix = vorlex::test::TemporaryHome::path() + QStringLiteral("/prefix");
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedChannels);
    // Installs from the existing build tree; --prefix replaces the configured destination, so
    // nothing outside the temporary home is meant to change.
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(VORLEX_BINARY_DIR),
                                           QStringLiteral("--prefix"), prefix});
    ASSERT_TRUE(processEventsUntil([&] { return install.state() == QProcess::NotRunning; }, 120s));
    ASSERT_EQ(install.exitCode(), 0);

    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/bin/vorlex")).isExecutable());
    const QByteArray entry = readFile(prefix + QStringLiteral("/share/applications/vorlex.desktop"));
    // The line breaks on both sides make this match a whole line. %u is where the desktop puts the
    // one address it opens, which makes it the program's argument.
    EXPECT_TRUE(entry.contains("\nExec=vorlex %u\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/vorlex;\n"));
    EXPECT_TRUE(entry.contains("\nIcon=vorlex\n"));
    EXPECT_TRUE(readFile(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/vorlex.svg")).startsWith("<svg"));
    // This cache is generated by update-desktop-database, so finding the scheme in it shows that
    // the installation ran that step and did not merely copy the entry.
    EXPECT_TRUE(readFile(prefix + QStringLiteral("/share/applications/mimeinfo.cache"))
                    .contains("x-scheme-handler/vorlex=vorlex.desktop;"))
        << "the desktop database names the entry for vorlex:// addresses";
}
