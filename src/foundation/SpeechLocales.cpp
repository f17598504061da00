#include "foundation/SpeechLocales.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

namespace vorlex {

QStringList onDeviceSpeechLocales()
{
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};

    // A model folder is named after its locale and holds the acoustic model in a folder of the
    // same name; "mdef" is the one file every acoustic model has.
    static const QRegularExpression localeName(QStringLiteral("^([a-z]{2,3})-([a-z]{2})$"));
    QStringList locales;
    for (const QString& dataDir : dataDirs) {
        const QDir models(dataDir + QStringLiteral("/pocketsphinx/model"));
        for (const QString& name : models.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const auto match = localeName.match(name);
            if (!match.hasMatch() || !QFileInfo::exists(models.filePath(name + QLatin1Char('/') + name + QStringLiteral("/mdef"))))
                continue;
            const QString identifier = match.captured(1) + QLatin1Char('-') + match.captured(2).toUpper();
            if (!locales.contains(identifier))
                locales.append(identifier);
        }
    }
    locales.sort();
    return locales;
}

} // namespace vorlex
