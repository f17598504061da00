#pragma once

#include <QtCore/QString>

#include <string>
#include <string_view>
#include <vector>

// UTF-8 helpers shared by the tokenizer and the template interpreter. Text is kept as UTF-8
// bytes; code points are decoded only where an operation counts or classifies characters.
namespace vorlex::runtime::utf8 {

// Decodes one code point at `pos` and advances it. An invalid or cut-off sequence yields
// U+FFFD and advances past its maximal valid prefix (at least one byte).
char32_t next(std::string_view text, size_t& pos);

void append(std::string& out, char32_t codePoint);

bool isValid(std::string_view text);

// Replaces every invalid sequence with U+FFFD, one per maximal invalid subpart, the way
// Python's "replace" error handler and the hubs' decoders do.
std::string lossy(std::string_view bytes);

std::u32string decode(std::string_view text);
std::string encode(std::u32string_view codePoints);

size_t length(std::string_view text);

// The text as a QString with every code point kept. QString::fromUtf8 drops a leading U+FEFF
// as a byte-order mark, but in a segment of a prompt or a reply it is a character like any
// other (the vocabularies have tokens for it).
QString toQString(std::string_view text);

// White space as Python's str.isspace() and the \s of its regular expressions see it.
bool isPythonSpace(char32_t c);

// The Unicode White_Space property.
bool isWhiteSpace(char32_t c);

} // namespace vorlex::runtime::utf8
