/*
 * Runs reference scripts as child processes and turns their JSON replies into Qt values, so that
 * tests can compare results with an independent implementation. A request is assembled as text
 * with jsonQuoted, goes to the script's standard input, and the answer is parsed from its standard
 * output. A failed run is recorded with ADD_FAILURE and gives an empty result; the caller goes on
 * running and has to check the size of what it gets.
 */
#include "PythonReference.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <cstdio>

namespace vorlex::test {

QByteArray runPythonReference(const QString& script, const QByteArray& input)
{
    QProcess process;
    process.setProgram(QStringLiteral(VORLEX_PYTHON3));
    process.setArguments({QStringLiteral(VORLEX_RUNTIME_TEST_DIR) + QLatin1Char('/') + script});
    process.start();
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "cannot start " << VORLEX_PYTHON3;
        return {};
    }
    process.write(input);
    // Gives the script its end of file; one that reads its input to the end would otherwise wait
    // until the time limit.
    process.closeWriteChannel();
    // A real limit on a child process, not a wait on the program's own timers.
    if (!process.waitForFinished(300000)) {
        process.kill();
        ADD_FAILURE() << script.toStdString() << " did not finish";
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << script.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

std::string jsonQuoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

QJsonArray referenceTokenIds(const QString& folder, const std::vector<std::string>& texts)
{
    std::string request = "{\"folder\": " + jsonQuoted(folder.toStdString()) + ", \"texts\": [";
    for (size_t i = 0; i < texts.size(); ++i)
        request += (i ? ", " : "") + jsonQuoted(texts[i]);
    request += "]}";
    // Output that is not JSON parses to a null document, whose array is empty.
    return QJsonDocument::fromJson(runPythonReference(QStringLiteral("reference_tokenizer.py"), QByteArray::fromStdString(request)))
        .array();
}

std::vector<int32_t> tokenIds(const QJsonArray& array)
{
    std::vector<int32_t> ids;
    for (const QJsonValue& v : array)
        ids.push_back(v.toInt());
    return ids;
}

} // namespace vorlex::test
