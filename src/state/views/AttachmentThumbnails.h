#pragma once

#include "records/ChatAttachment.h"

#include <QtCore/QString>
#include <QtGui/QImage>

#include <functional>
#include <optional>

namespace vorlex {

// Small pictures of attached image files for the chips and the bubbles: decoded off the main
// thread at twice the shown side (never in full), kept in one process-wide cache for the life
// of the process. Failures are not cached, so the next view tries again. Main thread only,
// except makeThumbnail.
class AttachmentThumbnails {
public:
    // The attachment's id in upper case, "-" and the side truncated to whole points.
    static QString cacheKey(const ChatAttachment& attachment, double side);
    // The file behind an attachment: its path while a file is there (a moved file is not
    // followed; the stored bookmarks of other systems cannot be resolved here).
    static std::optional<QString> resolveFile(const ChatAttachment& attachment);
    // The kind's stand-in symbol.
    static QString kindSymbol(ChatAttachment::Kind kind);
    // Hands done the cached picture at once, or one decoded on a worker thread later, on the
    // thread of context (unless context is gone by then); nothing for other kinds, a missing
    // file or one that cannot be decoded.
    static void load(const ChatAttachment& attachment, double side, QObject* context,
                     std::function<void(std::optional<QImage>)> done);
    // Decodes with the orientation applied, the longer edge at most 2 × side pixels; the
    // result's device pixel ratio is 2, so its size in points is half its pixels.
    static std::optional<QImage> makeThumbnail(const QString& file, double side);
    // What the cache holds under the key.
    static std::optional<QImage> cached(const QString& key);
};

} // namespace vorlex
