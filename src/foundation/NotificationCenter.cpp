/*
 * Sends every post through the single posted signal; each observer's lambda compares the name and
 * calls its function only on an exact, case-sensitive match.
 */
#include "foundation/NotificationCenter.h"

namespace vorlex {

NotificationCenter& NotificationCenter::shared()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString& name) { Q_EMIT posted(name); }

QMetaObject::Connection NotificationCenter::observe(const QString& name, QObject* context, std::function<void()> fn)
{
    return connect(this, &NotificationCenter::posted, context, [name, fn = std::move(fn)](const QString& posted) {
        if (posted == name)
            fn();
    });
}

} // namespace vorlex
