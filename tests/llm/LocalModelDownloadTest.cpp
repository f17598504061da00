// Downloads of on-device models from a model hub on 127.0.0.1.
#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "llm/LocalModelManager.h"
#include "llm/ModelHub.h"

#include "support/ManualClock.h"
#include "support/ModelHubTestServer.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>

#include <algorithm>

using namespace vorlex;
using namespace std::chrono_literals;
using State = LocalModelManager::ModelState;

namespace {

// The slash becomes two hyphens on disk, so this id owns the folder models--owner--tiny that
// repoFolder() spells out.
const QString kID = QStringLiteral("owner/tiny");
// Names both the snapshot folder and the folder of parts, so the path helpers below only find
// files if the hub lists this same commit as its sha.
const QString kCommit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

QByteArray randomBytes(int n)
{
    // Leaving the buffer uninitialized is fine because the loop overwrites every byte.
    QByteArray bytes(n, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failure repeats. Varied content also
    // matters for the resume tests: bytes joined at a wrong offset would not compare equal, as
    // they could with one repeated byte.
    QRandomGenerator generator(7);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

QString logText()
{
    // Lines still waiting to be written would otherwise be missing from the file, and the checks
    // that look for them would fail.
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A missing file reads the same as an empty one, so comparing the result with non-empty content
// also checks that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a new hub that serves one small repository, with HF_ENDPOINT pointing at it.
// Tests go either through a LocalModelManager, which keeps states and errors, or through
// downloadError(), which calls the hub code directly.
class LocalModelDownloadTest : public testing::Test {
protected:
    LocalModelDownloadTest()
    {
        // A reference into the hub's own repository, so each assignment changes what is served.
        // Five of the six files are expected on disk; README.md is there to be skipped.
        auto& files = hub.repo(kID).files;
        files["config.json"] = R"({"model_type": "qwen3"})";
        files["model.safetensors"] = weights;
        files["tokenizer.json"] = "{}";
        files["chat_template.jinja"] = "{{ messages }}";
        files["nested/extra.json"] = "[]";
        files["README.md"] = "not fetched";
    }
    // The settings store is shared by all tests, and its endpoint wins over HF_ENDPOINT. One left
    // behind would send the next test to the wrong hub.
    ~LocalModelDownloadTest() override
    {
        // Written before the test's home goes away.
        SettingsStore::shared().remove(ModelHub::kEndpointSetting);
        SettingsStore::shared().flush();
    }

    static QString repoFolder() { return LocalModelManager::modelsRoot() + "/models--owner--tiny"; }
    static QString snapshot() { return repoFolder() + "/snapshots/" + kCommit; }
    // For config.json this gives incomplete/<commit>/config.json.part: parts are grouped by
    // commit, apart from the snapshot, until their file is whole.
    static QString part(const QString& file) { return repoFolder() + "/incomplete/" + kCommit + "/" + file + ".part"; }

    // Waits until the manager's download of the model ended.
    bool waitForEnd(LocalModelManager& manager)
    {
        // Failure and cancellation end the wait as well as success, so callers must check the
        // state afterwards.
        return test::processEventsUntil([&] { return manager.state(kID).kind() != State::Kind::downloading; });
    }

    // Turns the outcome into text: the message of the AppError, or "no error" when the download
    // completes. Exceptions of other types pass through and fail the test.
    QString downloadError(ModelHub::DownloadOptions options = {}, const QString& id = kID)
    {
        try {
            // The parsed id is dereferenced unchecked, so callers must pass the owner/name form.
            test::runTask(LocalModelManager::hub().snapshotDownload(*ModelHub::parse(id), options, {}, {}));
        } catch (const AppError& e) {
            return e.message();
        }
        return QStringLiteral("no error");
    }

    // Time moves only when a test calls advance(), which makes the 100 ms between progress reports
    // exact.
    test::ManualClock clock;
    // Must stay declared before endpoint: members are built in declaration order, and endpoint
    // asks the hub for its address.
    test::ModelHubTestServer hub;
    test::ScopedEnvironment endpoint{{"HF_ENDPOINT", hub.endpoint().toUtf8()}};
    // Large beside the other files, which add only 41 bytes, so the weights alone practically
    // decide the progress fraction.
    const QByteArray weights = randomBytes(300000);
};

} // namespace

TEST_F(LocalModelDownloadTest, DownloadsTheModelFilesWithProgressAndDeletesThem)
{
    // A part left by an older revision of the repository goes once a download is complete.
    QDir().mkpath(repoFolder() + "/incomplete/feed");
    // Opening for writing is enough to create the empty file; the temporary QFile closes it at the
    // end of the statement.
    QFile(repoFolder() + "/incomplete/feed/model.safetensors.part").open(QIODevice::WriteOnly);
    LocalModelManager manager;
    std::vector<State> states;
    // The state is read back at each signal, so the vector holds the sequence a listener would
    // see.
    QObject::connect(&manager, &LocalModelManager::statesChanged, [&] { states.push_back(manager.state(kID)); });
    manager.download(kID);
    // Repeats the call while the first download is running; the request count below shows that it
    // was ignored.
    manager.download(kID);
    ASSERT_TRUE(waitForEnd(manager));

    EXPECT_EQ(readFile(snapshot() + "/model.safetensors"), weights);
    EXPECT_EQ(readFile(snapshot() + "/nested/extra.json"), "[]");
    EXPECT_TRUE(QFile::exists(snapshot() + "/chat_template.jinja"));
    EXPECT_FALSE(QFile::exists(snapshot() + "/README.md"));
    // The whole folder must go, including the "feed" part that belongs to another commit.
    EXPECT_FALSE(QDir(repoFolder() + "/incomplete").exists());
    // One request each for the config, weights, tokenizer, chat template and nested file;
    // README.md is not even asked for.
    EXPECT_EQ(hub.fileRequests().size(), 5) << "the second download call started nothing";
    EXPECT_EQ(LocalModelManager::modelDirectory(kID), snapshot());

    // The shortest sequence is downloading(0), downloading(1), downloaded. Asserting it also keeps
    // the size() - 2 index below in range.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), State::downloading(0));
    EXPECT_EQ(states[states.size() - 2], State::downloading(1)) << "the last report is always 1";
    EXPECT_EQ(states.back(), State::downloaded(LocalModelManager::directorySize(repoFolder())));
    EXPECT_LE(states.size(), 4u) << "the clock did not move: no reports between the first and the last";
    EXPECT_TRUE(logText().contains("Model indirmesi başladı: owner/tiny"));
    EXPECT_TRUE(logText().contains("Model indirildi: owner/tiny"));

    manager.deleteModel(kID);
    EXPECT_EQ(manager.state(kID), State::notDownloaded());
    EXPECT_FALSE(QDir(repoFolder()).exists());
    EXPECT_TRUE(logText().contains("Model silindi: owner/tiny"));
    manager.deleteModel(kID);
    EXPECT_EQ(logText().count("Model silindi: owner/tiny"), 2) << "a missing folder still counts as deleted";
}

// A download cancelled mid-file keeps what arrived; progress shows at most every 100 ms; the
// next download asks only for the rest.
TEST_F(LocalModelDownloadTest, DownloadsFollowTheHubsRedirectsToAnotherHost)
{
    // As the hub sends its files on to a file host.
    test::ProviderTestServer front;
    // Answers every request with a redirect to the same path on the real hub: 307 for the listing
    // under /api/, 302 for files. The front serves no content itself, so anything that arrives was
    // fetched by following a redirect.
    front.setHandler([this](const test::ReceivedRequest& request) {
        return test::ScriptedResponse::text(request.path.startsWith("/api/") ? 307 : 302, "")
            .header("Location", hub.endpoint().toUtf8() + request.path);
    });
    // Replaces the fixture's HF_ENDPOINT for the rest of this test.
    const test::ScopedEnvironment redirected{{"HF_ENDPOINT", QByteArray("http://127.0.0.1:") + QByteArray::number(front.port())}};
    EXPECT_EQ(downloadError(), QStringLiteral("no error"));
    EXPECT_EQ(readFile(snapshot() + "/model.safetensors"), weights);
    // At least the listing and one file must have asked the front first; without this check the
    // test would also pass if the front were bypassed.
    EXPECT_GE(front.requests().size(), 2u);
}

TEST_F(LocalModelDownloadTest, CancelKeepsThePartAndTheNextDownloadResumesIt)
{
    // The test and the hub share the stream, which lets the test decide how much of the file
    // arrives and when.
    auto stream = std::make_shared<test::ResponseStream>();
    hub.streamFile("model.safetensors", stream);
    LocalModelManager manager;
    manager.download(kID);
    ASSERT_TRUE(test::processEventsUntil([&] { return stream->isAttached(); }));
    stream->write(weights.left(100000));
    // Waits on the part's size on disk rather than on progress, because no new report comes while
    // the clock stands still.
    ASSERT_TRUE(test::processEventsUntil([&] { return QFileInfo(part("model.safetensors")).size() == 100000; }));
    EXPECT_EQ(manager.state(kID), State::downloading(0)) << "the next report waits for its interval";
    clock.advance(100ms);
    ASSERT_TRUE(test::processEventsUntil([&] { return manager.state(kID).progress() > 0; }));
    // The files to fetch come to 300041 bytes, so 100000 bytes of weights put the fraction near
    // 0.333 whether or not the small files are done.
    EXPECT_GT(manager.state(kID).progress(), 0.3);
    EXPECT_LT(manager.state(kID).progress(), 1.0);

    manager.cancel(kID);
    // Read without processing events in between, so cancel() has to take effect before it returns.
    const State cancelled = manager.state(kID);
    EXPECT_EQ(cancelled.kind(), State::Kind::notDownloaded);
    // A lower bound, since small files that were already complete add their own bytes.
    EXPECT_GE(cancelled.bytes(), 100000) << "a partial download shows its bytes";
    EXPECT_FALSE(LocalModelManager::modelDirectory(kID));

    manager.download(kID);
    ASSERT_TRUE(waitForEnd(manager));
    EXPECT_EQ(manager.state(kID).kind(), State::Kind::downloaded);
    EXPECT_EQ(readFile(snapshot() + "/model.safetensors"), weights);
    // The hub notes the offset of a resumed request. Comparing the content alone would not tell a
    // resume from a full second download.
    EXPECT_TRUE(hub.fileRequests().contains("model.safetensors from 100000")) << hub.fileRequests().join(", ").toStdString();
    // A cancellation is not logged as a failed download.
    EXPECT_FALSE(logText().contains("Model indirilemedi"));
}

// A hub whose listing gives no sizes: the fraction waits for every file's size and never falls.
TEST_F(LocalModelDownloadTest, ProgressNeverFallsWhenTheListingHasNoSizes)
{
    JSONValue::Array siblings;
    for (const QString& path : hub.repo(kID).files.keys())
        siblings.push_back(JSONValue::object({{"rfilename", JSONValue(path)}}));
    // Replaces the listing the hub would build itself. It must still carry the sha, which names
    // the snapshot folder.
    hub.repo(kID).rawListing =
        JSONValue::object({{"sha", JSONValue(kCommit)}, {"siblings", JSONValue(std::move(siblings))}}).jsonBytes();
    // One file at a time in the listing's order: chat_template.jinja, then config.json, held
    // here while the weights' size is still unknown.
    auto held = std::make_shared<test::ResponseStream>();
    hub.streamFile("config.json", held);
    ModelHub::DownloadOptions options;
    options.maxConcurrentFiles = 1;
    std::vector<double> reports;
    bool finished = false;
    // The coroutine reads its captures through the lambda object, so the lambda needs a name that
    // outlives the run; calling a temporary lambda would leave them dangling.
    auto download = [&]() -> QCoro::Task<void> {
        co_await LocalModelManager::hub().snapshotDownload(*ModelHub::parse(kID), options,
                                                           [&](double fraction) { reports.push_back(fraction); }, {});
        finished = true;
    };
    // The task runs without being awaited, so the test can hold and release config.json meanwhile.
    QCoro::Task<void> running = download();

    ASSERT_TRUE(test::processEventsUntil([&] { return held->isAttached(); }));
    // Lets a full interval pass, so that a wrong fraction would not be hidden by the limit on
    // reports.
    clock.advance(100ms);
    QCoreApplication::processEvents();
    // Whether the held report has come yet depends on the download thread; what has come must
    // say nothing of the whole.
    for (const double fraction : reports)
        EXPECT_EQ(fraction, 0.0) << "two small files done say nothing of the whole";
    held->write(hub.repo(kID).files["config.json"]);
    held->finish();
    ASSERT_TRUE(test::processEventsUntil([&] { return finished; }));
    ASSERT_TRUE(test::processEventsUntil([&] { return reports.back() == 1.0; }));
    // Ascending order accepts equal neighbours, so repeated values pass and only a fall fails.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end())) << testing::PrintToString(reports);
    EXPECT_EQ(readFile(snapshot() + "/model.safetensors"), weights);
}

TEST_F(LocalModelDownloadTest, CutConnectionIsAnErrorAndTheRetryResumes)
{
    // Ends the connection after 50000 of the 300000 bytes.
    hub.cutFile("model.safetensors", 50000);
    LocalModelManager manager;
    manager.download(kID);
    ASSERT_TRUE(waitForEnd(manager));
    EXPECT_EQ(manager.state(kID).kind(), State::Kind::notDownloaded) << "a truncated file is never counted as done";
    EXPECT_TRUE(manager.lastError().value(kID).contains("model.safetensors")) << manager.lastError().value(kID).toStdString();
    EXPECT_TRUE(logText().contains("Model indirilemedi (owner/tiny): "));
    EXPECT_FALSE(QFile::exists(snapshot() + "/model.safetensors"));

    manager.download(kID);
    // Checked before any events are processed, so download() itself must clear the error.
    EXPECT_FALSE(manager.lastError().contains(kID)) << "a new download clears the last error";
    ASSERT_TRUE(waitForEnd(manager));
    EXPECT_EQ(manager.state(kID).kind(), State::Kind::downloaded);
    EXPECT_EQ(readFile(snapshot() + "/model.safetensors"), weights);
    // The bytes received before the failure were kept, and the retry starts right after them.
    EXPECT_TRUE(hub.fileRequests().contains("model.safetensors from 50000"));
    EXPECT_FALSE(manager.lastError().contains(kID));
}

TEST_F(LocalModelDownloadTest, InvalidIdStartsNothing)
{
    LocalModelManager manager;
    // Without a slash the id has no owner, so it is refused before any request is sent.
    manager.download("tiny");
    EXPECT_EQ(manager.state("tiny"), State::notDownloaded());
    EXPECT_TRUE(logText().contains("Geçersiz model kimliği: tiny"));
    EXPECT_TRUE(hub.server().requests().empty());
}

TEST_F(LocalModelDownloadTest, BadHubAnswersGiveClearErrorsAndKeepNothingHalfWritten)
{
    // Each setUp spoils the hub or the disk in one way, and error is a part of the message
    // expected for it. The two false hashes differ in length: 64 hex digits as in SHA-256, 40 as
    // in a git blob id.
    const struct {
        const char* what;
        std::function<void(test::ModelHubTestServer&)> setUp;
        const char* error;
    } cases[] = {
        {"listing not JSON", [](auto& hub) { hub.repo(kID).rawListing = "<html>"; }, "could not be read"},
        {"name starting with /", [](auto& hub) { hub.repo(kID).files["/etc/x.json"] = "{}"; }, "/etc/x.json"},
        {"name with ..", [](auto& hub) { hub.repo(kID).files["../../x.json"] = "{}"; }, "../../x.json"},
        {"backslash", [](auto& hub) { hub.repo(kID).files["a\\b.json"] = "{}"; }, "a\\b.json"},
        {"control character", [](auto& hub) { hub.repo(kID).files["a\nb.json"] = "{}"; }, "not allowed"},
        {"404 for one file", [](auto& hub) { hub.failFile("config.json", 404); }, "has no file config.json"},
        {"wrong hash", [](auto& hub) { hub.repo(kID).listedHashes["model.safetensors"] = QByteArray(64, 'a'); },
         "does not match the checksum"},
        {"wrong git blob id", [](auto& hub) { hub.repo(kID).listedHashes["config.json"] = QByteArray(40, 'b'); },
         "config.json does not match"},
        {"disk full",
         [](auto&) {
             QDir().mkpath(QFileInfo(part("config.json")).absolutePath());
             // Writes to /dev/full fail on Linux as if the disk had no space, so a link in the
             // part's place brings that error about.
             QFile::link("/dev/full", part("config.json"));
         },
         "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a new repository, so files, listings and hashes of the previous case do not
        // carry over.
        hub.repo(kID) = test::ModelHubTestServer::Repo();
        hub.repo(kID).files = {{"config.json", "{}"}, {"model.safetensors", weights}};
        // Parts of the previous case would otherwise be resumed.
        QDir(LocalModelManager::modelsRoot()).removeRecursively();
        c.setUp(hub);
        const QString error = downloadError();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
        EXPECT_FALSE(LocalModelManager::modelDirectory(kID));
        EXPECT_FALSE(QFile::exists(LocalModelManager::modelsRoot() + "/x.json"));
        EXPECT_FALSE(QFile::exists(QDir(LocalModelManager::modelsRoot()).filePath("../x.json")));
    }

    SettingsStore::shared().set(ModelHub::kEndpointSetting, JSONValue("http://hub.example"));
    EXPECT_TRUE(downloadError().contains("not secure"));
    // The slash at the end must do no harm: the next error can only come from a listing that was
    // really fetched.
    SettingsStore::shared().set(ModelHub::kEndpointSetting, JSONValue(hub.endpoint() + "/"));
    hub.repo(kID) = test::ModelHubTestServer::Repo();
    EXPECT_TRUE(downloadError().contains("has no model files")) << "a repository without model files";
    EXPECT_TRUE(downloadError({"main", {"*.safetensors"}, 8}).contains("has no model files"));
    EXPECT_EQ(downloadError({}, "owner/none"), "The model hub has no model owner/none.");
}

TEST_F(LocalModelDownloadTest, EndpointComesFromTheSettingElseHFEndpoint)
{
    SettingsStore::shared().set(ModelHub::kEndpointSetting, JSONValue(""));
    test::ScopedEnvironment mirror{{"HF_ENDPOINT", QByteArray("https://mirror.example")}};
    EXPECT_EQ(ModelHub::endpoint(), "https://mirror.example");
    // Removes the variable altogether, which leaves the built-in default.
    mirror.set("HF_ENDPOINT", std::nullopt);
    EXPECT_EQ(ModelHub::endpoint(), "https://huggingface.co");
    // The variable is unset here, so this shows the setting winning over the default.
    SettingsStore::shared().set(ModelHub::kEndpointSetting, JSONValue("https://hub.example"));
    EXPECT_EQ(ModelHub::endpoint(), "https://hub.example");
}
