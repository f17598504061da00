// The support report against a local server standing in for the maker's report endpoint, the
// log tail it carries and the reply-address check.
#include "metrics/MetricsFixture.h"

#include "app/portability/SupportReport.h"
#include "foundation/AppLanguage.h"
#include "foundation/AppVersion.h"
#include "foundation/Graphemes.h"
#include "foundation/Localization.h"
#include "support/ProviderTestServer.h"
#include "support/RefusingPort.h"
#include "support/RunTask.h"

using namespace vorlex;
using namespace std::chrono_literals;
using test::ScriptedResponse;
using Failure = SupportReportFailure;

namespace {

// The process's peak resident memory; reset first lowers the peak to what is resident now.
qint64 peakResidentBytes(bool reset)
{
    if (reset) {
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

class SupportReportTest : public test::MetricsTest {
protected:
    SupportReportTest()
    {
        make();
        settings.set(QStringLiteral("supportHost"), JSONValue(server.url(QString()).toString()));
        settings.set(QStringLiteral("metricsInstallID"), JSONValue("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    }

    QCoro::Task<SupportReportResult> send(QString message = QStringLiteral("The island stays closed."),
                                          QString email = QStringLiteral("ada@example.org"))
    {
        return sendSupportReport(supportReportBody(message, email, settings, *metrics), settings);
    }

    // The log lines written since the last call, without their times.
    QStringList newLogLines()
    {
        const QStringList lines = logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList fresh;
        for (qsizetype i = m_seenLines; i < lines.size(); ++i)
            fresh.append(lines[i].mid(lines[i].indexOf(QLatin1Char(']')) + 2));
        m_seenLines = lines.size();
        return fresh;
    }

    test::ProviderTestServer server;

private:
    qsizetype m_seenLines = 0;
};

} // namespace

TEST_F(SupportReportTest, PostsTheReportWithItsBody)
{
    settings.set(QStringLiteral("appLanguage"), JSONValue("de"));
    server.enqueue(ScriptedResponse::json(200, "{}"));
    const QString message = QStringLiteral(" \n\n") + QString(5000, QLatin1Char('m')) + QStringLiteral("\n\t\n");
    const SupportReportResult result = test::runTask(send(message, QStringLiteral("ada@example.org \t")));
    EXPECT_EQ(result, SupportReportResult());

    ASSERT_EQ(server.requests().size(), 1u);
    const test::ReceivedRequest& request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/report");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-vorlex"), "1");
    const JSONValue body = JSONValue::parse(request.body);
    ASSERT_TRUE(body.isObject());
    std::vector<std::string> keys;
    for (const auto& [key, value] : *body.objectValue())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"message", "app", "build", "os", "chip", "lang", "email", "iid", "log"}));
    EXPECT_EQ(text(body, "message"), QString(4000, QLatin1Char('m')));
    EXPECT_EQ(text(body, "app"), AppVersion::shortVersion());
    EXPECT_EQ(body.member("build")->intValue(), AppVersion::buildNumber().toLongLong());
    EXPECT_EQ(text(body, "os"), Metrics::systemOSVersion());
    EXPECT_EQ(text(body, "chip"), Metrics::systemChipName());
    EXPECT_EQ(text(body, "lang"), QStringLiteral("de"));
    EXPECT_EQ(text(body, "email"), QStringLiteral("ada@example.org"));
    EXPECT_EQ(text(body, "iid"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_TRUE(text(body, "log").contains(QStringLiteral("===== test")));

    // With usage statistics off there is no install id; a stored language that is none of
    // ours gives the system's.
    settings.set(QStringLiteral("analyticsEnabled"), JSONValue(false));
    settings.set(QStringLiteral("appLanguage"), JSONValue("xx"));
    server.enqueue(ScriptedResponse::json(200, "{}"));
    EXPECT_FALSE(test::runTask(send()).failed);
    const JSONValue second = JSONValue::parse(server.requests().at(1).body);
    EXPECT_EQ(second.member("iid"), nullptr);
    EXPECT_EQ(text(second, "lang"), AppLanguage::systemDefault().rawValue());
}

TEST_F(SupportReportTest, SendsWhatTheSheetShowedWithCredentialsMasked)
{
    logError(QStringLiteral("MCP sunucusu (notes) stderr: Authorization: Bearer eyJhbGciOiJub25lIn0.eyJzdWIiOiJhZGEifQ."));
    logInfo(QStringLiteral("Sağlayıcı reddetti: anahtar sk-ant-api03-Zx81bQ_9fKd0-LmN3 ve https://ada:hunter2@proxy.local/"));
    const QByteArray body = supportReportBody(QStringLiteral("It fails with key sk-proj-0123456789abcdefXYZ"),
                                              QStringLiteral("ada@example.org"), settings, *metrics);
    const QString shown = supportReportText(body);
    for (const char* secret : {"eyJhbGciOiJub25lIn0", "Zx81bQ_9fKd0", "hunter2", "0123456789abcdefXYZ"})
        EXPECT_FALSE(shown.contains(QString::fromLatin1(secret))) << secret;
    EXPECT_TRUE(shown.contains(QStringLiteral("\nlog:\n"))) << "the log on lines of its own";
    EXPECT_TRUE(shown.contains(QStringLiteral("stderr: Authorization: Bearer ***")));
    EXPECT_TRUE(shown.contains(QStringLiteral("anahtar sk-ant-*** ve https://ada:***@proxy.local/")));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("message: It fails with key sk-proj-***\napp: ")));
    EXPECT_TRUE(shown.contains(QStringLiteral("\nemail: ada@example.org\n")));

