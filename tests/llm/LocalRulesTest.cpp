// The pure rules of on-device models: catalogue, folders, output cleaning, turn assembly and
// the conversion of conversations for the runtime.
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "llm/LocalClient.h"
#include "llm/LocalModel.h"
#include "llm/LocalModelManager.h"
#include "llm/ModelHub.h"

#include "support/TestEnvironment.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>

using namespace vorlex;
using runtime::ChatMessage;
using runtime::TemplateValue;

namespace {

QString logText()
{
    // Needed for checks that a line is absent too: one not yet written would make them pass
    // wrongly.
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Creates the parent folders, so tests can name a path of any depth. Writing to an existing path
// replaces its content, which the folder test relies on to mend a damaged file.
void writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failure here leaves only this helper, not the calling test. The macro also requires the
    // function to return void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A safetensors file of one tensor of `bytes` bytes, cut short (change < 0) or run long by change bytes.
QByteArray shard(int bytes, int change = 0)
{
    // The header promises exactly `bytes` bytes of data. For 4 it is 60 characters long, so the
    // whole file is 8 + 60 + 4 = 72 bytes.
    const QByteArray header = R"({"w": {"dtype": "U8", "shape": [)" + QByteArray::number(bytes) + R"(], "data_offsets": [0, )"
                              + QByteArray::number(bytes) + "]}}";
    QByteArray out(8, '\0');
    // The format begins with the header's length as a little-endian 64-bit number, written here
    // over the eight zero bytes.
    qToLittleEndian<quint64>(quint64(header.size()), out.data());
    out += header + QByteArray(bytes, 'w');
    // Only the data changes, never the header: shard(2, -1) still promises two bytes but holds
    // one.
    out.resize(out.size() + change, 'w');
    return out;
}

JSONValue text(const char* t) { return JSONValue::object({{"type", "text"}, {"text", t}}); }

QByteArray pngBase64()
{
    // Width and height differ, so a decoded image with the two swapped would be noticed.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data().toBase64();
}

// The data goes in unchecked, which lets a test pass text that is not base64.
JSONValue image(const QByteArray& data)
{
    return JSONValue::object({{"type", "image"},
                              {"source", JSONValue::object({{"type", "base64"}, {"media_type", "image/png"},
                                                            {"data", QString::fromLatin1(data)}})}});
}

} // namespace

TEST(LocalModel, CatalogueOrderFindAndSizes)
{
    const std::vector<LocalModel> models = LocalModel::catalogue();
    // Stops the test before the fixed positions used below could run past the end.
    ASSERT_EQ(models.size(), 15u);
    EXPECT_EQ(models.front().id, "mlx-community/Qwen3-4B-4bit");
    EXPECT_EQ(models[10].id, "mlx-community/GLM-4.7-Flash-4bit");
    EXPECT_EQ(models[11].id, "mlx-community/Qwen3-30B-A3B-4bit");
    EXPECT_EQ(models.front().sizeText, "~2.3 GB");
    EXPECT_EQ(models.back().sizeText, "~63 GB");
    EXPECT_EQ(models[2].name, "Qwen3 VL 4B (vision)") << "a name given by key is looked up";

    // Ids are compared with case: the same id in lower case is not found.
    EXPECT_FALSE(LocalModel::find("mlx-community/qwen3-4b-4bit"));
    ASSERT_TRUE(LocalModel::find("mlx-community/Qwen3-4B-4bit"));
    EXPECT_FALSE(LocalModel::find("mlx-community/Qwen3-4B-4bit")->vision);
    EXPECT_TRUE(LocalModel::find("lmstudio-community/Qwen3-VL-4B-Instruct-MLX-4bit")->vision);

    // The language is shared by the whole process, so it is set back as soon as the German list
    // has been made.
    Localization::shared().setLanguage(*AppLanguage::fromRawValue("de"));
    const std::vector<LocalModel> german = LocalModel::catalogue();
    Localization::shared().setLanguage(AppLanguage::english);
    // The text keeps its decimal comma although the language is English again, so it is fixed when
    // catalogue() is called.
    EXPECT_EQ(german.front().sizeText, "~2,3 GB");
    // A whole number gets no decimal part in either notation.
    EXPECT_EQ(german[8].sizeText, "~12 GB");
    EXPECT_EQ(german.front().id, models.front().id);
}

TEST(ModelHub, ParsesOwnerAndName)
{
    EXPECT_EQ(ModelHub::parse("owner/name")->text(), "owner/name");
    // The split is at the first slash: "a" is the owner, and later slashes stay in the name.
    EXPECT_EQ(ModelHub::parse("a/b/c")->name, "b/c");
    // Both sides of the slash must be there.
    for (const char* bad : {"name", "/name", "owner/", "", "/"})
        EXPECT_FALSE(ModelHub::parse(bad)) << bad;
}

// A model counts as downloaded only once its snapshot is complete; a partial one shows its bytes.
TEST(LocalModelFolders, SnapshotChoiceAndCompleteness)
{
    // The steps below build on each other in one folder. Each adds or mends a single thing and
    // checks which snapshot is chosen, so their order matters.
    const QString repo = LocalModelManager::modelsRoot() + "/models--owner--tiny";
    const QString snaps = repo + "/snapshots/";
    EXPECT_FALSE(LocalModelManager::modelDirectory("owner/tiny"));
    EXPECT_EQ(LocalModelManager::diskState("owner/tiny"), LocalModelManager::ModelState::notDownloaded());

    // A cancelled sharded download: one shard of two, no marker.
    writeFile(snaps + "bbb/config.json", "{}");
    // The index maps tensors to shard files, which is how a snapshot without the marker reveals
    // that its second shard is missing.
    const QByteArray index =
        R"({"weight_map": {"a": "model-00001-of-00002.safetensors", "b": "model-00002-of-00002.safetensors"}})";
    writeFile(snaps + "bbb/model.safetensors.index.json", index);
    writeFile(snaps + "bbb/model-00001-of-00002.safetensors", shard(4));
    // A part under incomplete/ does not stand in for the missing shard, but its two bytes count
    // towards the partial size.
    writeFile(repo + "/incomplete/bbb/model-00002-of-00002.safetensors.part", "12");
    EXPECT_FALSE(LocalModelManager::modelDirectory("owner/tiny"));
    const auto partial = LocalModelManager::diskState("owner/tiny");
    EXPECT_EQ(partial.kind(), LocalModelManager::ModelState::Kind::notDownloaded);
    EXPECT_EQ(partial.bytes(), LocalModelManager::directorySize(repo));
    EXPECT_GT(partial.bytes(), 0);

    // An older revision with only json files never counts; one complete by our marker does.
    writeFile(snaps + "aaa/config.json", "{}");
    EXPECT_FALSE(LocalModelManager::modelDirectory("owner/tiny"));
    // Copied by hand, without our marker: each weight file must hold what its header says.
    for (int change : {-1, 1}) {
        // One data byte too few and one too many are both refused, so the size must match exactly
        // rather than reach a minimum.
        writeFile(snaps + "aaa/model.safetensors", shard(2, change));
        EXPECT_FALSE(LocalModelManager::modelDirectory("owner/tiny")) << "a weight file " << change << " bytes off";
    }
    // Read as a header length, the first eight bytes of this text give a number far beyond the
    // size of the file.
    writeFile(snaps + "aaa/model.safetensors", "not a safetensors file");
    EXPECT_FALSE(LocalModelManager::modelDirectory("owner/tiny"));
    writeFile(snaps + "aaa/model.safetensors", shard(2));
    // "bbb" is the greater name but still lacks a shard, so completeness is decided before names
    // are compared.
    EXPECT_EQ(LocalModelManager::modelDirectory("owner/tiny"), snaps + "aaa") << "config.json and model.safetensors";

    // Every file in the index now exists, yet the last byte of the second shard is missing; being
    // present is not enough.
    writeFile(snaps + "bbb/model-00002-of-00002.safetensors", shard(4, -1));
    EXPECT_EQ(LocalModelManager::modelDirectory("owner/tiny"), snaps + "aaa") << "a shard cut short";
    writeFile(snaps + "bbb/model-00002-of-00002.safetensors", shard(4));
    EXPECT_EQ(LocalModelManager::modelDirectory("owner/tiny"), snaps + "bbb") << "every shard whole: the greater name";

    // Has neither a config.json nor a valid weight file, so it is passed over despite the greatest
    // name.
    writeFile(snaps + "ccc/weights.safetensors", "1");
    EXPECT_EQ(LocalModelManager::modelDirectory("owner/tiny"), snaps + "bbb");
    // The marker is an empty file named after the snapshot. It is taken at its word: the same
    // one-byte weight file that did not count before now does.
    writeFile(repo + "/complete/ccc", "");
    EXPECT_EQ(LocalModelManager::modelDirectory("owner/tiny"), snaps + "ccc") << "our marker";

    const auto state = LocalModelManager::diskState("owner/tiny");
    EXPECT_EQ(state.kind(), LocalModelManager::ModelState::Kind::downloaded);
    // The link lies inside the repository folder and points at a weight file, so following it
    // would count that file twice.
    QFile::link(snaps + "ccc/weights.safetensors", repo + "/link.safetensors");
    EXPECT_EQ(LocalModelManager::directorySize(repo), state.bytes()) << "a symbolic link adds nothing";
    // In order: bbb's config, index and first shard, the part, aaa's config and weights, bbb's
    // second shard, ccc's weights. The marker adds nothing, as it is empty.
    EXPECT_EQ(state.bytes(), 2 + index.size() + shard(4).size() + 2 + 2 + shard(2).size() + shard(4).size() + 1)
        << "every regular file under the repository folder";

    // Ids without an owner and a name are answered as not downloaded instead of raising an error.
    EXPECT_EQ(LocalModelManager::diskState("tiny"), LocalModelManager::ModelState::notDownloaded());
    EXPECT_FALSE(LocalModelManager::modelDirectory("/tiny"));
}

TEST(LocalOutput, CleansReasoningChannelsAndEndTokens)
{
    // Closed reasoning blocks vanish, and an unclosed one takes the rest of the text with it. A
    // lone closing tag stays. When a closing tag comes before the first opening one, everything
    // from <think> on is dropped, "late" included. Of the channel forms, analysis is removed while
    // final and commentary text is kept, even if cut off. The ends are trimmed last, as "Between
    // after" and "plain" show.
    const struct {
        const char* raw;
        const char* clean;
    } cases[] = {
        {"<think>plan</think>Answer", "Answer"},
        {"<think>a</think>Between<think>b</think> after", "Between after"},
        {"Answer <think>still thinking", "Answer"},
        {"x</think> y", "x</think> y"},
        {"early</think> <think>a</think>late", "early</think>"},
        {"<|channel>notes<channel|>Answer", "Answer"},
        {"Answer<|channel>unclosed", "Answer"},
        {"<|channel|>analysis<|message|>think<|end|><|channel|>final<|message|>Done<|return|>", "Done"},
        {"<|channel|>analysis only", ""},
        {"<|channel|>commentary<|message|>partial", "partial"},
        {"Answer<|im_end|>", "Answer"},
        {"Answer<turn|>\n", "Answer"},
        {"  \n plain \n", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalClient::cleanOutput(QString::fromUtf8(c.raw)), QString::fromUtf8(c.clean)) << c.raw;
}

TEST(LocalOutput, AssemblesTurnsAndLogsEmptyReplies)
{
    runtime::ToolCall call{"click", TemplateValue::object({{"x", 3}, {"label", "OK"}}), std::string("local_AB12CD34")};
    const AssistantTurn tools = LocalClient::assembleTurn("", {call}, 10, 4);
    EXPECT_EQ(tools.text, "");
    // The calls decide the stop reason, whatever the text is.
    EXPECT_EQ(tools.stopReason, "tool_use");
    // Only the call is there: a turn without text gets no empty text block.
    ASSERT_EQ(tools.rawContent.size(), 1u);
    EXPECT_EQ(tools.rawContent[0], JSONValue::object({{"type", "tool_use"}, {"id", "local_AB12CD34"}, {"name", "click"},
                                                      {"input", JSONValue::object({{"x", 3}, {"label", "OK"}})}}));
    EXPECT_EQ(tools.inputTokens, 10);
    EXPECT_EQ(tools.outputTokens, 4);
    EXPECT_EQ(tools.totalTokens, 14);
    // A turn that consists of calls alone is not an empty reply.
    EXPECT_FALSE(logText().contains("boş yanıt"));

    // NaN cannot be written as JSON, so the whole input becomes an empty object, while the call
    // itself is kept.
    runtime::ToolCall broken{"f", TemplateValue::object({{"x", std::nan("")}}), std::string("id")};
    EXPECT_EQ(LocalClient::assembleTurn("Hi", {broken}, 0, 0).toolUses[0].input, JSONValue(JSONValue::Object{}));
    const AssistantTurn both = LocalClient::assembleTurn("Hi", {call}, 0, 0);
    ASSERT_EQ(both.rawContent.size(), 2u);
    // The text comes before the calls.
    EXPECT_EQ(both.rawContent[0], text("Hi"));

    // "<think>" and 293 characters make the 300 the log reports; the first "a" is swapped for a
    // line break, which keeps the length.
    const QString raw = "<think>" + QString(293, QLatin1Char('a')).replace(0, 1, "\n");
    const AssistantTurn empty = LocalClient::assembleTurn(raw, {}, 0, 0);
    EXPECT_TRUE(empty.rawContent.empty());
    EXPECT_EQ(empty.stopReason, "end_turn");
    // Line breaks are replaced before the text is cut to 200 characters: "<think>" is 7, the
    // return sign with its two spaces 3, and 190 letters fill the rest. Cutting first would leave
    // 192 letters.
    EXPECT_TRUE(logText().contains("Yerel model boş yanıt üretti — ham 300 karakter: <think> \u23CE "
                                   + QString(190, QLatin1Char('a')) + "…"))
        << logText().toStdString();
}

TEST(LocalMessages, ConvertsConversationMessages)
{
    const QByteArray png = pngBase64();
    // One user message with two tool results, then loose text, a good image and one that cannot be
    // decoded.
    const JSONValue toolResults = JSONValue::object(
        {{"role", "user"},
         {"content", JSONValue::array({JSONValue::object({{"type", "tool_result"}, {"tool_use_id", "t1"},
                                                          {"content", JSONValue::array({text("one")})}}),
                                       JSONValue::object({{"type", "tool_result"}, {"tool_use_id", "t2"},
                                                          {"content", JSONValue::array({image(png)})}}),
                                       text("look"), image(png), image("%%not base64%%")})}});
    const std::vector<ChatMessage> vision = LocalClient::chatMessages(toolResults, true);
    // The two tool results, an extra message that carries the second one's image, and one user
    // message for everything else.
    ASSERT_EQ(vision.size(), 4u);
    EXPECT_EQ(vision[0].role, ChatMessage::Role::Tool);
    EXPECT_EQ(vision[0].content, "one");
    EXPECT_EQ(vision[0].toolCallId, "t1");
    EXPECT_EQ(vision[1].content, "") << "with an image the text stays empty";
    EXPECT_EQ(vision[2].content, "Image from the tool result:");
    EXPECT_EQ(vision[2].images.size(), 1u);
    EXPECT_EQ(vision[3].role, ChatMessage::Role::User);
    // Text and notes are joined by line breaks. The good image leaves no note, since it travels in
    // images.
    EXPECT_EQ(vision[3].content, "look\n[The image could not be read.]");
    ASSERT_EQ(vision[3].images.size(), 1u);
    EXPECT_EQ(vision[3].images[0].size(), QSize(4, 3));

    const std::vector<ChatMessage> blind = LocalClient::chatMessages(toolResults, false);
    // One message fewer than with vision: the note takes the image's place inside the tool result,
    // so no extra message is needed.
    ASSERT_EQ(blind.size(), 3u);
    const std::string note =
        "[There was an image here; the selected offline model cannot process images. Tell the user if it matters.]";
    EXPECT_EQ(blind[1].content, note);
    // One note for each image. The undecodable one gets the same note here, not the one about an
    // unreadable image.
    EXPECT_EQ(blind[2].content, "look\n" + note + "\n" + note);
    EXPECT_TRUE(blind[2].images.empty());

    // Three calls: one whole, one without a name, and one without an id and input.
    const JSONValue assistant = JSONValue::object(
        {{"role", "assistant"},
         {"content", JSONValue::array({JSONValue::object({{"type", "tool_use"}, {"id", "c1"}, {"name", "f"},
                                                          {"input", JSONValue::object({{"n", nullptr}, {"k", 2}})}}),
                                       JSONValue::object({{"type", "tool_use"}, {"id", "c2"}}),
                                       JSONValue::object({{"type", "tool_use"}, {"name", "g"}})})}});
    const std::vector<ChatMessage> calls = LocalClient::chatMessages(assistant, false);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].content, "");
    ASSERT_EQ(calls[0].toolCalls.size(), 2u) << "a tool_use without a name is left out";
    EXPECT_EQ(calls[0].toolCalls[0].id, "c1");
    // Null arrives as the text "null", while the integer keeps its type.
    EXPECT_EQ(calls[0].toolCalls[0].arguments, TemplateValue::object({{"n", "null"}, {"k", 2}}));
    EXPECT_EQ(calls[0].toolCalls[1].name, "g");
    // A missing id stays missing; none is made up during the conversion.
    EXPECT_FALSE(calls[0].toolCalls[1].id);
    // Missing input becomes an empty object, so the arguments are an object either way.
    EXPECT_EQ(calls[0].toolCalls[1].arguments, TemplateValue(TemplateValue::Object{}));

