#pragma once

#include <QtCore/QObject>

#include <functional>

namespace vorlex {

// Subscribes to a published value: fn gets the current value at once, then every change,
// delivered in context's thread. Qt signals alone only give the changes.
template <typename Source, typename Signal, typename Getter, typename Fn>
QMetaObject::Connection subscribe(Source* source, Signal changed, Getter get, QObject* context, Fn fn)
{
    fn(std::invoke(get, source));
    return QObject::connect(source, changed, context,
                            [source, get, fn]() mutable { fn(std::invoke(get, source)); });
}

} // namespace vorlex