    server.enqueue(ScriptedResponse::json(200, "{}"));
    EXPECT_FALSE(test::runTask(sendSupportReport(body, settings)).failed);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().body, body) << "the very bytes the sheet showed";
}

TEST_F(SupportReportTest, MapsEveryOutcome)
{
    const QString failed = QStringLiteral("Destek bildirimi gönderilemedi: ");
    const QString rejected = QStringLiteral("Destek bildirimi reddedildi: HTTP ");
    const Localization& texts = Localization::shared();
    struct Case {
        const char* name;
        std::optional<ScriptedResponse> answer; // none: the time-out
        QString host;
        SupportReportResult result;
        QStringList log;
    };
    const QString here = server.url(QString()).toString();
    const test::RefusingPort closed;
    const QString nowhere = QStringLiteral("http://127.0.0.1:") + QString::number(closed.port());
    const std::vector<Case> cases{
        {"accepted", ScriptedResponse::text(204, ""), here, {}, {QStringLiteral("Destek bildirimi gönderildi.")}},
        {"too many", ScriptedResponse::text(429, "slow down"), here, {true, Failure::rateLimited}, {}},
        {"unavailable", ScriptedResponse::text(503, ""), here, {true, Failure::unavailable}, {}},
        {"server error", ScriptedResponse::text(500, "oops"), here, {true, Failure::rejected}, {rejected + "500"}},
        {"not HTTP", ScriptedResponse::rawBytes("SSH-2.0-OpenSSH\r\n\r\n"), here, {true, Failure::rejected},
         {rejected + "0"}},
        {"refused", std::nullopt, nowhere, {true, Failure::rejected},
         {failed + texts.string(QStringLiteral("error.network.cannotConnect"))}},
        {"timed out", std::nullopt, here, {true, Failure::rejected},
         {failed + texts.string(QStringLiteral("error.network.timedOut"))}},
        {"no host", std::nullopt, QString(), {true, Failure::rejected},
         {failed + texts.string(QStringLiteral("error.support.noHost"))}},
    };
    newLogLines();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.set(QStringLiteral("supportHost"), JSONValue(c.host));
        const size_t before = server.requests().size();
        if (c.answer)
            server.enqueue(*c.answer);
        else if (c.host == here)
            server.enqueue(ScriptedResponse::noAnswer());
        QCoro::Task<SupportReportResult> sending = send();
        if (!c.answer && c.host == here) {
            ASSERT_TRUE(test::processEventsUntil([&] { return server.requests().size() > before; }));
            clock.advance(20s);
        }
        EXPECT_EQ(test::runTask(std::move(sending)), c.result);
        EXPECT_EQ(newLogLines(), c.log);
        EXPECT_EQ(server.requests().size(), before + (c.host == here ? 1 : 0));
    }
}

