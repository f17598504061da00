#include "foundation/CorruptFile.h"

#include "foundation/AppError.h"
#include "foundation/Clock.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace vorlex {

QString moveCorruptFileAside(const QString& path)
{
    QString target = path + QStringLiteral(".corrupt");
    const QString stamp = Clock::sharedNow().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; QFileInfo::exists(target); ++n) {
        target = path + QLatin1Char('.') + stamp + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString())
            + QStringLiteral(".corrupt");
    }
    // A plain rename: the target is in the same folder, and a copy would leave the file in place.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        throw AppError(QString::fromStdString(std::generic_category().message(errno)));
    return target;
}

} // namespace vorlex
