/*
 * Supplies fixed English wording for the model: four task prompts, the pieces of the system
 * prompt's memory section and the answers of the forget tool. Each function builds its string from
 * constants, and only forgetDeleted takes input. The prompts hold instructions alone, so the
 * transcript, entries or message they speak of must be supplied beside them. Three prompts ask for
 * a JSON object, whose keys are a contract with the code that reads the reply, while the overview
 * prompt asks for plain text. Some section pieces depend on each other's exact wording, so they
 * have to be changed together.
 */
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vorlex::MemoryTexts {

// The memory's model-facing texts, in their one wording for the Linux desktop: the prompts of
// extraction, consolidation, the overview and the panel's questions, and the fixed parts of the
// system prompt's memory section.

// What the assistant is, as the prompts name it.
inline QString assistantKind()
{
    // Carries its own article because all four prompts place it right after "of" and continue with
    // punctuation, as in "the memory of a desktop assistant. You are given". A replacement must
    // fit the same slot.
    return QStringLiteral("a desktop assistant");
}

// A changed fact has no key of its own: the old wording goes in "remove" and the new one in "add".
// Two empty arrays are a valid answer, so a conversation without lasting content still gives a
// well-formed reply.
inline QString extractionPrompt()
{
    // Each list element becomes one line of the prompt and an empty QString a blank line. Adjacent
    // literals inside one element run together without a break, so a new rule needs an element of
    // its own.
    return QStringList {
        QStringLiteral("You are feeding the memory of ") + assistantKind()
            + QStringLiteral(
                ". You are given the transcript of a conversation that just ended and what the "
                "assistant ALREADY knows about the user. Your job is to distil what LASTS from this "
                "conversation."),
        QString(),
        QStringLiteral("Answer ONLY in this JSON schema, and write nothing else:"),
        QStringLiteral("{"),
        QStringLiteral("  \"add\": [\"new fact to add to memory\", ...],"),
        QStringLiteral("  \"remove\": [\"text of a SAVED fact that is no longer true\", ...]"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral(
            "Things worth saving: who the user is, what they are working on, the people and places in "
            "their life, the tools and technologies they use, their lasting preferences (\"always write "
            "to me in English\", \"I don't like long emails\")."),
        QString(),
        QStringLiteral("NEVER save:"),
        QStringLiteral("- One-off task details (\"reply to that email\", \"open this file\")"),
        QStringLiteral("- Transient things that can already be read off the screen"),
        QStringLiteral("- Secrets such as passwords, card numbers or identity documents — even if asked"),
        QStringLiteral("- A fact that already appears VERBATIM in what you know (do not add it again)"),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral(
            "- Write each fact as a short, self-contained single sentence   (\"The user ... \"). It must "
            "read on its own, apart from the conversation."),
        QStringLiteral(
            "- If a fact has changed (they moved, changed jobs, stopped using that tool),   put the old "
            "one in remove and the new one in add."),
        QStringLiteral(
            "- If nothing lasting came out of it, leave both arrays empty. That is normal;   do not "
            "invent facts to fill them."),
        QStringLiteral("- Write the facts in the language of the conversation."),
    }
        .join(QLatin1Char('\n'));
}

// The input must be listed newest first, since the rule for contradicting entries relies on the
// model telling which one is current. memoryItemsSortInPlace produces that order.
inline QString consolidationPrompt()
{
    // Entries are named by their text and not by an id, which is why the prompt insists on exact
    // copies: a reworded entry may no longer be found. The minimum of two per group matches
    // parseConsolidationReply, where smaller groups do not count. For "lives in Ankara" and "moved
    // to Istanbul", one group lists both under "replaces" and states the current city in "text".
    return QStringList {
        QStringLiteral("You are consolidating the memory of ") + assistantKind()
            + QStringLiteral(
                ". You are given all the saved entries (newest first). Your job is to tidy the list: "
                "merge entries that say the same thing into a single sentence and drop the ones that no "
                "longer hold."),
        QString(),
        QStringLiteral("Answer ONLY in this JSON schema, and write nothing else:"),
        QStringLiteral("{"),
        QStringLiteral("  \"merge\": ["),
        QStringLiteral(
            "    {\"text\": \"the merged new sentence\", \"replaces\": [\"old entry 1\", \"old entry 2\"]}"),
        QStringLiteral("  ],"),
        QStringLiteral("  \"drop\": [\"text of an entry that is now entirely obsolete\", ...]"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral(
            "- Write the entries into \"replaces\" EXACTLY as they appear in the list, and put   at least "
            "two entries in each group."),
        QStringLiteral("- If two entries contradict each other (e.g. \"lives in Ankara\" and \"moved to   "
                       "Istanbul\"), take the current one and merge both into a single sentence."),
        QStringLiteral(
            "- Do not merge entries that COMPLEMENT each other but say different things; those   must "
            "stay separate. Merge only what genuinely repeats the same point."),
        QStringLiteral(
            "- \"drop\" is only for entries that have lost all meaning; when in doubt, LEAVE the   entry "
            "AS IT IS. Losing information is worse than repeating it."),
        QStringLiteral("- If there is nothing to tidy, leave both arrays empty."),
        QStringLiteral("- Write the sentences in the language of the entries."),
    }
        .join(QLatin1Char('\n'));
}

// This reply has no JSON wrapper to separate the result from remarks around it, so the last rule
// forbids an opening sentence, title or code block: they would become part of the overview.
inline QString overviewPrompt()
{
    // The "## " lines are the only structure asked for, and the text between them is to be flowing
    // paragraphs. The entries and the conversation titles both have to be supplied, as the first
    // rule limits the model to them.
    return QStringList {
        QStringLiteral("You are writing the \"memory overview\" of ") + assistantKind()
            + QStringLiteral(
                ": a general account of what the assistant has learned about the user, prepared so "
                "that the user can read and correct it themselves."),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral(
            "- Rely ONLY on the entries and conversation titles you are given. Do not speculate;   write "
            "nothing that is not in the entries."),
        QStringLiteral(
            "- Group the information by subject and open each group with a \"## Heading\" line   (e.g. "
            "\"## Overview\", \"## Their work\", \"## Preferences\"). 2-6 sections is enough."),
        QStringLiteral(
            "- Under each section write a flowing paragraph of a few sentences; do not use   bullet lists."),
        QStringLiteral("- Address the user directly as \"you\" (\"You are working on ...\")."),
        QStringLiteral(
            "- If there are few entries, keep the overview short; do not invent sentences to   fill it out."),
        QStringLiteral("- Write in the language of the entries."),
        QStringLiteral(
            "- Return only the overview: no opening sentence, no title, no code block, no   commentary."),
    }
        .join(QLatin1Char('\n'));
}

// One prompt serves both questions and change requests, so the model decides which it has. For a
// question only "reply" is filled, and the empty arrays mean that the memory stays as it is.
inline QString questionPrompt()
{
    // The three keys correspond to the fields of AskReply. "remove" asks for the exact saved text
    // because that text is all that identifies an entry in the reply. A refusal to save a secret
    // is to be stated in "reply", the part meant for the user.
    return QStringList {
        QStringLiteral("You are managing the local memory of ") + assistantKind()
            + QStringLiteral(
                ". The user is looking at the memory panel and has written a message. That message is "
                "either a QUESTION about the memory (\"how do you know me?\", \"what do you know about "
                "my job?\") or a request for a CHANGE (\"forget that\", \"remember this too\", \"I don't "
                "work there any more\")."),
        QString(),
        QStringLiteral("Answer ONLY in this JSON schema, and write nothing else:"),
        QStringLiteral("{"),
        QStringLiteral("  \"reply\": \"a 1-3 sentence answer to the user\","),
        QStringLiteral("  \"add\": [\"new fact to add to memory\", ...],"),
        QStringLiteral(
            "  \"remove\": [\"text of a SAVED fact to delete, exactly as it appears in the list\", ...]"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral(
            "- add and remove are filled ONLY if the user genuinely asked for a change; if they   are "
            "asking a question, both are empty arrays."),
        QStringLiteral(
            "- Write facts to be added as short, self-contained single sentences   (\"The user ... \"). "
            "If one message yields several facts, write them separately."),
        QStringLiteral(
            "- If a fact changes (they moved, changed jobs), put the old one in remove and the   new one "
            "in add."),
        QStringLiteral(
            "- Never save things like passwords, card numbers or identity documents; even if the   user "
            "asks, say politely in reply that you did not save it."),
        QStringLiteral("- Write reply in the language of the user's message."),
    }
        .join(QLatin1Char('\n'));
}

// The system prompt's memory section.
inline QString sectionHeading()
{
    return QStringLiteral("# Memory (what you know about this user)");
}
// The section goes with every request, to cloud providers too: it says only where the memory
// is kept, never that nothing leaves the computer.
inline QString sectionIntro()
{
    return QStringLiteral(
        "Vorlex keeps a LOCAL memory of durable facts about its user. It is stored only on this "
        "computer.");
}
// Tells the model that saving happens without it, so that it confirms a request to remember
// instead of looking for a tool. The tool name `forget` is written out here and again in
// closingForget, so a rename has to change both.
inline QString forgetParagraph()
{
    return QStringLiteral("Durable facts are saved for you automatically after the conversation ends — you "
                          "have no tool for saving and "
                          "must never try to. If the user explicitly asks you to remember something, just "
                          "confirm naturally (\"noted, "
                          "I will remember\") and carry on; it will be there next time. If the user asks you "
                          "to forget something, call "
                          "`forget` — that one is immediate and worth confirming.");
}
// Ends in a colon, so the facts are meant to follow it directly.
inline QString factsHeading()
{
    return QStringLiteral("What you already know about them:");
}
// Starts with a space so that it can be appended straight to a fact, giving "The user lives in
// Ankara. [eski bilgi]". closing quotes the bracketed words literally to explain them, so the two
// must stay identical.
inline QString staleMarker()
{
    return QStringLiteral(" [eski bilgi]");
}
// Ends without a full stop, which lets closingForget continue the sentence: "trust them and call
// `forget` for the stale fact". Neither part adds the stop.
inline QString closing()
{
    return QStringLiteral("Use these naturally when they are relevant — do not recite them, do not bring "
                          "them up out of nowhere, and do "
                          "not tell the user \"according to my memory\". Anything marked [eski bilgi] has "
                          "not been confirmed in a long "
                          "time; treat it as a hint, not a fact. If something here contradicts what the user "
                          "says now, the user is "
                          "right: trust them");
}
// Begins with a space and a conjunction, so it reads properly only directly after closing. Kept
// apart, it lets the section end without mentioning the tool.
inline QString closingForget()
{
    return QStringLiteral(" and call `forget` for the stale fact");
}

// The forget tool's answers.
inline QString forgetMemoryOff()
{
    return QStringLiteral("Memory is off; there is nothing to delete.");
}
// Addressed to the model, with an instruction on what to tell the user. It differs from
// forgetMemoryOff, so a failed match is not mistaken for a memory that is switched off.
inline QString forgetNoMatch()
{
    return QStringLiteral(
        "No entry matched that. Tell the user there is no such information in your memory.");
}
// The text is joined in by concatenation, so a "%1" inside an entry stays as it is. For "The user
// likes tea" the answer begins: Deleted from memory: "The user likes tea".
inline QString forgetDeleted(const QString& text)
{
    return QStringLiteral("Deleted from memory: \"") + text
        + QStringLiteral("\". Tell the user in one sentence.");
}

} // namespace vorlex::MemoryTexts
