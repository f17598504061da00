#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <gtest/gtest.h>

namespace vorlex::test {

// The folder of one set of real tokenizer files under dataFolder (where scripts/fetch-test-data
// puts them), or an empty string when it is missing. Missing data fails the test under CI, where
// scripts/test has fetched it, and skips it elsewhere.
inline QString tokenizerDataFolder(const QString& dataFolder, const QString& name)
{
    const QString folder = dataFolder + QLatin1Char('/') + name;
    if (QFile::exists(folder + QStringLiteral("/tokenizer.json")))
        return folder;
    if (!qEnvironmentVariableIsEmpty("CI"))
        ADD_FAILURE() << "tokenizer test data missing in " << folder.toStdString() << ": scripts/fetch-test-data fetches it";
    return {};
}

// A tokenizer folder at folder with the real files of data but the chat template in
// templatePath: for a family whose own files no package ships. False after a failure it adds.
inline bool writeTokenizerWithTemplate(const QString& data, const QString& folder, const QString& templatePath)
{
    QFile configFile(data + QStringLiteral("/tokenizer_config.json"));
    QFile templateFile(templatePath);
    if (!QDir().mkpath(folder) || !QFile::copy(data + QStringLiteral("/tokenizer.json"), folder + QStringLiteral("/tokenizer.json"))
        || !configFile.open(QIODevice::ReadOnly) || !templateFile.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot copy the tokenizer of " << data.toStdString() << " with " << templatePath.toStdString();
        return false;
    }
    QJsonObject config = QJsonDocument::fromJson(configFile.readAll()).object();
    config[QStringLiteral("chat_template")] = QString::fromUtf8(templateFile.readAll());
    QFile out(folder + QStringLiteral("/tokenizer_config.json"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(QJsonDocument(config).toJson()) < 0) {
        ADD_FAILURE() << "cannot write " << out.fileName().toStdString();
        return false;
    }
    return true;
}

} // namespace vorlex::test

// The real tokenizer files of `name` into `variable`, in a test whose target defines
// VORLEX_TEST_DATA_DIR; without them the test ends here (failed under CI).
#define VORLEX_REQUIRE_TOKENIZER_DATA(variable, name)                                                      \
    const QString variable = ::vorlex::test::tokenizerDataFolder(QStringLiteral(VORLEX_TEST_DATA_DIR), name); \
    if (variable.isEmpty())                                                                               \
        GTEST_SKIP() << "tokenizer test data missing: run scripts/fetch-test-data"
