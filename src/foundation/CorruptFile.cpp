#include "foundation/CorruptFile.h"

#include "foundation/Clock.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace vorlex {

bool moveCorruptFileAside(const QString& path)
{
    QString target = path + QStringLiteral(".corrupt");
    const QString stamp = Clock::shared().now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; QFileInfo::exists(target); ++n) {
        target = path + QLatin1Char('.') + stamp + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString())
            + QStringLiteral(".corrupt");
    }
    return QFile::rename(path, target);
}

} // namespace vorlex
