#pragma once

#include "support/TokenizerData.h"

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

} // namespace vorlex::test
