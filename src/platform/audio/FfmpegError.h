#pragma once

#include "foundation/AppError.h"

#include <QtCore/QString>

extern "C" {
#include <libavutil/error.h>
}

namespace vorlex {

// FFmpeg's own text for an error code.
inline QString ffmpegText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Throws AppError "what: FFmpeg's text" for a negative code.
inline void checkFfmpeg(int code, const char* what)
{
    if (code < 0)
        throw AppError(QString::fromLatin1(what) + QStringLiteral(": ") + ffmpegText(code));
}

} // namespace vorlex
