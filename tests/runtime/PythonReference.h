#pragma once

#include "support/TokenizerData.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QString>

#include <string>
#include <string_view>
#include <vector>

namespace vorlex::test {

// Runs one of the Python reference scripts beside these tests with `input` on its standard
// input and returns its standard output; a failed run fails the calling test.
QByteArray runPythonReference(const QString& script, const QByteArray& input);

// A JSON string literal for `text`, to embed in a request to a reference script.
std::string jsonQuoted(std::string_view text);

// reference_tokenizer.py's ids of each text with the tokenizer of folder: a list per text.
QJsonArray referenceTokenIds(const QString& folder, const std::vector<std::string>& texts);
// One of those lists as ids.
std::vector<int32_t> tokenIds(const QJsonArray& array);

} // namespace vorlex::test
