#pragma once

#include "foundation/CancelToken.h"
#include "foundation/JSONValue.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace vorlex {

// The system voices that could still be downloaded, read afresh from the voice asset
// catalogues (folders of XML property lists) on every load. No state of its own.
//
// espeak-ng ships every voice it has in its own data, and the MBROLA databases it can also
// speak with are not in Debian's main archive, so on Linux there is no catalogue of voices
// still to download: catalogFolders() is empty and load completes with the empty list.
class VoiceCatalog {
public:
    enum class Quality { compact, enhanced, premium, other };

    struct Entry {
        QString id;
        QString name;
        QString language;
        Quality quality = Quality::other;
        std::optional<QString> gender;
        qint64 bytes = 0;

        bool operator==(const Entry&) const = default;
    };

    static QString rawValue(Quality quality);
    static std::optional<Quality> qualityFromRawValue(const QString& text);
    // Higher first in the list: premium 3, enhanced 2, compact 1, other 0.
    static int rank(Quality quality);
    static QString labelKey(Quality quality);
    static QString label(Quality quality);
    // The fourth "."-separated part of the id read as a quality; other when there is none.
    static Quality qualityFromVoiceId(const QString& id);

    // The catalogue folders of this system, in the order they are read.
    static QStringList catalogFolders();

    // The voices for the locale's language (its part before the first "-") that are not
    // installed, best quality first and then by name in the user's collation. Never fails; the
    // reading runs off the calling thread.
    static QCoro::Task<std::vector<Entry>> load(QString localeIdentifier, QStringList installedIdentifiers,
                                                QStringList folders = catalogFolders(), CancelToken token = {});

    // Every voice of the folders' "*.xml" catalogues, one entry an id (the largest download,
    // the first seen among equals); unreadable files and incomplete assets are skipped.
    static std::vector<Entry> scanCatalogs(const QStringList& folders);
    // One asset dictionary of a catalogue, or none when it lacks what an entry needs.
    static std::optional<Entry> parseAsset(const JSONValue& asset);
};

} // namespace vorlex
