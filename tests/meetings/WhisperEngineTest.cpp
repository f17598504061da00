// The Whisper engine behind the transcriber's model ids, fetched from a model hub on 127.0.0.1.
#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "llm/LocalModelManager.h"
#include "meetings/MeetingTranscriber.h"
#include "meetings/PocketsphinxEngine.h"
#include "meetings/WhisperEngine.h"
#include "meetings/WhisperModels.h"
#include "support/ModelHubTestServer.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"
#include "synthetic-model/SyntheticWhisper.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlex {
namespace {

const QString kBase = QStringLiteral("openai_whisper-base");
const QString kRepo = QStringLiteral("openai/whisper-base");

class WhisperEngineTest : public testing::Test {
protected:
    WhisperEngineTest()
    {
        const QString folder = test::TemporaryHome::path() + QStringLiteral("/tiny-whisper");
        QDir(folder).removeRecursively();
        tools::writeSyntheticWhisper(folder, {});
        hub.addFolder(kRepo, folder);
        // A hub repository's other files: none of them is fetched.
        auto& files = hub.repo(kRepo).files;
        files["pytorch_model.bin"] = "pickled";
        files["model.fp32-00001-of-00002.safetensors"] = "another precision";
        files["flax_model.msgpack"] = "another framework";
        files["preprocessor_config.json"] = R"({"feature_size": 80})";
        files["README.md"] = "not fetched";
        QDir(LocalModelManager::modelsRoot()).removeRecursively();
        SettingsStore::shared().set(ModelHub::kEndpointSetting, JSONValue(hub.endpoint()));
    }
    ~WhisperEngineTest() override
    {
        SettingsStore::shared().remove(ModelHub::kEndpointSetting);
        SettingsStore::shared().flush();
    }

    // What loading the model through the transcriber says, empty when it loaded.
    QString loadError()
    {
        MeetingTranscriber transcriber;
        MeetingTranscriber::Request request;
        request.meetingID = QUuid::createUuid();
        request.model = kBase;
        try {
            test::runTask(transcriber.transcribe(request));
        } catch (const AppError& e) {
            return e.message();
        }
        return {};
    }

    test::ModelHubTestServer hub;
};

QString modelLoad(const QString& cause)
{
    return Localization::shared().format(QStringLiteral("meetings.error.modelLoad"), {cause});
}

TEST_F(WhisperEngineTest, FetchesTheModelByExactNamesOnceAndTranscribes)
{
    const QString folder = test::runTask(WhisperModels::prepare(LocalModelManager::hub(), kBase));
    QStringList fetched = hub.fileRequests();
    fetched.sort();
    EXPECT_EQ(fetched, (QStringList{"config.json", "generation_config.json", "model.safetensors",
                                    "preprocessor_config.json", "tokenizer.json"}));
    EXPECT_TRUE(folder.startsWith(LocalModelManager::modelsRoot() + QStringLiteral("/models--openai--whisper-base/")));
    // On disk now: a second load asks the hub for nothing.
    EXPECT_EQ(test::runTask(WhisperModels::prepare(LocalModelManager::hub(), kBase)), folder);
    EXPECT_EQ(hub.fileRequests().size(), fetched.size());

    const std::unique_ptr<SpeechToTextEngine> engine = makeSpeechToTextEngine(kBase);
    ASSERT_TRUE(dynamic_cast<WhisperEngine*>(engine.get()));
    std::vector<float> tone(16000 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * float(std::sin(double(i) * 0.1));
    DecodingOptions options;
    options.language = QStringLiteral("en");
    options.temperatureFallbackCount = 1;
    // A model of random weights says something; where it says it lies within the audio.
    for (const EngineResult& result : engine->transcribe(tone, options))
        for (const EngineSegment& segment : result.segments) {
            EXPECT_GE(segment.start, 0.0f);
            EXPECT_LE(segment.start, segment.end);
            EXPECT_LE(segment.end, 2.0f);
        }

    const test::ScopedEnvironment pocketsphinx{{"VORLEX_MEETING_ENGINE", QByteArray("pocketsphinx")}};
    EXPECT_TRUE(dynamic_cast<PocketsphinxEngine*>(makeSpeechToTextEngine(kBase).get()));
}

TEST_F(WhisperEngineTest, LoadFailuresNameTheirCause)
{
    auto& repo = hub.repo(kRepo);
    const QByteArray weights = repo.files["model.safetensors"];

    repo.listedHashes["model.safetensors"] = QByteArray(64, 'a');
    EXPECT_EQ(loadError(), modelLoad(Localization::shared().format(QStringLiteral("error.hub.checksum"),
                                                                   {QStringLiteral("model.safetensors")})));
    repo.listedHashes.clear();

    // Cut within the tensors, and within the header.
    for (const qsizetype length : {weights.size() / 2, qsizetype(20)}) {
        QDir(LocalModelManager::modelsRoot()).removeRecursively();
        repo.files["model.safetensors"] = weights.left(length);
        const QString error = loadError();
        EXPECT_TRUE(error.startsWith(modelLoad(QString()))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("model.safetensors"))) << error.toStdString();
    }
}

TEST_F(WhisperEngineTest, ARepositoryWithPickledWeightsOnlyIsRefusedWithNothingFetched)
{
    hub.repo(kRepo).files.remove("model.safetensors");
    const QString error = loadError();
    EXPECT_TRUE(error.startsWith(modelLoad(QString()))) << error.toStdString();
    EXPECT_TRUE(error.contains(kRepo)) << error.toStdString();
    EXPECT_TRUE(hub.fileRequests().isEmpty()) << hub.fileRequests().join(", ").toStdString();
}

} // namespace
} // namespace vorlex
