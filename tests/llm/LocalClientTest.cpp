// The on-device client and its model store over a scripted runtime, and the self-test.
#include "ScriptedRuntime.h"

#include "metrics/Metrics.h"
#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "llm/ContainerStore.h"
#include "llm/LocalClient.h"
#include "llm/LocalModelSelfTest.h"
#include "llm/TransformersLoader.h"
#include "runtime/CpuRuntime.h"
#include "runtime/RuntimeError.h"

#include "support/ManualClock.h"
#include <QtCore/QBuffer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "support/TokenizerData.h"

using namespace vorlex;
using namespace std::chrono_literals;
using runtime::ChatMessage;
using runtime::CompletionInfo;
using runtime::TextChunk;
using runtime::ToolCall;
using test::ScriptedRuntime;

namespace {

const QString kTiny = QStringLiteral("owner/tiny");
// This id and kVision are looked up with LocalModel::find and dereferenced without a check, so
// both have to stay rows of the catalogue.
const QString kQwen = QStringLiteral("mlx-community/Qwen3-4B-4bit");
const QString kVision = QStringLiteral("lmstudio-community/Qwen3-VL-4B-Instruct-MLX-4bit");

// Flushes first, so that lines still waiting to be written are found too. The whole file is
// returned, not just what the current test wrote, and a file that cannot be opened reads as empty
// text.
QString logText()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Pending events run first, so that counts still queued in the event loop are included. An absent
// key reads as 0. The metrics are shared by the process, so callers that check a change read the
// value before and compare against it.
int64_t perfCount(const char* key)
{
    QCoreApplication::processEvents();
    return Metrics::shared().bucket().perf.count(key) ? Metrics::shared().bucket().perf.at(key) : 0;
}

JSONValue userText(const char* text)
{
    return JSONValue::object({{"role", "user"},
                              {"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", text}})})}});
}

// Hands the raw content back instead of the clean text, so that tool uses and their ids are part
// of the conversation in the next call.
JSONValue assistant(const AssistantTurn& turn)
{
    return JSONValue::object({{"role", "assistant"}, {"content", JSONValue(turn.rawContent)}});
}

// The name is set twice, as the field and inside the payload, next to the smallest schema that is
// still an object.
ToolDefinition tool(const char* name)
{
    ToolDefinition definition;
    definition.name = name;
    definition.payload.insert_or_assign("name", JSONValue(name));
    definition.payload.insert_or_assign("input_schema", JSONValue::object({{"type", "object"}}));
    return definition;
}

