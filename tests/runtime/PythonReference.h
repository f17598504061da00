#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <string>
#include <string_view>

namespace vorlex::test {

// Runs one of the Python reference scripts beside these tests with `input` on its standard
// input and returns its standard output; a failed run fails the calling test.
QByteArray runPythonReference(const QString& script, const QByteArray& input);

// A JSON string literal for `text`, to embed in a request to a reference script.
std::string jsonQuoted(std::string_view text);

// The folder of one set of real tokenizer files (fetched by scripts/fetch-test-data), or an
// empty string when it is missing; missing data fails the test under CI.
QString tokenizerDataFolder(const QString& name);

} // namespace vorlex::test

// Skips the test when the real tokenizer files are missing outside CI.
#define VORLEX_REQUIRE_TOKENIZER_DATA(variable, name)                                                      \
    const QString variable = ::vorlex::test::tokenizerDataFolder(name);                                   \
    if (variable.isEmpty())                                                                               \
        GTEST_SKIP() << "tokenizer test data missing: run scripts/fetch-test-data"
