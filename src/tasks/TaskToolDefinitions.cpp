#include "tasks/TaskToolDefinitions.h"

namespace vorlex {

namespace {

ToolDefinition taskTool(const char* name, const char* description, const char* schema)
{
    ToolDefinition tool;
    tool.name = QString::fromLatin1(name);
    tool.payload.insert_or_assign("name", JSONValue(tool.name));
    tool.payload.insert_or_assign("description", JSONValue(QString::fromUtf8(description)));
    tool.payload.insert_or_assign("input_schema", JSONValue::parse(std::string_view(schema)));
    return tool;
}

std::vector<ToolDefinition> build()
{
    std::vector<ToolDefinition> tools;
    tools.push_back(taskTool(
        "run_shell",
        "Runs a bash command in the working folder (120 s timeout). Read-only commands (ls, cat, find, grep, head, "
        "wc, file, stat, sort, diff, unzip…) run straight away. Deleting/moving and commands that are not on the "
        "list go to the user for approval — the task waits until the answer comes, so prefer commands that run "
        "without approval where you can. Commands like sudo, rm -rf and curl never run (use your web tools for the "
        "internet). To find files, use find: find ~/Desktop -iname '*report*'.",
        R"json({"type":"object","properties":{"command":{"type":"string","description":"The bash command to run"}},"required":["command"]})json"));
    tools.push_back(taskTool(
        "read_file",
        "Reads the text of a file. Besides plain-text types, pdf, docx, odt, rtf, doc and pptx (text slide by "
        "slide) are supported. Keynote (.key) files cannot be read. The path may be absolute, start with ~, or be "
        "relative to the working folder.",
        R"json({"type":"object","properties":{"path":{"type":"string","description":"The path of the file to read"}},"required":["path"]})json"));
    tools.push_back(taskTool(
        "write_file",
        "Writes a text file into the working folder (notes, drafts, data, HTML). The path is given relative (e.g. "
        "\"research-notes.md\"). Overwriting an existing file requires overwrite: true. It cannot write outside the "
        "working folder.",
        R"json({"type":"object","properties":{)json"
        R"json("path":{"type":"string","description":"File path relative to the working folder"},)json"
        R"json("content":{"type":"string","description":"The full content of the file"},)json"
        R"json("overwrite":{"type":"boolean","description":"If true, an existing file is overwritten. Default false."}},)json"
        R"json("required":["path","content"]})json"));
    tools.push_back(taskTool(
        "render_pdf",
        "Turns the complete HTML document you supply into an A4-paged PDF and saves it into the working folder. "
        "Use it ONLY when the user explicitly asks for a PDF — the default deliverable is an HTML document written "
        "with write_file. IMPORTANT: the PDF is produced by cutting the content into fixed-height page slices — you "
        "MUST write the HTML with the .page structure from the document guide in the skills folder (one fixed-size "
        "div per page), otherwise text is cut in half at the page boundary. Embed the CSS inside the HTML; do not "
        "use external resources (CDNs, web fonts).",
        R"json({"type":"object","properties":{)json"
        R"json("html":{"type":"string","description":"The complete HTML document (starts with <!DOCTYPE html>, CSS embedded, in the .page structure)"},)json"
        R"json("file_name":{"type":"string","description":"The name of the PDF to produce, e.g. market-research.pdf"},)json"
        R"json("orientation":{"type":"string","enum":["portrait","landscape"],"description":"portrait (default, reports) or landscape (presentation slides)"}},)json"
        R"json("required":["html","file_name"]})json"));
    tools.push_back(taskTool(
        "run_script",
        "Runs a bash script in the user's desktop session. Use it to drive desktop programs (gdbus, xdg-open, "
        "soffice --headless) — for example to produce an editable LibreOffice Impress presentation. The script's "
        "output is returned as the result.",
        R"json({"type":"object","properties":{"script":{"type":"string","description":"The bash script to run"}},"required":["script"]})json"));
    return tools;
}

} // namespace

const std::vector<ToolDefinition>& taskToolDefinitions()
{
    static const std::vector<ToolDefinition> tools = build();
    return tools;
}

} // namespace vorlex
