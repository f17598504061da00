#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <gtest/gtest.h>

namespace vorlex::test {

// No package ships Gemma 4's tokenizer. Gemma 3's (the same vocabulary, its normaliser, byte
// fallback and decoders) stands in, with Gemma 4's markers in place of unused tokens at the
// ids of Gemma 4's own: 48–52 for the calls, their results and <|"|>, 105 and 106 for the
// turns. The thinking and image markers' ids are stand-ins.
struct GemmaMarker {
    const char* gemma3;
    const char* gemma4; // as JSON writes it
};
inline constexpr GemmaMarker kGemmaMarkers[] = {
    {"<unused40>", "<|tool>"},          {"<unused41>", "<tool|>"},          {"<unused42>", "<|tool_call>"},
    {"<unused43>", "<tool_call|>"},     {"<unused44>", "<|tool_response>"}, {"<unused45>", "<tool_response|>"},
    {"<unused46>", "<|\\\"|>"},         {"<unused92>", "<|think|>"},        {"<unused94>", "<|channel>"},
    {"<unused95>", "<channel|>"},       {"<start_of_turn>", "<|turn>"},     {"<end_of_turn>", "<turn|>"},
    {"<start_of_image>", "<|image>"},   {"<end_of_image>", "<image|>"},     {"<unused2978>", "<|image|>"},
};

// The chat template of Gemma 4's later published form, committed beside the runtime tests.
inline QString gemma4Template() { return QStringLiteral(VORLEX_RUNTIME_TEST_DIR "/gemma4_chat_template.jinja"); }

// A Gemma 4 tokenizer folder at folder from Gemma 3's files in data, with templatePath as its
// chat template; false after a failure it adds. Each marker becomes special, as Gemma 4's are.
inline bool writeGemma4Tokenizer(const QString& data, const QString& folder, const QString& templatePath = gemma4Template())
{
    QFile source(data + QStringLiteral("/tokenizer.json"));
    if (!QDir().mkpath(folder) || !source.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << source.fileName().toStdString();
        return false;
    }
    QByteArray json = source.readAll();
    for (const GemmaMarker& marker : kGemmaMarkers) {
        const QByteArray from = QByteArray("\"") + marker.gemma3 + "\"", to = QByteArray("\"") + marker.gemma4 + "\"";
        const QByteArray content = "\"content\": " + from;
        const qsizetype entry = json.indexOf(content);
        const qsizetype flag = json.indexOf("\"special\": false", entry);
        if (entry >= 0 && flag >= 0 && flag < json.indexOf('}', entry))
            json.replace(flag, qsizetype(sizeof "\"special\": false" - 1), "\"special\": true");
        if (entry < 0 || json.count(from) != 2) {
            ADD_FAILURE() << "Gemma 3's tokenizer has no single " << marker.gemma3;
            return false;
        }
        json.replace(from, to);
    }
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile out(folder + QLatin1Char('/') + name);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size())
            return true;
        ADD_FAILURE() << "cannot write " << out.fileName().toStdString();
        return false;
    };
    QFile templateFile(templatePath);
    if (!templateFile.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << templatePath.toStdString();
        return false;
    }
    return write(QStringLiteral("tokenizer.json"), json) && write(QStringLiteral("chat_template.jinja"), templateFile.readAll())
           && write(QStringLiteral("tokenizer_config.json"),
                    R"({"bos_token": "<bos>", "eos_token": "<turn|>", "pad_token": "<pad>", "unk_token": "<unk>",)"
                    R"( "tokenizer_class": "GemmaTokenizer", "padding_side": "left"})");
}

} // namespace vorlex::test