// AppError comes first for its own message(); other standard exceptions give their what(). A call
// that succeeds yields "no error", so a test that expects a message fails with a readable
// difference.
QString errorOf(std::function<void()> call)
{
    try {
        call();
    } catch (const AppError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

// answers is used again after the co_await, so the list must outlive the coroutine. Appending at
// the end makes the order of the list the order in which calls finish.
QCoro::Task<void> sendInto(LocalClient& client, QString text, QStringList& answers)
{
    auto sending = client.send(kTiny, {}, "s", {userText(text.toUtf8().constData())}, {}, true, {}, {});
    const AssistantTurn turn = co_await std::move(sending);
    answers.push_back(turn.text);
}

class LocalClientTest : public testing::Test {
protected:
    // The members are built before this body runs, so the store and the client already exist when
    // the model is put in place; it just has to be there before the first load.
    LocalClientTest() { ScriptedRuntime::placeModel(kTiny); }

    // Keeps the model and the two offered tools the same on each call, so that a new session in a
    // test can be traced to the messages, the system prompt or an earlier failure.
    AssistantTurn send(const JSONValue::Array& messages, const QString& system = QStringLiteral("Be brief."),
                       bool allowTools = true, CancelToken token = {})
    {
        return test::runTask(client.send(kTiny, {}, system, messages, {tool("get_time"), tool("click")}, allowTools, {},
                                          token));
    }

    // The order of these members matters: the clock comes before the objects that may read the
    // time, the store is built from the runtime and the client from the store. Destruction runs
    // the other way round.
    test::ManualClock clock;
    std::shared_ptr<ScriptedRuntime> runtime = std::make_shared<ScriptedRuntime>();
    LocalClient::ContainerStore store{runtime};
    LocalClient client{store};
};

} // namespace

TEST_F(LocalClientTest, StoreLoadsOnceAndHoldsOneModel)
{
    ScriptedRuntime::placeModel(kQwen);
    // A starting value, because other tests in the process may have counted loads already.
    const int64_t ok = perfCount("model_load_ok");
    const auto first = test::runTask(store.load(*LocalModel::find(kQwen)));
    const auto again = test::runTask(store.load(*LocalModel::find(kQwen)));
    // The same container comes back, and one recorded load, one pair of log lines and one count
    // confirm that the second call did no work.
    EXPECT_EQ(first, again);
    EXPECT_EQ(runtime->loads.size(), 1u);
    EXPECT_EQ(logText().count("Yerel model yükleniyor: mlx-community/Qwen3-4B-4bit"), 1);
    EXPECT_EQ(logText().count("Yerel model hazır: mlx-community/Qwen3-4B-4bit"), 1);
    EXPECT_EQ(perfCount("model_load_ok"), ok + 1);

    // The check for the files has to come before the present model is given up, or asking for an
    // absent model would cost the user the loaded one.
    const QString error = errorOf([&] { test::runTask(store.load(*LocalModel::find(kVision))); });
    EXPECT_EQ(error, "Qwen3 VL 4B (vision) is not downloaded yet. Download it in Settings.");
    EXPECT_EQ(store.loadedID(), kQwen) << "the loaded model stays";

    ScriptedRuntime::placeModel(kVision);
    test::runTask(store.load(*LocalModel::find(kVision)));
    test::runTask(store.load(*LocalModel::find(kQwen)));
    // The three loads are kQwen, kVision and kQwen again. The last was needed because the store
    // holds one model and kVision had displaced it.
    ASSERT_EQ(runtime->loads.size(), 3u);
    EXPECT_TRUE(runtime->loads[1].vision) << "a vision model loads with the vision factory";
    EXPECT_FALSE(runtime->loads[2].vision);
    EXPECT_EQ(store.loadedID(), kQwen);

    store.unload(kVision);
    EXPECT_EQ(store.loadedID(), kQwen) << "unloading another model does nothing";
    store.unload(kQwen);
    EXPECT_FALSE(store.loadedID());
}

TEST_F(LocalClientTest, StoreCountsLoadTimesAndFailures)
{
    const int64_t fast = perfCount("model_load_s_lt5");
    const int64_t slow = perfCount("model_load_s_60plus");
    const int64_t failed = perfCount("model_load_failed");
    const LocalModel tiny{kTiny, kTiny, {}, {}, false};
    // The clock moves inside the load alone, so the measured time is known: 4 s counts as under
    // five, and 60 s shows that the top range includes its lower bound.
    runtime->duringLoad = [&] { clock.advance(4s); };
    test::runTask(store.load(tiny));
    // Without this the next load would return the held container, and no time would be counted.
    store.unload(kTiny);
    runtime->duringLoad = [&] { clock.advance(60s); };
    test::runTask(store.load(tiny));
    EXPECT_EQ(perfCount("model_load_s_lt5"), fast + 1);
    EXPECT_EQ(perfCount("model_load_s_60plus"), slow + 1);

    store.unload(kTiny);
    // The runtime's own message has to reach the caller unchanged, with the failure counted and no
    // model left behind as loaded.
    runtime->loadError = std::make_exception_ptr(runtime::UnsupportedModelError("The model architecture llama is not supported yet"));
    EXPECT_EQ(errorOf([&] { test::runTask(store.load(tiny)); }), "The model architecture llama is not supported yet");
    EXPECT_EQ(perfCount("model_load_failed"), failed + 1);
    EXPECT_FALSE(store.loadedID());
}

TEST_F(LocalClientTest, ReusesTheSessionWhileTheConversationGrows)
{
    // The tool call has no id, as its last value is nullopt, and the completion info carries the
    // token counts, 12 in and 6 out, that the turn must report.
    runtime->replies.push_back(ScriptedRuntime::say({TextChunk{"<think>hm</think>Let me "}, TextChunk{"look."},
                                 ToolCall{"get_time", runtime::TemplateValue::object({}), std::nullopt},
                                 CompletionInfo{12, 0, 6, 0.1, 0.5}}));
    JSONValue::Array messages{userText("What time is it?")};
    const AssistantTurn first = send(messages);
    // The thinking part is cut out and the two chunks are joined without a separator: "Let me "
    // and "look.".
    EXPECT_EQ(first.text, "Let me look.");
    ASSERT_EQ(first.toolUses.size(), 1u);
    // The runtime named no id, so the client makes one up. A tool result needs it later to say
    // which call it answers.
    EXPECT_TRUE(QRegularExpression("^local_[0-9A-F-]{8}$").match(first.toolUses[0].id).hasMatch()) << first.toolUses[0].id.toStdString();
    EXPECT_EQ(first.inputTokens, 12);
    EXPECT_EQ(first.outputTokens, 6);
    EXPECT_TRUE(logText().contains("Yerel oturum yeni kuruldu: 1 geçmiş + 1 yeni mesaj"));
    ASSERT_EQ(runtime->sessions.size(), 1u);
    const auto& session = *runtime->sessions[0];
    // The history holds the system prompt alone; the user's message is not in it, because it is
    // fed as the new message.
    ASSERT_EQ(session.options.history.size(), 1u);
    EXPECT_EQ(session.options.history[0].role, ChatMessage::Role::System);
    EXPECT_EQ(session.options.history[0].content, "Be brief.");
    ASSERT_TRUE(session.tools);
    EXPECT_EQ(session.tools->size(), 2u);
    EXPECT_EQ(session.options.additionalContext,
              runtime::TemplateValue::object({{"enable_thinking", false}, {"tools_in_user_message", false}}));
    EXPECT_EQ(session.options.generation.maxTokens, 4096);

    // The turn goes back into the conversation as the client returned it, which lets the next call
    // recognise what the session already holds.
    messages.push_back(assistant(first));
    messages.push_back(JSONValue::object(
        {{"role", "user"},
         {"content", JSONValue::array({JSONValue::object({{"type", "tool_result"}, {"tool_use_id", first.toolUses[0].id},
                                                          {"content", JSONValue::array({JSONValue::object(
                                                                          {{"type", "text"}, {"text", "14:30"}})})}})})}}));
    // Same conversation with one message added, but with tools withdrawn for this call. That
    // changes the session's tools and must not cost the session itself.
    send(messages, "Be brief.", false);
    ASSERT_EQ(runtime->sessions.size(), 1u) << "the session is reused";
    EXPECT_TRUE(logText().contains("Yerel oturum sürdürülüyor: 1 yeni mesaj"));
    // The second feed holds the tool result and nothing else, as the earlier messages are already
    // in the session.
    ASSERT_EQ(session.fed.size(), 2u);
    ASSERT_EQ(session.fed[1].size(), 1u);
    EXPECT_EQ(session.fed[1][0].role, ChatMessage::Role::Tool);
    EXPECT_EQ(session.fed[1][0].toolCallId, first.toolUses[0].id.toStdString());
    EXPECT_FALSE(session.tools) << "without allowTools the reused session has no tools";

    // The same conversation again: the session holds more than it, so a new one replays it.
    send(messages);
    ASSERT_EQ(runtime->sessions.size(), 2u);
    // The three are the system prompt, the question and the assistant's turn; the tool result is
    // the message that is fed again.
    EXPECT_EQ(runtime->sessions[1]->options.history.size(), 3u);
    EXPECT_TRUE(logText().contains("Yerel oturum yeni kuruldu: 3 geçmiş + 1 yeni mesaj"));

    // A changed system prompt or model: new sessions.
    messages.push_back(assistant(LocalClient::assembleTurn("ok", {}, 0, 0)));
    messages.push_back(userText("Thanks"));
    // The new system prompt cannot be added to a running session, since it stands at the start of
    // the history, so a third session is built.
    send(messages, "Be verbose.");
    EXPECT_EQ(runtime->sessions.size(), 3u);
}

TEST_F(LocalClientTest, NothingToFeedFailingStreamsAndCancellation)
{
    // A call without messages ends in an error of its own after the load and leaves no session
    // behind.
    EXPECT_EQ(errorOf([&] { send({}); }), "There is no message to send to the local model.");
    EXPECT_EQ(runtime->loads.size(), 1u) << "the model is loaded first";
    EXPECT_FALSE(client.sessionCache());
    EXPECT_EQ(errorOf([&] { send({JSONValue::object({{"role", "user"}, {"content", ""}})}); }),
              "There is no message to send to the local model.");

    JSONValue::Array messages{userText("Hi")};
    // A good exchange first, so that there is a session for the failing stream below to drop.
    const AssistantTurn first = send(messages);
    ASSERT_TRUE(client.sessionCache());
    messages.push_back(assistant(first));
    messages.push_back(userText("More"));
    // The stream yields one chunk and then fails. The caller gets the error and not the partial
    // text, and the session cannot be continued because it now holds half a reply.
    runtime->replies.push_back(ScriptedRuntime::say({TextChunk{"par"}}, std::make_exception_ptr(runtime::RuntimeError("context full"))));
    EXPECT_EQ(errorOf([&] { send(messages); }), "context full");
    EXPECT_FALSE(client.sessionCache()) << "a failed stream drops the session";

    // The last argument keeps the reply open after its chunk, reachable as runtime->held, so that
    // the cancellation meets a running stream.
    runtime->replies.push_back(ScriptedRuntime::say({TextChunk{"slow"}}, nullptr, true));
    CancelSource cancel;
    bool cancelled = false;
    // The coroutine reads its captures through this lambda object even after it is suspended, so
    // the lambda has to be a named variable that outlives the call, not a temporary.
    auto call = [&]() -> QCoro::Task<void> {
        try {
            co_await client.send(kTiny, {}, "Be brief.", messages, {}, true, {}, cancel.token());
        } catch (const CancelledError&) {
            cancelled = true;
        }
    };
    auto running = call();
    // Cancelling earlier could stop the call before it had a stream, and the loss of the session
    // would not be tested.
    ASSERT_TRUE(test::processEventsUntil([&] { return runtime->held.has_value(); }));
    cancel.cancel();
    ASSERT_TRUE(test::processEventsUntil([&] { return cancelled; }));
    EXPECT_FALSE(client.sessionCache());
    // Read after the cancellation, so that the difference below counts the next call alone.
    const size_t sessions = runtime->sessions.size();
    send(messages);
    EXPECT_EQ(runtime->sessions.size(), sessions + 1) << "after a cancellation the next call builds a new session";
}

TEST_F(LocalClientTest, TextCallbackSeesTheCleanTextSoFar)
{
    runtime->replies.push_back(ScriptedRuntime::say({TextChunk{"Hello"}, TextChunk{" there<think>"}, TextChunk{"secret"}}));
    QStringList seen;
    test::runTask(client.send(kTiny, {}, "s", {userText("Hi")}, {}, true,
                              [&](const QString& text) { seen.push_back(text); }, {}));
    // One callback per chunk, each with the whole text so far. The second chunk loses its open
    // think tag, and "secret" lies inside the block that never closes, so the third callback
    // repeats the text of the second.
    EXPECT_EQ(seen, QStringList({"Hello", "Hello there", "Hello there"}));
}

// U+FEFF is text in a prompt or a reply, not a byte-order mark to drop.
TEST_F(LocalClientTest, KeepsLeadingByteOrderMarksOfTextsBothWays)
{
    // These are the three UTF-8 bytes of U+FEFF. Comparing std::string values compares bytes, so a
    // dropped mark cannot go unnoticed.
    const std::string mark = "\xEF\xBB\xBF";
    // The mark is a chunk of its own at the start and begins a later chunk as well, so decoding
    // that strips a leading mark from the reply or from each chunk would fail the test.
    runtime->replies.push_back(ScriptedRuntime::say({TextChunk{mark}, TextChunk{"A"}, TextChunk{mark + "B"}}));
    const AssistantTurn turn = send({userText((mark + "Hi").c_str())});
    EXPECT_EQ(turn.text.toStdString(), mark + "A" + mark + "B");
    ASSERT_EQ(runtime->sessions.size(), 1u);
    ASSERT_EQ(runtime->sessions[0]->fed.at(0).size(), 1u);
    EXPECT_EQ(runtime->sessions[0]->fed[0][0].content, mark + "Hi");
}

TEST_F(LocalClientTest, SelfTestPassesWithAToolCall)
{
    // One scripted reply for each step of the self-test: a plain answer, the tool calls, and the
    // answer after the tool result. They are used in this order.
    runtime->replies.push_back(ScriptedRuntime::say({TextChunk{"I am a tiny model."}, CompletionInfo{20, 0, 5, 0, 0.2}}));
    runtime->replies.push_back(ScriptedRuntime::say({ToolCall{"get_time", runtime::TemplateValue::object({}), std::string("call_1")},
                                 ToolCall{"get_time", runtime::TemplateValue::object({}), std::string("call_2")}}));
    runtime->replies.push_back(ScriptedRuntime::say({TextChunk{"It is 14:30."}}));
    QString out;
    const int code = test::runTask(runLocalModelSelfTest(kTiny, client, [&](const QString& t) { out += t; }));
    EXPECT_EQ(code, 0);
    // The report is compared as a whole, so a change of wording, order or indentation shows up
    // here. The 20/5 comes from the completion info of the first reply.
    EXPECT_EQ(out, "▸ Model diskte hazır: owner/tiny\n"
                   "▸ Üretim testi…\n"
                   "  yanıt: I am a tiny model.\n"
                   "  durak: end_turn, token: 20/5\n"
                   "▸ Araç çağrısı testi…\n"
                   "  araç çağrıldı: get_time (id: call_1)\n"
                   "  araç sonrası yanıt: It is 14:30.\n"
                   "✅ Offline model doğrulaması tamam.\n");
    ASSERT_EQ(runtime->sessions.size(), 1u) << "each step only adds to the session";
    const auto& fed = runtime->sessions[0]->fed;
    ASSERT_EQ(fed.size(), 3u);
    ASSERT_EQ(fed[2].size(), 1u) << "only the first tool use is answered";
    // This is the tool result that the self-test feeds in, not the scripted last reply, which
    // happens to have the same text.
    EXPECT_EQ(fed[2][0].content, "It is 14:30.");
    EXPECT_EQ(fed[2][0].toolCallId, "call_1");
}

TEST_F(LocalClientTest, SelfTestFailsOnAnEmptyFirstReply)
{
    // The whole reply is an unclosed think block, so nothing is left after cleaning and the
    // self-test returns 1. Without completion info the token counts stay 0/0.
    runtime->replies.push_back(ScriptedRuntime::say({TextChunk{"<think>only thoughts"}}));
    QString out;
    EXPECT_EQ(test::runTask(runLocalModelSelfTest(kTiny, client, [&](const QString& t) { out += t; })), 1);
    EXPECT_TRUE(out.endsWith("  yanıt: \n  durak: end_turn, token: 0/0\nHATA: The model returned an empty response.\n"))
        << out.toStdString();

    // A model that answers without calling the tool still passes; the report just says so.
    runtime->replies.push_back(ScriptedRuntime::say({TextChunk{"Hi"}}));
    runtime->replies.push_back(ScriptedRuntime::say({TextChunk{"No tool for me."}}));
    // The callback appends, so the report of the failed run has to go before the second one
    // starts.
    out.clear();
    EXPECT_EQ(test::runTask(runLocalModelSelfTest(kTiny, client, [&](const QString& t) { out += t; })), 0);
    EXPECT_TRUE(out.contains("  model araç çağırmadı (küçük modellerde normal); yanıt: No tool for me.\n"));
}

TEST(TokenizerBridge, MissingChatTemplateBecomesTheRuntimeError)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(tokenizerFolder, QStringLiteral("qwen3"));
    const QString data = tokenizerFolder + "/tokenizer.json";
    const QString folder = test::TemporaryHome::path() + "/no-template";
    QDir().mkpath(folder);
    // Nothing but tokenizer.json is copied, so the folder has no file to take a chat template
    // from. Loading and encoding must still work, and the error may come only when a template is
    // applied.
    QFile::copy(data, folder + "/tokenizer.json");
    const auto tokenizer = LocalClient::ContainerStore::TransformersLoader().load(folder);
    EXPECT_FALSE(tokenizer->encode("Hello", false).empty());
    const runtime::TemplateValue messages = runtime::TemplateValue::parseJSON(R"([{"role": "user", "content": "Hi"}])");
    EXPECT_THROW(tokenizer->applyChatTemplate(messages, nullptr, nullptr), runtime::NoChatTemplateError);
}

