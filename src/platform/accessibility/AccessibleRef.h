#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <functional>

namespace vorlex {

// An accessible object of another application: its bus name on the accessibility bus and its
// object path. Two references are the same object exactly when both parts are equal.
struct AccessibleRef {
    QString service;
    QString path;

    bool isNull() const { return service.isEmpty() || path.isEmpty(); }
    bool operator==(const AccessibleRef&) const = default;

    // The application object of a bus name.
    static AccessibleRef applicationRoot(const QString& service)
    {
        return {service, QStringLiteral("/org/a11y/atspi/accessible/root")};
    }
};

inline size_t qHash(const AccessibleRef& ref, size_t seed = 0) { return qHashMulti(seed, ref.service, ref.path); }

} // namespace vorlex

template <>
struct std::hash<vorlex::AccessibleRef> {
    size_t operator()(const vorlex::AccessibleRef& ref) const { return vorlex::qHash(ref); }
};
