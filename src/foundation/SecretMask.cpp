/*
 * Runs four patterns over the text in turn, each on what the one before left. Those that capture a
 * prefix put it back, so the reader still sees which field or address held the value.
 */
#include "foundation/SecretMask.h"

#include <QtCore/QRegularExpression>

namespace vorlex {

QString maskSecrets(QString text)
{
    static const QRegularExpression bearer(QStringLiteral(R"((\bBearer\s+)[A-Za-z0-9._~+/=-]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression keyShapes(QStringLiteral(
        R"(\b(?:sk-[A-Za-z0-9_-]{16,}|AIza[0-9A-Za-z_-]{30,}|gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,})"
        R"(|xox[abprs]-[A-Za-z0-9-]{10,}|glpat-[A-Za-z0-9_-]{20,}|AKIA[0-9A-Z]{16})\b)"));
    static const QRegularExpression namedValue(
        QStringLiteral(R"(\b((?:api[_-]?key|access[_-]?token|refresh[_-]?token|client[_-]?secret|secret|token|password|passwd))"
                       R"(["']?\s*[:=]\s*["']?)[^\s"',;&]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression urlPassword(QStringLiteral(R"((\b[A-Za-z][A-Za-z0-9+.-]*://[^/\s:@]*:)[^/\s@]+@)"));
    text.replace(bearer, QStringLiteral("\\1***"));
    text.replace(keyShapes, QStringLiteral("***"));
    text.replace(namedValue, QStringLiteral("\\1***"));
    text.replace(urlPassword, QStringLiteral("\\1***@"));
    return text;
}

} // namespace vorlex
