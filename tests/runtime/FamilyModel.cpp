/*
 * Runs the Python scripts that write tiny model folders and compute reference results, and hands
 * their JSON back to the tests. Both kinds of call build an argument list that starts with the
 * script's path and pass through runPython. A script that does not succeed becomes a failure of
 * the calling test there, so the callers need not report it again.
 */
#include "FamilyModel.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

namespace vorlex::test {
namespace {

// A child process, not a timer: the limit only bounds a hung interpreter.
bool runPython(QProcess& process, const QStringList& arguments)
{
    process.start(QStringLiteral(VORLEX_PYTHON), arguments);
    // waitForFinished also returns false when the interpreter could not be started, so that case
    // is reported here too.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << arguments.first().toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

} // namespace

void writeFamilyModel(const QString& folder, const char* kind, const QStringList& options)
{
    QProcess process;
    runPython(process, QStringList{QStringLiteral(VORLEX_MODEL_WRITER), folder, QString::fromLatin1(kind)} + options);
}

namespace {
QJsonObject runScript(const QString& script, const QStringList& arguments)
{
    QProcess process;
    if (!runPython(process, QStringList{script} + arguments))
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}
} // namespace

QJsonObject runModelReference(const QStringList& arguments)
{
    // Gemma 4 and gpt-oss folders have references of their own beside the one of the other
    // families.
    QString script = QStringLiteral(VORLEX_REFERENCE_SCRIPT);
    for (const QString& argument : arguments) {
        // Arguments that are no folder have no config.json to open and are passed over: in
        // {"--vision", folder, pixels} the second one decides.
        QFile config(QDir(argument).filePath(QStringLiteral("config.json")));
        if (config.open(QIODevice::ReadOnly)) {
            const QString type = QJsonDocument::fromJson(config.readAll())["model_type"].toString();
            // Type "gpt_oss" gives gpt_oss_reference.py in the default script's directory.
            if (type == QLatin1String("gemma4") || type == QLatin1String("gpt_oss"))
                script = QFileInfo(script).dir().filePath(type + QStringLiteral("_reference.py"));
            break;
        }
    }
    return runScript(script, arguments);
}

QJsonObject runGlmReference(const QStringList& arguments)
{
    return runScript(QStringLiteral(VORLEX_GLM_REFERENCE_SCRIPT), arguments);
}

} // namespace vorlex::test
