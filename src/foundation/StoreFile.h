#pragma once

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "foundation/CorruptFile.h"
#include "foundation/Log.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace vorlex {

// The log lines of one store's loading, each followed by the cause.
struct StoreFileTexts {
    QString unreadable;
    QString undecodable;
    QString cannotSetAside;
};

// Reads and decodes a store's file: nothing when there is none. A file that cannot be read is
// left alone, and so is one that does not decode and cannot be moved aside: blocked is then
// set, and the store must not write over it. A file that does not decode is moved aside.
template <typename Decode>
auto loadStoreFile(const QString& path, Decode decode, const StoreFileTexts& texts, bool& blocked)
    -> std::optional<decltype(decode(QByteArray()))>
{
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::read(path);
    } catch (const AppError& error) {
        blocked = true;
        logError(texts.unreadable + error.localizedDescription());
        return std::nullopt;
    }
    if (!bytes)
        return std::nullopt;
    try {
        return decode(*bytes);
    } catch (const AppError& error) {
        logError(texts.undecodable + error.localizedDescription());
        try {
            moveCorruptFileAside(path);
        } catch (const AppError& moveError) {
            blocked = true;
            logError(texts.cannotSetAside + moveError.localizedDescription());
        }
    }
    return std::nullopt;
}

} // namespace vorlex
