#include "foundation/SecretMask.h"

#include <QtCore/QRegularExpression>

#include <vector>

namespace vorlex {
namespace {

struct Rule {
    QRegularExpression pattern;
    // The kept part is capture 1; what follows it is replaced.
    QString replacement;
};

const std::vector<Rule>& rules()
{
    static const std::vector<Rule> all = [] {
        const auto rule = [](const char* pattern) {
            return Rule{QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption),
                        QStringLiteral("\\1***")};
        };
        return std::vector<Rule>{
            rule(R"(\b((?:bearer|basic)\s+)[A-Za-z0-9\-._~+/]{6,}=*)"),
            // The key's own prefix says which provider's it was.
            rule(R"(\b(sk-(?:ant-|proj-|svcacct-|admin-|or-)?)[A-Za-z0-9_\-]{12,})"),
            rule(R"(\b(AIza)[0-9A-Za-z_\-]{20,})"),
            rule(R"(\b(xai-)[A-Za-z0-9_\-]{12,})"),
            rule(R"(\b(hf_)[A-Za-z0-9]{12,})"),
            rule(R"(\b(gh[pousr]_|github_pat_)[A-Za-z0-9_]{12,})"),
            rule(R"(\b([a-z][a-z0-9+.\-]*://[^\s/:@]*:)[^\s/@]+(?=@))"),
            rule(R"(\b((?:access_token|refresh_token|id_token|token|api[_-]?key|client_secret|secret|password|passwd)=)[^\s&"'<>]+)"),
        };
    }();
    return all;
}

} // namespace

QString maskSecrets(const QString& text)
{
    QString masked = text;
    for (const Rule& rule : rules())
        masked.replace(rule.pattern, rule.replacement);
    return masked;
}

} // namespace vorlex
