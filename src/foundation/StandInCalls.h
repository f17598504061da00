#pragma once

#include <QtCore/QString>

#include <functional>

namespace vorlex::StandInCalls {

// The services that later subsystems build are stand-ins until then: each of their operations
// does nothing but report its name here ("TaskCenter.attachState"), so a test can check the
// order in which the application calls them. Nobody listens outside tests. Main thread only.
inline std::function<void(const QString& call)>& listener()
{
    static std::function<void(const QString&)> fn;
    return fn;
}

inline void record(const char* call)
{
    if (const auto& fn = listener())
        fn(QString::fromLatin1(call));
}

} // namespace vorlex::StandInCalls
