#pragma once

#include <QtCore/QString>

namespace vorlex {

// The background tasks' model-facing texts that were written for another desktop, in their one
// wording for the Linux desktop: the prompt's and the tools' phrases that name a facility of the
// desktop go through here, so the wording stays in one place.
namespace TaskTexts {

// The computer the task runs on, as the prompt names it.
inline QString theUsersComputer() { return QStringLiteral("the user's computer"); }
// How the model finds files, with run_shell.
inline QString fileFinders() { return QStringLiteral("`find`"); }
// When to reach for the desktop-script tool, wrapped as the prompt's line is.
inline QString editableDocumentRule()
{
    return QStringLiteral("Use run_script only when the user needs an editable   office document (e.g. a "
                          "LibreOffice Impress presentation).");
}

// The tools whose descriptions name the shell, the document types and the desktop's programs.
inline QString runShellDescription()
{
    return QStringLiteral(
        "Runs a bash command in the working folder (120 s timeout). Read-only commands (ls, cat, find, grep, head, "
        "wc, file, stat, sort, diff, unzip…) run straight away. Deleting/moving and commands that are not on the "
        "list go to the user for approval — the task waits until the answer comes, so prefer commands that run "
        "without approval where you can. Commands like sudo, rm -rf and curl never run (use your web tools for the "
        "internet). To find files, use find: find ~/Desktop -iname '*report*'.");
}
inline QString runShellSchemaDescription() { return QStringLiteral("The bash command to run"); }
inline QString readFileDescription()
{
    return QStringLiteral(
        "Reads the text of a file. Besides plain-text types, pdf, docx, odt, rtf, doc and pptx (text slide by "
        "slide) are supported. Keynote (.key) files cannot be read. The path may be absolute, start with ~, or be "
        "relative to the working folder.");
}
inline QString scriptToolName() { return QStringLiteral("run_script"); }
inline QString runScriptDescription()
{
    return QStringLiteral(
        "Runs a bash script in the user's desktop session. Use it to drive desktop programs (gdbus, xdg-open, "
        "soffice --headless) — for example to produce an editable LibreOffice Impress presentation. The script's "
        "output is returned as the result.");
}
inline QString runScriptSchemaDescription() { return QStringLiteral("The bash script to run"); }
// The dispatch's answers about a desktop script.
inline QString scriptMissing() { return QStringLiteral("The script parameter is missing."); }
inline QString scriptBlocked(const QString& why)
{
    return QStringLiteral("This script was not run because of policy: ") + why;
}
inline QString scriptDenied()
{
    return QStringLiteral("The user did not allow this script. Try another way or skip this step.");
}

// The built-in guide on editable presentations.
inline QString presentationGuideFile() { return QStringLiteral("presentation.md"); }
inline QString presentationGuideTitle() { return QStringLiteral("Producing an editable presentation (LibreOffice Impress)"); }
inline QString presentationGuideHint()
{
    return QStringLiteral("How to write a LibreOffice Impress presentation with write_file and convert it with "
                          "run_script when the user wants an editable presentation");
}

} // namespace TaskTexts

} // namespace vorlex
