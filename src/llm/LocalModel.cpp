/*
 * Turns a fixed table of on-device models into display records and answers lookups by id.
 * catalogue() builds a new list from the table on each call, taking the texts from Localization
 * and the size text from formatSize(), so a change of interface language shows up at the next
 * call. find() searches such a fresh list instead of the table. Nothing is cached here, so a
 * caller that keeps a record keeps its old texts.
 */
#include "llm/LocalModel.h"

#include "foundation/Localization.h"
#include "foundation/TextKey.h"

#include <QtCore/QLocale>

#include <cmath>

namespace vorlex {
namespace {

struct Entry {
    const char* id;
    const char* name; // a text key when nameIsKey
    bool nameIsKey;
    const char* detailKey;
    double gigabytes;
    bool vision;
};

// The rows run from the smallest download to the largest, and catalogue() keeps this order, so a
// new row belongs at its size.
constexpr Entry kEntries[] = {
    {"mlx-community/Qwen3-4B-4bit", "Qwen3 4B", false, textKey("model.qwen3_4b.detail"), 2.3, false},
    {"mlx-community/Ministral-3-3B-Instruct-2512-4bit", "Ministral 3 3B", false, textKey("model.ministral3_3b.detail"), 2.8, true},
    {"lmstudio-community/Qwen3-VL-4B-Instruct-MLX-4bit", textKey("model.qwen3_vl_4b.name"), true, textKey("model.qwen3_vl_4b.detail"), 3.3, true},
    {"mlx-community/gemma-4-e2b-it-4bit", "Gemma 4 E2B", false, textKey("model.gemma4_e2b.detail"), 3.6, true},
    {"mlx-community/Qwen3-8B-4bit", "Qwen3 8B", false, textKey("model.qwen3_8b.detail"), 4.7, false},
    {"mlx-community/gemma-4-e4b-it-4bit", "Gemma 4 E4B", false, textKey("model.gemma4_e4b.detail"), 5.2, true},
    {"mlx-community/Ministral-3-8B-Instruct-2512-4bit", "Ministral 3 8B", false, textKey("model.ministral3_8b.detail"), 5.6, true},
    {"mlx-community/Ministral-3-14B-Instruct-2512-4bit", "Ministral 3 14B", false, textKey("model.ministral3_14b.detail"), 8.5, true},
    {"mlx-community/gpt-oss-20b-MXFP4-Q8", "GPT-OSS 20B", false, textKey("model.gptoss_20b.detail"), 12, false},
    {"mlx-community/gemma-4-26b-a4b-it-4bit", "Gemma 4 26B A4B", false, textKey("model.gemma4_26b.detail"), 15, true},
    {"mlx-community/GLM-4.7-Flash-4bit", "GLM-4.7 Flash", false, textKey("model.glm47_flash.detail"), 17, false},
    {"mlx-community/Qwen3-30B-A3B-4bit", textKey("model.qwen3_30b.name"), true, textKey("model.qwen3_30b.detail"), 17, false},
    {"mlx-community/gemma-4-31b-it-4bit", "Gemma 4 31B", false, textKey("model.gemma4_31b.detail"), 18, true},
    {"mlx-community/Llama-3.3-70B-Instruct-4bit", "Llama 3.3 70B", false, textKey("model.llama33_70b.detail"), 40, false},
    {"mlx-community/gpt-oss-120b-MXFP4-Q8", "GPT-OSS 120B", false, textKey("model.gptoss_120b.detail"), 63, false},
};

} // namespace

std::vector<LocalModel> LocalModel::catalogue()
{
    const Localization& texts = Localization::shared();
    std::vector<LocalModel> models;
    models.reserve(std::size(kEntries));
    for (const Entry& e : kEntries) {
        // A plain name is a product name that reads the same in every language; a row with
        // nameIsKey set holds a text key here, and showing it without the lookup would print the
        // key itself.
        const QString name = e.nameIsKey ? texts.string(QString::fromLatin1(e.name)) : QString::fromUtf8(e.name);
        models.push_back({QString::fromLatin1(e.id), name, texts.string(QString::fromLatin1(e.detailKey)),
                          formatSize(e.gigabytes), e.vision});
    }
    return models;
}

std::optional<LocalModel> LocalModel::find(const QString& id)
{
    // The list is a temporary that dies with this function, so the match is moved out instead of
    // copied.
    for (LocalModel& model : catalogue())
        if (model.id == id)
            return std::move(model);
    return std::nullopt;
}

QString LocalModel::formatSize(double gigabytes)
{
    const QLocale locale(Localization::shared().languageCode());
    // Rounding comes first so that the test for a whole number sees the value to be shown: 39.96
    // becomes 40 and prints as "40", not "40.0", while 2.3 stays 2.3 and keeps its digit.
    const double rounded = std::round(gigabytes * 10) / 10;
    QString number = rounded == std::trunc(rounded) ? locale.toString(qlonglong(rounded)) : locale.toString(rounded, 'f', 1);
    // With no text from the locale, the unrounded number in plain C format stands in.
    if (number.isEmpty())
        number = QString::number(gigabytes);
    return QStringLiteral("~") + number + QStringLiteral(" GB");
}

} // namespace vorlex
