#include "recall/memory/MemoryCenter.h"
#include "recall/memory/MemoryTexts.h"

#include "MemoryFixture.h"

#include <QtCore/QRegularExpression>

namespace vorlex::test {
namespace {

using namespace std::chrono_literals;

class PromptSection : public MemoryTest {
protected:
    MemoryCenter& centerWith(const std::vector<MemoryItem>& items)
    {
        m_center.reset();
        MemoryStore& store = storeWith(items);
        m_center = std::make_unique<MemoryCenter>(store);
        return *m_center;
    }
    // The lines between the facts' heading and the closing sentence.
    static QStringList facts(const QString& section)
    {
        const QString heading = QStringLiteral("What you already know about them:\n");
        const qsizetype start = section.indexOf(heading) + heading.size();
        const qsizetype end = section.indexOf(QStringLiteral("\n\nUse these naturally"));
        return section.mid(start, end - start).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    std::unique_ptr<MemoryCenter> m_center;
};

const QString kHead = QStringLiteral("\n\n# Memory (what you know about this user)\nVorlex keeps a LOCAL "
                                     "memory of durable facts about its user. It is "
                                     "stored only on this computer.");
const QString kClosing = QStringLiteral("\n\nUse these naturally when they are relevant — do not recite "
                                        "them, do not bring them up out of nowhere, and do "
                                        "not tell the user \"according to my memory\". Anything marked [eski "
                                        "bilgi] has not been confirmed in a long time; "
                                        "treat it as a hint, not a fact. If something here contradicts what "
                                        "the user says now, the user is right: trust "
                                        "them");

TEST_F(PromptSection, OffAndEmpty)
{
    MemoryCenter& center = centerWith({ item(QStringLiteral("Likes tea")) });
    SettingsStore::shared().set(QStringLiteral("memoryEnabled"), JSONValue(false));
    EXPECT_EQ(center.promptSection(true), QString());
    EXPECT_EQ(center.promptSection(false), QString());
    EXPECT_EQ(center.forget(QStringLiteral("Likes tea")),
        QStringLiteral("Memory is off; there is nothing to delete."));
    EXPECT_EQ(center.store().items().size(), 1u);

    SettingsStore::shared().set(QStringLiteral("memoryEnabled"), JSONValue(true));
    MemoryCenter& empty = centerWith({});
    EXPECT_EQ(empty.promptSection(false), QString());
    EXPECT_EQ(empty.promptSection(true), kHead + QStringLiteral("\n\n") + MemoryTexts::forgetParagraph());
    EXPECT_EQ(empty.forget(QStringLiteral("anything")),
        QStringLiteral("No entry matched that. Tell the user there is no such information in your memory."));
}

TEST_F(PromptSection, FactsFillTheBudgetBestFirst)
{
    // A line is "- " and the text: these give lines of the lengths named.
    const auto text = [](int lineLength, QChar fill) { return QString(lineLength - 2, fill); };
    struct Case {
        const char* name;
        std::vector<int> lines; // in score order
        std::vector<int> taken;
    };
    const Case cases[] = {
        { "one line of the whole budget", { 3000 }, {} },
        { "one longer", { 3200 }, {} },
        { "a line as long as what is left", { 2000, 1000 }, { 0 } },
        { "one character shorter, then nothing fits", { 2000, 999, 2 }, { 0, 1 } },
        { "a long one skipped, a short one after it taken", { 2500, 900, 200 }, { 0, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MemoryItem> items;
        for (size_t i = 0; i < c.lines.size(); ++i)
            items.push_back(item(text(c.lines[i], QChar(u'a' + int(i))), MemorySource::assistant, double(i)));
        const QString section = centerWith(items).promptSection(false);
        EXPECT_TRUE(section.startsWith(kHead + QStringLiteral("\n\nWhat you already know about them:\n")));
        EXPECT_TRUE(section.endsWith(kClosing + QLatin1Char('.')));
        QStringList expected;
        for (int index : c.taken)
            expected.append(QStringLiteral("- ") + items[size_t(index)].text);
        EXPECT_EQ(facts(section), expected);
    }
    const QString section = centerWith({ item(QStringLiteral("Likes tea")) }).promptSection(true);
    EXPECT_TRUE(section.contains(MemoryTexts::forgetParagraph()));
    EXPECT_TRUE(section.endsWith(kClosing + QStringLiteral(" and call `forget` for the stale fact.")));
}

TEST_F(PromptSection, OldAssistantFactsAreMarkedAsHints)
{
    std::vector<MemoryItem> items
        = { item(QStringLiteral("exactly 180 days")), item(QStringLiteral("a second more")),
              item(QStringLiteral("the user's own"), MemorySource::user, 3 * 365) };
    items[0].updatedAt = m_clock.now().addSecs(-15552000);
    items[1].updatedAt = m_clock.now().addSecs(-15552001);
    const QStringList lines = facts(centerWith(items).promptSection(false));
    EXPECT_TRUE(lines.contains(QStringLiteral("- exactly 180 days")));
    EXPECT_TRUE(lines.contains(QStringLiteral("- a second more [eski bilgi]")));
    EXPECT_TRUE(lines.contains(QStringLiteral("- the user's own")));
}

TEST_F(PromptSection, ForgetRemovesTheBestMatchAndQuotesIt)
{
    MemoryCenter& center = centerWith(
        { item(QStringLiteral("Likes tea")), item(QStringLiteral("Lives in Berlin"), MemorySource::user) });
    const QString before = logText();
    EXPECT_EQ(center.forget(QStringLiteral("LIVES IN BERLIN!!")),
        QStringLiteral("Deleted from memory: \"Lives in Berlin\". Tell the user in one sentence."));
    EXPECT_EQ(texts(center.store().items()), QStringList { QStringLiteral("Likes tea") })
        << "of either source";
    EXPECT_TRUE(
        logText().mid(before.size()).contains(QStringLiteral("Bellekten silindi: \"Lives in Berlin\"")));
}

TEST_F(PromptSection, NoModelFacingTextNamesTheMac)
{
    const QRegularExpression mac(QStringLiteral(R"(\bMac\b|macOS|Finder|System Settings|AppleScript)"));
    MemoryCenter& center = centerWith({ item(QStringLiteral("Likes tea")) });
    for (const QString& text : { MemoryTexts::extractionPrompt(), MemoryTexts::consolidationPrompt(),
             MemoryTexts::overviewPrompt(), MemoryTexts::questionPrompt(), center.promptSection(true),
             center.forget(QStringLiteral("nothing like it")), MemoryTexts::forgetMemoryOff(),
             MemoryTexts::forgetDeleted(QStringLiteral("x")) }) {
        const QRegularExpressionMatch found = mac.match(text);
        EXPECT_FALSE(found.hasMatch())
            << found.captured().toStdString() << " in " << text.left(120).toStdString();
    }
    for (const QString& prompt : { MemoryTexts::extractionPrompt(), MemoryTexts::consolidationPrompt(),
             MemoryTexts::overviewPrompt(), MemoryTexts::questionPrompt() })
        EXPECT_TRUE(prompt.contains(QStringLiteral("of a desktop assistant")))
            << prompt.left(80).toStdString();
}

} // namespace
} // namespace vorlex::test
