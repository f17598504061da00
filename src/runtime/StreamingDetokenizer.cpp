#include "runtime/StreamingDetokenizer.h"

#include "runtime/LocalRuntime.h"

namespace vorlex::runtime {
namespace {
// Bytes at the end of text that begin a UTF-8 character not yet complete, or a replacement
// character that a decoder put in place of one.
size_t unfinishedTail(const std::string& text)
{
    static const std::string replacement = "\xEF\xBF\xBD";
    if (text.size() >= 3 && text.compare(text.size() - 3, 3, replacement) == 0)
        return 3;
    for (size_t back = 1; back <= std::min<size_t>(3, text.size()); ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}
} // namespace

std::string StreamingDetokenizer::pending() const { return m_tokenizer.decode(m_segment, false); }

std::string StreamingDetokenizer::add(int32_t token)
{
    m_segment.push_back(token);
    const std::string text = pending();
    const size_t ready = text.size() - unfinishedTail(text);
    std::string out = ready > m_emitted ? text.substr(m_emitted, ready - m_emitted) : std::string();
    m_emitted = std::max(m_emitted, ready);
    // A finished line, or a long run of finished text, starts a new segment, so decoding
    // stays short on long replies.
    if (ready == text.size() && !text.empty() && (text.back() == '\n' || m_segment.size() >= 64)) {
        m_segment.clear();
        m_emitted = 0;
    }
    return out;
}

std::string StreamingDetokenizer::finish()
{
    const std::string text = pending();
    std::string out = text.size() > m_emitted ? text.substr(m_emitted) : std::string();
    m_segment.clear();
    m_emitted = 0;
    return out;
}

} // namespace vorlex::runtime