// The real runtime's load errors reach the caller unchanged, naming their cause.
TEST(ContainerStoreOverCpuRuntime, LoadErrorsNameTheirCause)
{
    LocalClient::ContainerStore store(std::make_shared<runtime::CpuRuntime>());
    // Places a model and then changes its config.json. A given config replaces the content; an
    // empty one removes the file, so that the load fails for want of it.
    const auto place = [](const QString& id, const QByteArray& config) {
        const QString folder = ScriptedRuntime::placeModel(id);
        if (config.isEmpty()) {
            QFile::remove(folder + "/config.json");
            QDir().mkpath(folder + "/../../complete");
            // Opening the file is enough to create it, and the temporary closes it at the end of
            // the statement.
            QFile(folder + "/../../complete/abc").open(QIODevice::WriteOnly);
        } else {
            QFile file(folder + "/config.json");
            // WriteOnly truncates the file, so nothing of the placed config remains after the new
            // text.
            file.open(QIODevice::WriteOnly);
            file.write(config);
        }
    };
    place("owner/noconfig", {});
    place("owner/phi3", R"({"model_type": "phi3", "architectures": ["Phi3ForCausalLM"]})");
    const auto loadError = [&](const char* id) {
        return errorOf([&] { test::runTask(store.load(LocalModel{id, id, {}, {}, false})); });
    };
    EXPECT_TRUE(loadError("owner/noconfig").contains("config.json")) << loadError("owner/noconfig").toStdString();
    EXPECT_TRUE(loadError("owner/phi3").contains("not supported")) << loadError("owner/phi3").toStdString();
    EXPECT_FALSE(store.loadedID());
    // The application's store has the same runtime without being given one.
    const QString shared = errorOf([&] {
        // owner/phi3 is already on disk from above, so this load gets as far as the runtime and
        // fails there. That shows the shared store has a runtime that reads the config.
        test::runTask(LocalClient::ContainerStore::shared().load(LocalModel{"owner/phi3", "owner/phi3", {}, {}, false}));
    });
    EXPECT_TRUE(shared.contains("not supported")) << shared.toStdString();
}

