/*
 * Decides from position and content whether a drag can be taken, reports highlight changes through
 * onTargetChanged and passes dropped files to onDropURLs. updateTarget follows the drag; ended or
 * performDrop has to finish it, since they clear the highlight. Without isInsideIsland no position
 * counts as inside.
 */
#include "notch/DropHandler.h"

#include "foundation/Log.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>

namespace vorlex {

std::optional<QList<QUrl>> DropHandler::fileURLs(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    QList<QUrl> files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir())
            files.append(url);
    }
    if (files.isEmpty())
        return std::nullopt;
    return files;
}

void DropHandler::setTargeted(bool targeted)
{
    // Moves repeat the same answer many times; onTargetChanged hears only real changes.
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    if (onTargetChanged)
        onTargetChanged(targeted);
}

bool DropHandler::updateTarget(const QPointF& global, const QMimeData* data)
{
    const bool ok = fileURLs(data).has_value() && inside(global);
    setTargeted(ok);
    return ok;
}

void DropHandler::ended()
{
    setTargeted(false);
}

bool DropHandler::performDrop(const QPointF& global, const QMimeData* data)
{
    bool taken = false;
    if (inside(global)) {
        if (const auto files = fileURLs(data)) {
            if (onDropURLs)
                onDropURLs(*files);
            // Taken means inside with usable files, even when onDropURLs is not set.
            taken = true;
        }
    }
    if (!taken)
        logInfo(QStringLiteral("Bırakma ada bölgesinin dışında kaldı."));
    setTargeted(false);
    return taken;
}

} // namespace vorlex
