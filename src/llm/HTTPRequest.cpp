/*
 * Tells whether a request holds a credential, either by its own mark or by one of its header
 * names.
 */
#include "llm/HTTPRequest.h"

#include <algorithm>

namespace vorlex {

bool isCredentialHeader(QByteArrayView name)
{
    // Names are compared whole, so "Cookie" matches while a longer name such as "Cookie2" does
    // not.
    static constexpr QByteArrayView kCredentialHeaders[] = {"authorization", "cookie", "mcp-session-id", "x-api-key",
                                                            "x-goog-api-key"};
    return std::any_of(std::begin(kCredentialHeaders), std::end(kCredentialHeaders),
                       [name](QByteArrayView credential) { return name.compare(credential, Qt::CaseInsensitive) == 0; });
}

bool HTTPRequest::carriesCredentials() const
{
    return credentialed
           || std::any_of(headers.begin(), headers.end(), [](const auto& header) { return isCredentialHeader(header.first); });
}

} // namespace vorlex
