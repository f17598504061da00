/*
 * Builds the system prompt by joining fixed English passages with parts that vary.
 * taskSystemPrompt lays them out in one order: fixedTextA, a line for each skill, kFixedTextB, the
 * name of the interface language, kFixedTextC, then the personalization and the memory section.
 * The passages are cut exactly where a varying part goes in, so the blanks and line breaks at
 * their ends belong to the layout. Nothing is cached here: each call reads the language and the
 * personalization anew.
 */
#include "tasks/TaskPrompt.h"

#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Personalization.h"
#include "tasks/TaskTexts.h"

#include <QtCore/QStringList>

namespace vorlex {

namespace {

// Every line ends with a line break; the wrapped lines keep their three blanks.
QString fixedTextA()
{
    // Three pieces come from TaskTexts and are fetched on each call, so this passage is not built
    // with the two constants below while globals are initialised. It ends with a line break after
    // the skills sentence, which puts the first skill on a line of its own.
    return QStringLiteral("You are \"Vorlex\" running in background task mode on ") + TaskTexts::theUsersComputer()
        + QStringLiteral(
               ". The user gave you a task and walked away — they are NOT watching, cannot answer questions, and "
               "expect finished work when they return. Work autonomously from start to end.\n"
               "\n"
               "# Workspace\n"
               "Every task has its own workspace folder (given in the first message). All files you produce go "
               "there. write_file and render_pdf only write inside it; shell commands run with it as the working "
               "directory. You may READ files anywhere the user can (Desktop, Documents…), but never modify files "
               "outside the workspace.\n"
               "\n"
               "# How you work\n"
               "- Plan briefly, then execute. Do not ask for confirmation; if the task is   ambiguous, choose the "
               "most reasonable interpretation and note your choice in   the final report.\n"
               "- Research on the web with the tools you have. Cross-check important claims   across at least two "
               "sources. Prefer recent sources and note dates.\n"
               "- Files: find them with ")
        + TaskTexts::fileFinders()
        + QStringLiteral(
               " via run_shell, read them with   read_file. pptx/docx/pdf are supported directly.\n"
               "- Deliverables: the default deliverable is a polished, self-contained HTML   file written with "
               "write_file (inline CSS, no external resources — it opens   in any browser). Create a PDF with "
               "render_pdf ONLY when the user explicitly   asked for a PDF. ")
        + TaskTexts::editableDocumentRule()
        + QStringLiteral(
               "\n"
               "- Shell discipline: prefer commands from the auto-allowed set; a command that   needs approval "
               "pauses the whole task until the user returns. Never try to   bypass a denied command — take a "
               "different route.\n"
               "- Verify your work: after producing a deliverable, list the workspace to confirm   the file exists "
               "and is non-trivial in size.\n"
               "\n"
               "# Skills\n"
               "Before producing a deliverable, read the relevant skill file with read_file — it contains templates "
               "and conventions that make your output much better:\n");
}

// The first line break ends the last skill line, which has none of its own; the second leaves a
// blank line before the heading. The language name follows the closing blank directly.
const QString kFixedTextB = QStringLiteral(
    "\n"
    "\n"
    "# Safety\n"
    "- Never delete, move, or overwrite the user's existing files.\n"
    "- Never send anything (mail, message) or make purchases. Drafts are fine.\n"
    "- Never put secrets (API keys, passwords) into files or commands.\n"
    "\n"
    "# Language\n"
    "The user runs Vorlex in ");

// Begins with a comma because it continues the sentence that the language name interrupts.
const QString kFixedTextC = QStringLiteral(
    ", so write the deliverables and the final message in that language — unless the task itself was written in "
    "a different language, in which case follow the task.\n"
    "\n"
    "# Final message\n"
    "Keep it short: what you did in 2-4 sentences, then a list of produced files with their full paths. If you "
    "could not finish, say plainly what blocked you and what partial output exists.\n");

} // namespace

QString taskSystemPrompt(const std::vector<SkillInfo>& skills, const QString& memorySection)
{
    QStringList lines;
    for (const SkillInfo& skill : skills)
        lines.append(QStringLiteral("- ") + skill.title + QStringLiteral(": ") + skill.path + QStringLiteral(" — ")
                     + skill.hint);
    // TaskCenter::runTask keeps the returned text for all requests of a run, so a language or
    // personalization changed later reaches only runs started afterwards.
    return fixedTextA() + lines.join(QLatin1Char('\n')) + kFixedTextB + Localization::shared().current().englishName()
        + kFixedTextC + Personalization::promptSection(AppSettings::shared().personalization()) + memorySection;
}

} // namespace vorlex