TEST(SupportReportLogTail, KeepsTheNewestLinesAndBytes)
{
    const QString path = test::TemporaryHome::path() + QStringLiteral("/tail.log");
    QStringList manyLines;
    for (int i = 0; i < 3000; ++i)
        manyLines.append(QStringLiteral("line %1").arg(i));
    const QString wideLine = QString(199, QLatin1Char('w'));
    QStringList wideLines(1500, wideLine);
    wideLines.last() = QStringLiteral("the last line");
    // Each family emoji is one character of 18 bytes: the cut must not split one.
    const QString family = QStringLiteral("👨‍👩‍👧");
    QString families;
    for (int i = 0; i < 8000; ++i)
        families += family;

    struct Case {
        const char* name;
        std::optional<QByteArray> file; // none: no file at all
        std::function<void(const std::optional<QString>&)> check;
    };
    const auto nothing = [](const std::optional<QString>& tail) { EXPECT_EQ(tail, std::nullopt); };
    const std::vector<Case> cases{
        {"missing", std::nullopt, nothing},
        {"not UTF-8", QByteArray("fine\n\xC3\x28 broken\n"), nothing},
        {"empty", QByteArray(), nothing},
        {"short", QByteArray("a\n\nb\n"),
         [](const std::optional<QString>& tail) { EXPECT_EQ(tail, QStringLiteral("a\n\nb\n")); }},
        {"3000 lines", manyLines.join(QLatin1Char('\n')).toUtf8(),
         [&](const std::optional<QString>& tail) {
             EXPECT_EQ(tail, manyLines.mid(1500).join(QLatin1Char('\n')));
         }},
        {"300,000 bytes", wideLines.join(QLatin1Char('\n')).toUtf8(),
         [&](const std::optional<QString>& tail) {
             ASSERT_TRUE(tail);
             EXPECT_LE(tail->toUtf8().size(), 128000);
             EXPECT_GT(tail->toUtf8().size(), 120000);
             EXPECT_TRUE(tail->endsWith(QStringLiteral("w\nthe last line")));
         }},
        {"multi-byte", families.toUtf8(),
         [&](const std::optional<QString>& tail) {
             ASSERT_TRUE(tail);
             EXPECT_LE(tail->toUtf8().size(), 128000);
             EXPECT_TRUE(families.endsWith(*tail));
             EXPECT_EQ(Graphemes::count(*tail) * family.size(), tail->size()) << "whole emoji only";
         }},
        {"one character past the limit", (QStringLiteral("e") + QString(70000, QChar(0x0301))).toUtf8(), nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.file) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        c.check(readLogTail(path));
    }
}

TEST(SupportReportLogTail, ReadsOnlyTheEndOfAHugeLog)
{
    // Three gigabytes, most of it a hole, then the newest lines: no reading of it whole would
    // even fit into one buffer.
    const QString path = test::TemporaryHome::path() + QStringLiteral("/huge.log");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(qint64(3) << 30));
    ASSERT_TRUE(file.seek(file.size()));
    QByteArray lines;
    for (int i = 0; i < 3000; ++i)
        lines += "12:00:00.000 [INFO] line " + QByteArray::number(i) + " token=abc" + QByteArray::number(i) + "\n";
    file.write(lines);
    file.close();

    const qint64 before = peakResidentBytes(true);
    const std::optional<QString> tail = readLogTail(path);
    const qint64 grown = peakResidentBytes(false) - before;
    RecordProperty("peakGrowthBytes", std::to_string(grown));
    ASSERT_TRUE(tail);
    // The last 1500 pieces between line feeds, the empty one after the last line among them.
    EXPECT_TRUE(tail->startsWith(QStringLiteral("12:00:00.000 [INFO] line 1501 token=***\n")));
    EXPECT_TRUE(tail->endsWith(QStringLiteral("line 2999 token=***\n")));
    EXPECT_EQ(tail->count(QLatin1Char('\n')), 1499);
    EXPECT_LT(grown, qint64(16) << 20) << "peak memory grew by " << grown << " bytes";
}

TEST(SupportReportEmail, AcceptsOnlyAReplyAddress)
{
    const QString local = QString(150, QLatin1Char('a'));
    const struct {
        QString text;
        bool valid;
    } cases[] = {
        {"ada@example.org", true},
        {"ada@example.org \t", true},
        {"\tada.l@mail.example.co.uk", true},
        {local + "@ex.org.tr", true}, // 160 characters
        {local + "@exa.org.tr", false}, // 161
        {"ada@example", false},
        {"ada@.example.org", false},
        {"ada@example.", false},
        {"ada@b@example.org", false},
        {"ada lovelace@example.org", false},
        {"ada@example.org\n", false},
        {"@example.org", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidReportEmail(c.text), c.valid) << c.text.toStdString();
}
