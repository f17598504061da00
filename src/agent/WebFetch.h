#pragma once

#include "outcome/ToolOutcome.h"
#include "foundation/CancelToken.h"
#include "foundation/JSONValue.h"
#include "llm/ToolDefinition.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace vorlex {

// The "web_fetch" tool: one web page fetched from this computer and turned into plain readable
// text, cut to the model's limit and headed by its address. Every refusal and failure is a
// failure outcome for the model; nothing is logged or retried. No cookies, no cache, no
// credentials; redirects only to https or loopback addresses.
namespace WebFetch {

// The function tool the selection offers; built once.
const ToolDefinition& toolDefinition();

// Fetches input's "url" (with "max_chars"). Never throws; a cancelled token gives the
// cancelled failure.
QCoro::Task<ToolOutcome> run(JSONValue input, CancelToken token = {});

constexpr int defaultLimit = 20000;
constexpr int minimumLimit = 500;
constexpr int maximumLimit = 60000;
constexpr qsizetype bodyCap = 4000000;

QByteArray userAgent();

// The body's text by its charset name, else as UTF-8, else as Latin-1; none when no decoding
// gives text.
std::optional<QString> decodePageText(const QByteArray& bytes, const QString& charset);
QString htmlToText(const QString& html);
bool isBlockTag(const QString& buffer);
QString collapseWhitespace(const QString& text);
// The bytes up to the cap without a UTF-8 sequence cut off at the end.
QByteArray dropCutSequence(QByteArray bytes);

// Called with the body bytes read so far after each read: lets a test pace a dripping server.
std::function<void(qsizetype)>& readObserver();

} // namespace WebFetch
} // namespace vorlex
