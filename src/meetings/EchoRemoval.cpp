/*
 * Drops a segment when its text turns up, nearly unchanged, in the others segments close to it in
 * time. removeEchoCopies gathers those segments once and passes each segment with them to
 * isEchoCopy, which turns both texts into element lists with echoCharacters and scores them with
 * echoSimilarity. The one value carried from call to call is the counter, which ends in the log
 * line.
 */
#include "meetings/EchoRemoval.h"

#include "foundation/Log.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace vorlex {
namespace {

constexpr uint32_t alphanumeric = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;

icu::UnicodeString toIcu(const QString& text)
{
    // The length is passed along, so a NUL inside the text does not cut it short.
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString echoNormalized(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (char32_t scalar : text.toUcs4()) {
        // The macro gives a mask with the one bit of the scalar's category, so a single AND tests
        // for all wanted categories. Spaces and punctuation go: "Evet, tamam." becomes
        // "Evettamam".
        if (U_GET_GC_MASK(UChar32(scalar)) & alphanumeric)
            kept.append(QString::fromUcs4(&scalar, 1));
    }
    return kept;
}

EchoCharacters echoCharacters(const QString& text)
{
    icu::UnicodeString lowered = toIcu(text);
    lowered.toLower(icu::Locale("tr"));
    const QString kept = echoNormalized(fromIcu(lowered));

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    EchoCharacters characters;
    for (char32_t scalar : kept.toUcs4()) {
        std::u32string element(1, scalar);
        if (U_SUCCESS(status)) {
            UErrorCode each = U_ZERO_ERROR;
            const icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString(UChar32(scalar)), each);
            if (U_SUCCESS(each)) {
                element.clear();
                // moveIndex32 steps over a whole surrogate pair, so char32At reads each scalar
                // once. ş becomes one element of two scalars, and so still counts as one character
                // in the edit distance.
                for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1))
                    element.push_back(char32_t(decomposed.char32At(i)));
            }
        }
        characters.push_back(std::move(element));
    }
    return characters;
}

double echoSimilarity(const EchoCharacters& a, const EchoCharacters& b)
{
    const size_t m = a.size();
    const size_t n = b.size();
    if (m == 0 || n == 0)
        return 0;
    // Row 0 is all zeros and the answer is the least of the last row: the match may begin and
    // end anywhere in b.
    std::vector<size_t> previous(n + 1, 0);
    std::vector<size_t> current(n + 1, 0);
    for (size_t i = 1; i <= m; ++i) {
        // Leaving out the first i elements of a costs i. The last row thus starts at m, which
        // keeps d at most m and the score between 0 and 1.
        current[0] = i;
        for (size_t j = 1; j <= n; ++j) {
            const size_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({substitute, current[j - 1] + 1, previous[j] + 1});
        }
        // After the swap the finished row is in previous, which is why the minimum is taken there.
        std::swap(previous, current);
    }
    const size_t d = *std::min_element(previous.begin(), previous.end());
    return 1.0 - double(d) / double(m);
}

bool isEchoCopy(const TranscriptSegment& segment, const QList<TranscriptSegment>& systemSegments, int& counter)
{
    if (segment.speaker == TranscriptSegment::Speaker::others)
        return false;
    const EchoCharacters a = echoCharacters(segment.text);
    if (a.empty())
        return false;

    QList<TranscriptSegment> candidates;
    for (const TranscriptSegment& c : systemSegments) {
        // A segment from 10 to 12 takes the lines that end after 9 and start before 13.
        if (segment.end > c.start - 1 && segment.start < c.end + 1)
            candidates.append(c);
    }
    // The texts are joined in spoken order, so that a segment running across two system lines can
    // still match.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TranscriptSegment& x, const TranscriptSegment& y) { return x.start < y.start; });
    EchoCharacters b;
    for (const TranscriptSegment& c : candidates) {
        EchoCharacters part = echoCharacters(c.text);
        b.insert(b.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    if (b.empty())
        return false;

    // Short texts match by chance more easily. With 11 elements one edit scores 0.91 and passes,
    // two score 0.82 and fail; with 12, three edits score exactly 0.75 and still pass.
    const double threshold = a.size() < 12 ? 0.9 : 0.75;
    if (echoSimilarity(a, b) < threshold)
        return false;
    ++counter;
    return true;
}

QList<TranscriptSegment> removeEchoCopies(const QList<TranscriptSegment>& segments)
{
    QList<TranscriptSegment> system;
    for (const TranscriptSegment& s : segments) {
        if (s.speaker == TranscriptSegment::Speaker::others)
            system.append(s);
    }
    if (system.isEmpty())
        return segments;

    int counter = 0;
    QList<TranscriptSegment> kept;
    for (const TranscriptSegment& s : segments) {
        if (!isEchoCopy(s, system, counter))
            kept.append(s);
    }
    if (counter >= 1)
        logInfo(QStringLiteral("Transkriptte %1 yankı kopyası elendi (mikrofona sızan karşı taraf sesi).").arg(counter));
    return kept;
}

} // namespace vorlex
