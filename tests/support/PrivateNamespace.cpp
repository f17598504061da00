#include "support/PrivateNamespace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

namespace vorlex::test {
namespace {

// Names the test a child runs, so a test started inside the child does not start another.
constexpr const char* kInside = "VORLEX_TEST_PRIVATE_NAMESPACE";
constexpr const char* kOtherUser = "VORLEX_TEST_OTHER_USER";

QString currentTest()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
}

// Starts this executable for the current test only, behind program and its arguments, with
// environment, and fails the test when the child fails.
void runChild(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments
                             + QStringList{QCoreApplication::applicationFilePath(),
                                           QStringLiteral("--gtest_filter=") + currentTest()});
    const bool finished = child.waitForFinished(120000);
    const std::string output = child.readAll().toStdString();
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << output;
}

} // namespace

bool inPrivateNamespace(const QStringList& unshareOptions)
{
    const QString name = currentTest();
    if (qEnvironmentVariable(kInside) == name)
        return true;

    if (QProcess::execute(QStringLiteral("unshare"), unshareOptions + QStringList{QStringLiteral("true")}) != 0) {
        // GTEST_SKIP returns from the function it is in, so it goes in one of its own.
        [&] { GTEST_SKIP() << "no private namespace for unshare " << unshareOptions.join(u' ').toStdString(); }();
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInside), name);
    runChild(QStringLiteral("unshare"), unshareOptions, environment);
    return false;
}

bool inOtherUserRun() { return qEnvironmentVariable(kOtherUser) == currentTest(); }

void runAsOtherUser(const char* variable, const QString& value)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kOtherUser), currentTest());
    environment.insert(QString::fromLatin1(variable), value);
    runChild(QStringLiteral("setpriv"),
             {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")},
             environment);
}

} // namespace vorlex::test
