#pragma once

#include <QtCore/QFile>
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

} // namespace vorlex::test

// The real tokenizer files of `name` into `variable`, in a test whose target defines
// VORLEX_TEST_DATA_DIR; without them the test ends here (failed under CI).
#define VORLEX_REQUIRE_TOKENIZER_DATA(variable, name)                                                      \
    const QString variable = ::vorlex::test::tokenizerDataFolder(QStringLiteral(VORLEX_TEST_DATA_DIR), name); \
    if (variable.isEmpty())                                                                               \
        GTEST_SKIP() << "tokenizer test data missing: run scripts/fetch-test-data"