// The vision rows of the catalogue over tiny folders of their families (random weights that
// the runtime tests' writer makes, with its tokenizer files): the real runtime loads each
// through the vision factory, and an image turn reaches the model as the image's tokens.
TEST(ContainerStoreOverCpuRuntime, AVisionRowAnswersAnImageTurn)
{
    // inputTokens is the exact length of the prompt, image included, so a missing marker, a wrong
    // image size or a changed template shows up as another number.
    struct Row {
        const char* id;
        const char* kind;
        int inputTokens;
    };
    // The tiny tokenizers give one token per character, and the first row adds up to 72. In the
    // second row a marker such as <|im_start|> is one token, so the system part is 1 + 7 + 9 + 1 +
    // 1 = 19 and the row adds up to 57.
    const std::vector<Row> rows = {
        // "[SYSTEM_PROMPT]Be brief.[/SYSTEM_PROMPT][INST]", the 1024 × 1024 image shrunk to
        // 56 × 56 (2 × 2 merged patches: 6 tokens), "What is this?[/INST]".
        {"mlx-community/Ministral-3-3B-Instruct-2512-4bit", "mistral3", 15 + 9 + 16 + 6 + 6 + 13 + 7},
        // "<|im_start|>system\nBe brief.<|im_end|>\n", "<|im_start|>user\n<|vision_start|>", the
        // image at 16 × 16 (2 × 2 merged patches: 4 pads), "<|vision_end|>What is this?<|im_end|>\n",
        // "<|im_start|>assistant\n".
        {"lmstudio-community/Qwen3-VL-4B-Instruct-MLX-4bit", "qwen3_vl", 19 + 7 + 4 + 16 + 11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const QString id = QString::fromLatin1(row.id);
        // Checks that the row exists before its vision flag is read. Without the flag the model
        // would not load with the vision factory, which is the point of this test.
        ASSERT_TRUE(LocalModel::find(id) && LocalModel::find(id)->vision);
        const QString folder = ScriptedRuntime::placeModel(id);
        // The placed weights go first, so that the runtime can load nothing but what the writer
        // puts there.
        QFile::remove(folder + "/model.safetensors");
        QProcess writer;
        writer.start(QStringLiteral(VORLEX_PYTHON), {QStringLiteral(VORLEX_MODEL_WRITER), folder, QString::fromLatin1(row.kind)});
        // A child process, not a timer: this only bounds a hung interpreter.
        ASSERT_TRUE(writer.waitForFinished(120000) && writer.exitCode() == 0) << writer.readAllStandardError().toStdString();

        // A store and a client of their own for each row, so that no model or session is left from
        // the row before.
        LocalClient::ContainerStore store(std::make_shared<runtime::CpuRuntime>());
        LocalClient client{store};
        // What the picture shows does not matter: the weights are random, so the checks look at
        // token counts and not at the words of the answer.
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(qRgb(200, 120, 40));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
        const JSONValue message = JSONValue::object(
            {{"role", "user"},
             {"content", JSONValue::array({JSONValue::object({{"type", "image"},
                                                              {"source", JSONValue::object({{"type", "base64"},
                                                                                            {"media_type", "image/png"},
                                                                                            {"data", png.toBase64().constData()}})}}),
                                           JSONValue::object({{"type", "text"}, {"text", "What is this?"}})})}});
        const AssistantTurn turn = test::runTask(client.send(id, {}, "Be brief.", {message}, {}, false, {}, {}), 120s);
        EXPECT_EQ(turn.inputTokens, row.inputTokens);
        EXPECT_GT(turn.outputTokens, 0);
        // The client loaded the model through this same store, so this returns the container it
        // used instead of loading another.
        const auto container = test::runTask(store.load(*LocalModel::find(id)));
        EXPECT_TRUE(container->takesImages());
        EXPECT_EQ(container->folder(), folder);
    }
}

TEST_F(LocalClientTest, OverlappingCallsRunOneAfterTheOther)
{
    // The first reply stays open until the test closes it, which gives the second call time to
    // overtake if nothing held it back.
    runtime->replies.push_back(ScriptedRuntime::say({TextChunk{"first"}}, nullptr, true));
    runtime->replies.push_back(ScriptedRuntime::say({TextChunk{"second"}}));
    QStringList answers;
    auto first = sendInto(client, "one", answers);
    auto second = sendInto(client, "two", answers);
    ASSERT_TRUE(test::processEventsUntil([&] { return runtime->held.has_value(); }));
    // Another round of events lets the second call go as far as it can, so a count of one session
    // means that it is waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(runtime->sessions.size(), 1u) << "the second call waits for the first";
    // Ending the first reply lets the first call finish, and the second may then start.
    runtime->held->close();
    ASSERT_TRUE(test::processEventsUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, QStringList({"first", "second"}));
    // The second call brings just its own message and does not continue the first conversation, so
    // it needs a session of its own.
    EXPECT_EQ(runtime->sessions.size(), 2u);
}
