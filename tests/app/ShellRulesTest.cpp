// The shell's pure rules: the command line, the maker hosts, the version gate's levels and
// documents, and the update feed.
#include "app/CommandLine.h"
#include "app/Updater.h"
#include "app/VersionGate.h"
#include "metrics/MakerHost.h"
#include "foundation/AppVersion.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QtCore/QFile>

using namespace vorlex;
using Level = VersionGate::Level;
using Policy = VersionGate::Policy;

namespace {

// The whole log so far, not only what the calling test added. A file that cannot be opened reads
// as empty text.
QString logText()
{
    // Lines still waiting to be written would be missing from the file without this.
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The program's own name is dropped and the rest is forwarded. The model flag stays among the
// forwarded arguments and its first use wins; the relaunch flag is taken out, together with its
// number if that is valid. A bad value such as "-3" stays behind as an ordinary argument.
TEST(CommandLine, ChoosesTheModeAndKeepsTheArgumentsToForward)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> model;
        std::optional<pid_t> relaunchAfter;
        // Tells a missing flag from one without a usable process number, as relaunchAfter is empty
        // in both cases.
        bool badRelaunchAfter;
        QStringList forwarded;
    };
    const QString self = QStringLiteral("/usr/bin/vorlex");
    const std::vector<Case> cases = {
        {{self}, std::nullopt, std::nullopt, false, {}},
        {{self, "--test-local-model", "owner/a"}, "owner/a", std::nullopt, false, {"--test-local-model", "owner/a"}},
        {{self, "--test-local-model", "owner/a", "--test-local-model", "owner/b"}, "owner/a", std::nullopt, false,
         {"--test-local-model", "owner/a", "--test-local-model", "owner/b"}},
        // As the last argument the flag starts the application.
        {{self, "-v", "--test-local-model"}, std::nullopt, std::nullopt, false, {"-v", "--test-local-model"}},
        // Case-sensitive.
        {{self, "--Test-Local-Model", "x"}, std::nullopt, std::nullopt, false, {"--Test-Local-Model", "x"}},
        {{self, "--relaunch-after", "4242", "vorlex://oauth/callback?state=1"}, std::nullopt, 4242, false,
         {"vorlex://oauth/callback?state=1"}},
        {{self, "--relaunch-after"}, std::nullopt, std::nullopt, true, {}},
        {{self, "--relaunch-after", "-3"}, std::nullopt, std::nullopt, true, {"-3"}},
        {{self, "--relaunch-after", "abc"}, std::nullopt, std::nullopt, true, {"abc"}},
    };
    for (const Case& c : cases) {
        const CommandLine line = CommandLine::parse(c.arguments);
        // Names the failing command line in each message below, since the cases have no names.
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(line.selfTestModel, c.model);
        EXPECT_EQ(line.relaunchAfter, c.relaunchAfter);
        EXPECT_EQ(line.badRelaunchAfter, c.badRelaunchAfter);
        EXPECT_EQ(line.arguments, c.forwarded);
    }
}

