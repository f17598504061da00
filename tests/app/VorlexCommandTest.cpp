// The vorlex executable's command-line self-test, run as its own process.
#include "runtime/Tokenizer.h"

#include "support/ModelHubTestServer.h"
#include "support/RefusingPort.h"
#include "support/RunTask.h"
#include "support/ScriptedGemma.h"
#include "support/ScriptedGlm.h"
#include "support/ScriptedGptOss.h"
#include "support/TestEnvironment.h"
#include "support/TokenizerData.h"
#include "synthetic-model/SyntheticModel.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
};

// Runs vorlex with the arguments while this thread serves the hub; the limit is a safety net.
// Without a display the program sees no X server, no Wayland and no Qt platform.
Outcome runVorlex(const QStringList& arguments, const QString& hubEndpoint, bool display = true)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HF_ENDPOINT", hubEndpoint);
    if (!display) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
    }
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VORLEX_EXECUTABLE), arguments);
    EXPECT_TRUE(test::processEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 600s));
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

} // namespace

TEST(VorlexCommand, DownloadsAndTestsASyntheticQwen3)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(data, QStringLiteral("qwen3"));
    // A model that answers the generation prompt's last line break with "Hello" and then ends
    // its turn, so the real runtime finishes each reply in a few tokens.
    const auto tokenizer = runtime::Tokenizer::load(data);
    const int32_t hello = tokenizer->encode("Hello", false).at(0);
    const int32_t end = *tokenizer->tokenToId("<|im_end|>");
    tools::SyntheticModelSpec shape;
    shape.vocabSize = 151936;
    shape.dtype = runtime::DType::F32;
    shape.eosTokenIds = {end, *tokenizer->tokenToId("<|endoftext|>")};
    for (const char* lineBreak : {"\n", "\n\n"})
        shape.script.emplace_back(tokenizer->encode(lineBreak, false).at(0), hello);
    shape.script.emplace_back(hello, end);
    shape.tokenizerFrom = data;
    const QString folder = test::TemporaryHome::path() + "/synthetic-qwen3";
    tools::writeSyntheticModel(folder, shape);

    test::ModelHubTestServer hub;
    hub.addFolder("owner/tiny", folder);
    const Outcome run = runVorlex({"--test-local-model", "owner/tiny"}, hub.endpoint());
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.startsWith("▸ Model indiriliyor: owner/tiny\n  indirme: %0\r")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("  indirme: %100\r\n▸ İndirme tamam.\n▸ Üretim testi…\n  yanıt: Hello\n  durak: end_turn, token: "))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("/1\n▸ Araç çağrısı testi…\n  model araç çağırmadı (küçük modellerde normal); yanıt: Hello\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("✅ Offline model doğrulaması tamam.\n")) << run.out.toStdString();

    const Outcome again = runVorlex({"--test-local-model", "owner/tiny"}, hub.endpoint());
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.startsWith("▸ Model diskte hazır: owner/tiny\n▸ Üretim testi…\n")) << again.out.toStdString();
}

// GLM-4.7 Flash's runtime, template and XML calls end to end: its tool-call step calls
// get_time in GLM's form.
TEST(VorlexCommand, DownloadsAndTestsAScriptedGlmThatCallsGetTime)
{
    const QString folder = test::TemporaryHome::path() + "/scripted-glm";
    test::writeScriptedGlm(folder);
    test::ModelHubTestServer hub;
    hub.addFolder("owner/glm", folder);
    const Outcome run = runVorlex({"--test-local-model", "owner/glm"}, hub.endpoint());
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("▸ Araç çağrısı testi…\n  araç çağrıldı: get_time (id: ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("✅ Offline model doğrulaması tamam.\n")) << run.out.toStdString();
}

// gpt-oss's runtime (MXFP4 experts, sinks, biases), its real tokenizer, the harmony-form template
// and the harmony parser end to end: its tool-call step calls get_time on the commentary channel.
TEST(VorlexCommand, DownloadsAndTestsAScriptedGptOssThatCallsGetTimeInHarmonyForm)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(data, QStringLiteral("gptoss"));
    const QString folder = test::TemporaryHome::path() + "/scripted-gpt-oss";
    ASSERT_TRUE(test::writeScriptedGptOss(data, folder));
    test::ModelHubTestServer hub;
    hub.addFolder("owner/gpt-oss", folder);
    const Outcome run = runVorlex({"--test-local-model", "owner/gpt-oss"}, hub.endpoint());
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("▸ Araç çağrısı testi…\n  araç çağrıldı: get_time (id: ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("\n  araç sonrası yanıt: \n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("✅ Offline model doğrulaması tamam.\n")) << run.out.toStdString();
}

// Gemma 4's runtime, template and calls end to end: the reply ends at <|tool_response> after
// get_time(), and the model answers "Done." only where the prompt ends with the result inside
// its own turn, as tool_responses put it there.
TEST(VorlexCommand, DownloadsAndTestsAScriptedGemmaThatCallsGetTimeAndReadsItsResult)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(data, QStringLiteral("gemma3"));
    const QString folder = test::TemporaryHome::path() + "/scripted-gemma";
    ASSERT_TRUE(test::writeScriptedGemma(data, folder));
    test::ModelHubTestServer hub;
    hub.addFolder("owner/gemma", folder);
    const Outcome run = runVorlex({"--test-local-model", "owner/gemma"}, hub.endpoint());
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("▸ Araç çağrısı testi…\n  araç çağrıldı: get_time (id: ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("  araç sonrası yanıt: Done.\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("✅ Offline model doğrulaması tamam.\n")) << run.out.toStdString();
}

TEST(VorlexCommand, FailureRowsWithoutADisplay)
{
    const test::RefusingPort closed;
    const QString nowhere = QStringLiteral("http://127.0.0.1:") + QString::number(closed.port());
    const Outcome invalid = runVorlex({"--test-local-model", "tiny"}, nowhere, false);
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_EQ(invalid.out, "▸ Model indiriliyor: tiny\nHATA: Invalid repository id: tiny\n");

    const Outcome unreachable = runVorlex({"-v", "--test-local-model", "owner/tiny"}, nowhere, false);
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_EQ(unreachable.out, "▸ Model indiriliyor: owner/tiny\n"
                               "HATA: The model hub could not be reached for owner/tiny: Could not connect to the server.\n");
}
