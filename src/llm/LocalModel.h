#pragma once

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace vorlex {

// One on-device model the program offers: a public repository of the model hub, with its
// display texts in the interface language current when the catalogue was read.
struct LocalModel {
    QString id; // the hub's "owner/name"; also the stored "localModel" setting
    QString name;
    QString detail;
    QString sizeText;
    bool vision = false;

    bool operator==(const LocalModel&) const = default;

    // The fixed list, in its order, with texts looked up afresh on every call.
    static std::vector<LocalModel> catalogue();
    // The entry with exactly this id (case-sensitive).
    static std::optional<LocalModel> find(const QString& id);
    // "~" + the number in the interface language's locale with at most one fraction digit
    // + " GB": ~2.3 GB, ~63 GB.
    static QString formatSize(double gigabytes);
};

} // namespace vorlex
