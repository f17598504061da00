#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vorlex::bench {

// Points HOME and the XDG folders at a temporary folder for as long as it lives, so that the
// settings, stores and logs a benchmark makes never land in the user's. Made before the
// application object, which reads some of them once.
class ScratchHome {
public:
    ScratchHome()
    {
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            qputenv(variable, m_folder.path().toUtf8());
    }

    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
};

// The time below which that share of the times lies (0.5: the median); 0 for no times.
inline double percentile(std::vector<double> times, double share)
{
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, std::size_t(double(times.size()) * share))];
}

inline double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// The machine's load averages over 1, 5 and 15 minutes as the kernel gives them ("3.12 2.80
// 2.41"), printed beside figures measured on a shared machine.
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

} // namespace vorlex::bench
