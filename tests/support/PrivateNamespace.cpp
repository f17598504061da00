#include "support/PrivateNamespace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

namespace vorlex::test {

bool inPrivateNamespace(const QStringList& unshareOptions)
{
    static const char* const kInside = "VORLEX_TEST_PRIVATE_NAMESPACE";
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
    // The variable names the test, so a test started inside the child does not recurse.
    if (qEnvironmentVariable(kInside) == name)
        return true;

    if (QProcess::execute(QStringLiteral("unshare"), unshareOptions + QStringList{QStringLiteral("true")}) != 0) {
        // GTEST_SKIP returns from the function it is in, so it goes in one of its own.
        [&] { GTEST_SKIP() << "no private namespace for unshare " << unshareOptions.join(u' ').toStdString(); }();
        return false;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInside), name);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                unshareOptions
                    + QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + name});
    const bool finished = child.waitForFinished(120000);
    const std::string output = child.readAll().toStdString();
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << output;
    return false;
}

} // namespace vorlex::test