    const auto count = [](JSONValue m) { return LocalClient::chatMessages(m, true).size(); };
    EXPECT_EQ(count(JSONValue::object({{"role", "assistant"}, {"content", "Hi"}})), 1u);
    // A system message inside the conversation is passed on as a user message.
    EXPECT_EQ(LocalClient::chatMessages(JSONValue::object({{"role", "system"}, {"content", "Hi"}}), true)[0].role,
              ChatMessage::Role::User);
    EXPECT_EQ(count(JSONValue::object({{"role", "user"}, {"content", ""}})), 0u);
    // Content that is neither text nor a list gives no message. The next three lines go on to no
    // content, no role and no object at all, and none of them may fail.
    EXPECT_EQ(count(JSONValue::object({{"role", "user"}, {"content", JSONValue::object({{"a", 1}})}})), 0u);
    EXPECT_EQ(count(JSONValue::object({{"role", "user"}})), 0u);
    EXPECT_EQ(count(JSONValue::object({})), 0u);
    EXPECT_EQ(count(JSONValue("text")), 0u);
}

TEST(LocalMessages, ToolResultsAndToolSpecs)
{
    const auto result = [](JSONValue block) { return LocalClient::toolResultContent(block, true).text; };
    // An error without content is the bare prefix, with no line break after it.
    EXPECT_EQ(result(JSONValue::object({{"type", "tool_result"}, {"is_error", true}})), "ERROR:");
    EXPECT_EQ(result(JSONValue::object({{"type", "tool_result"}, {"is_error", true},
                                        {"content", JSONValue::array({text("boom")})}})),
              "ERROR:\nboom");
    EXPECT_EQ(result(JSONValue::object({{"type", "tool_result"}, {"content", JSONValue::array({})}})), "(empty result)");
    // Tool results are read only from a list of blocks, unlike whole messages, where plain text
    // such as "Hi" above is accepted.
    EXPECT_EQ(result(JSONValue::object({{"type", "tool_result"}, {"content", "plain text is not read"}})),
              "(empty result)");

    ToolDefinition tool;
    tool.name = "get_time";
    // The result of objectValue() is dereferenced unchecked, so this literal must remain a valid
    // JSON object.
    tool.payload = *JSONValue::parse(std::string_view(
        R"({"name":"get_time","description":"Now.","input_schema":{"type":"object","properties":{"tz":{"type":"string","default":null}}}})"))
                        .objectValue();
    const std::optional<TemplateValue> description = LocalClient::toolSpec(tool);
    ASSERT_TRUE(description);
    // input_schema is renamed to parameters and everything is wrapped in a function entry. The
    // null default deep in the schema becomes the text "null", as it does in call arguments.
    EXPECT_EQ(*description, TemplateValue::parseJSON(
                         R"({"type":"function","function":{"name":"get_time","description":"Now.","parameters":{"type":"object","properties":{"tz":{"type":"string","default":"null"}}}}})"));
    // A server tool has no spec, so callers must expect an empty result.
    EXPECT_FALSE(LocalClient::toolSpec(ToolDefinition::serverTool("web_search", "web_search_1")));

    EXPECT_EQ(LocalClient::sendableValue(JSONValue(2.5)).kind(), TemplateValue::Kind::Number);
    // Whole numbers and fractions keep separate kinds, so 2 is not turned into 2.0.
    EXPECT_EQ(LocalClient::sendableValue(JSONValue(2)).kind(), TemplateValue::Kind::Integer);
    EXPECT_EQ(LocalClient::sendableValue(JSONValue(true)), TemplateValue(true));
}

TEST(LocalClientFingerprint, SortedKeysAndUnwritableValues)
{
    // The same message as the one below, with the keys in another order both in the message and in
    // the block inside it.
    const JSONValue a = JSONValue::parse(std::string_view(R"({"role":"user","content":[{"type":"text","text":"hi"}]})"));
    const JSONValue b = JSONValue::parse(std::string_view(R"({"content":[{"text":"hi","type":"text"}],"role":"user"})"));
    // Keys are sorted at every level before hashing, so two equal messages match however they were
    // built.
    EXPECT_EQ(LocalClient::messageFingerprint(a), LocalClient::messageFingerprint(b));
    EXPECT_NE(LocalClient::messageFingerprint(a), LocalClient::messageFingerprint(JSONValue("hi")));
    // NaN has no JSON form, so there is nothing to hash and the result is 0 instead of an error.
    EXPECT_EQ(LocalClient::messageFingerprint(JSONValue::object({{"x", std::nan("")}})), 0);
}
