#include "FamilyModel.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

namespace vorlex::test {
namespace {

// A child process, not a timer: the limit only bounds a hung interpreter.
bool runPython(QProcess& process, const QStringList& arguments)
{
    process.start(QStringLiteral(VORLEX_PYTHON), arguments);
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

QJsonObject runModelReference(const QStringList& arguments)
{
    QProcess process;
    if (!runPython(process, QStringList{QStringLiteral(VORLEX_REFERENCE_SCRIPT)} + arguments))
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

} // namespace vorlex::test