TEST(MakerHost, AcceptsHttpsAndLoopbackHttpOnly)
{
    // A store on a file of its own in the temporary home, so the hosts tried here do not reach the
    // shared settings.
    SettingsStore settings(test::TemporaryHome::path() + QStringLiteral("/settings.json"));
    struct Case {
        QString host;
        // Empty where the host must be refused.
        std::optional<QString> url;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://stats.example.org", "https://stats.example.org/api/e"},
        {"https://stats.example.org/", "https://stats.example.org/api/e"},
        {"https://example.org/vorlex//", "https://example.org/vorlex/api/e"},
        {"https://example.org:8443", "https://example.org:8443/api/e"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/e"},
        {"http://localhost", "http://localhost/api/e"},
        {"http://[::1]:9", "http://[::1]:9/api/e"},
        {"http://example.org", std::nullopt},
        {"http://10.0.0.1", std::nullopt},
        {"ftp://example.org", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"not a url", std::nullopt},
        {"https://example.org/?a=1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        settings.set(QStringLiteral("metricsHost"), JSONValue(c.host));
        const std::optional<QUrl> url = MakerHost::url(settings, QStringLiteral("metricsHost"), QStringLiteral("/api/e"));
        // Compared as text, so the port, the brackets of an IPv6 address and the joined path are
        // all checked exactly.
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.url);
    }
    // Needs the check after it: an empty log would pass this one too.
    EXPECT_FALSE(logText().contains(QStringLiteral("10.0.0.1"))) << "the setting's value stays out of the log";
    // The message names the setting's key, which is enough to find the wrong entry.
    EXPECT_TRUE(logText().contains(QStringLiteral(
        "Sunucu ayarı kullanılamıyor (metricsHost): yalnızca https ya da yerel bir http adresi olabilir.")));
}

TEST(VersionGate, BuildNumbersAndLevels)
{
    // The whole text must be one integer with an optional sign. Anything else, including a leading
    // space or a number too large for 64 bits, gives 0, the same as a real "0".
    const std::vector<std::pair<QString, int64_t>> numbers = {
        {"100", 100}, {"+7", 7}, {"-2", -2}, {"0", 0}, {"", 0}, {"1.2.3", 0}, {"12a", 0}, {" 5", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& [text, number] : numbers)
        EXPECT_EQ(VersionGate::buildNumber(text), number) << text.toStdString();
    // Qt's toLongLong also gives 0 for text it cannot read, so the two sides agree even for a
    // build without a number.
    EXPECT_EQ(VersionGate::currentBuild(), AppVersion::buildNumber().toLongLong());

    struct Case {
        int64_t build;
        Policy policy;
        Level level;
    };
    // Policies are written as minimum, then notice bound. Both bounds are exclusive: build 100 is
    // blocked by a minimum of 101 but not by 100. The minimum goes first, so 100 against 200/150,
    // below both, is blocked and not merely notified. A bound of 0 stops no build from 0 up, while
    // build 0, which unreadable text also yields, is blocked from a minimum of 1.
    const std::vector<Case> levels = {
        {100, {0, 0}, Level::ok},
        {100, {101, 0}, Level::blocked},
        {100, {100, 0}, Level::ok},
        {100, {0, 101}, Level::notice},
        {100, {0, 100}, Level::ok},
        // A minimum above the notice bound: below the minimum blocked, between the two ok.
        {100, {200, 150}, Level::blocked},
        {170, {200, 150}, Level::blocked},
        {210, {200, 150}, Level::ok},
        {120, {110, 150}, Level::notice},
        {0, {1, 0}, Level::blocked},
    };
    for (const Case& c : levels)
        EXPECT_EQ(VersionGate::levelFor(c.build, c.policy), c.level)
            << c.build << " against " << c.policy.minimumBuild << "/" << c.policy.noticeBuild;
}

// Both numbers must be there, as JSON numbers with a whole value: 90.0 and 1e2 pass, 90.5 and "90"
// do not. Order and extra fields do not matter. A document that fails gives no policy at all,
// never half of one.
TEST(VersionGate, PolicyDocuments)
{
    const std::vector<std::pair<QByteArray, std::optional<Policy>>> documents = {
        {R"({"minimumBuild": 90, "noticeBuild": 120})", Policy{90, 120}},
        {R"({"noticeBuild": 120, "minimumBuild": 90, "message": "x"})", Policy{90, 120}},
        {R"({"minimumBuild": 90.0, "noticeBuild": 1e2})", Policy{90, 100}},
        {R"({"minimumBuild": 90})", std::nullopt},
        {R"({"noticeBuild": 90})", std::nullopt},
        {R"({"minimumBuild": 90.5, "noticeBuild": 1})", std::nullopt},
        {R"({"minimumBuild": "90", "noticeBuild": 1})", std::nullopt},
        {R"([90, 120])", std::nullopt},
        {"{", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [json, policy] : documents)
        EXPECT_EQ(Policy::decode(json), policy) << json.toStdString();
    // Negative bounds survive the way out and back, so decoding sets no lower limit.
    EXPECT_EQ(Policy::decode(Policy{-5, 7}.encode()), (Policy{-5, 7}));
}

// Build, version and url are all required, and one bad field rejects the whole feed. Spaces around
// the version are trimmed, so " 0.0.5 " becomes "0.0.5"; an empty version is refused, and unknown
// fields such as notes are ignored.
TEST(Updater, FeedDocuments)
{
    using Release = Updater::Release;
    // The address follows the same rule as the maker hosts: https, or http on the loopback. The
    // javascript case needs the longer raw string delimiter because its text contains a
    // parenthesis followed by a quote, which would end a plain one early.
    const std::vector<std::pair<QByteArray, std::optional<Release>>> feeds = {
        {R"({"build": 201, "version": "0.2.1", "url": "https://example.org/vorlex"})",
         Release{201, "0.2.1", QUrl("https://example.org/vorlex")}},
        {R"({"build": 5, "version": " 0.0.5 ", "url": "http://127.0.0.1:9/get", "notes": "x"})",
         Release{5, "0.0.5", QUrl("http://127.0.0.1:9/get")}},
        {R"({"build": 201, "version": "0.2.1"})", std::nullopt},
        {R"({"build": 201, "url": "https://example.org"})", std::nullopt},
        {R"({"version": "0.2.1", "url": "https://example.org"})", std::nullopt},
        {R"({"build": "201", "version": "0.2.1", "url": "https://example.org"})", std::nullopt},
        {R"({"build": 201.5, "version": "0.2.1", "url": "https://example.org"})", std::nullopt},
        {R"({"build": 201, "version": "", "url": "https://example.org"})", std::nullopt},
        // The page opens in the browser: no other kind of address.
        {R"({"build": 201, "version": "0.2.1", "url": "http://example.org/vorlex"})", std::nullopt},
        {R"({"build": 201, "version": "0.2.1", "url": "file:///tmp/vorlex.run"})", std::nullopt},
        {R"json({"build": 201, "version": "0.2.1", "url": "javascript:alert(1)"})json", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [json, release] : feeds)
        EXPECT_EQ(Updater::decodeFeed(json), release) << json.toStdString();
}
