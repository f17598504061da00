/*
 * Builds the list of tools offered to a background task's model and keeps it for the life of the
 * program. build makes the entries with taskTool, which parses a JSON schema text into the
 * payload; tools with a single string parameter get that text from schemaWithOneString, the others
 * write it out in place. Wording tied to the desktop comes from TaskTexts. taskToolDefinitions is
 * the way in and hands out one shared, read-only list.
 */
#include "tasks/TaskToolDefinitions.h"

#include "tasks/TaskTexts.h"

#include <string>

namespace vorlex {

namespace {

// The schema goes in as parsed JSON, so the payload nests it as an object and not as a quoted
// string. The text must therefore be valid JSON.
ToolDefinition taskTool(const QString& name, const QString& description, const std::string& schema)
{
    ToolDefinition tool;
    tool.name = name;
    tool.payload.insert_or_assign("name", JSONValue(tool.name));
    tool.payload.insert_or_assign("description", JSONValue(description));
    tool.payload.insert_or_assign("input_schema", JSONValue::parse(std::string_view(schema)));
    return tool;
}

// The schema of a tool whose one required parameter is a string.
std::string schemaWithOneString(const char* name, const QString& description)
{
    // The description is escaped by jsonString, which also supplies its quotes. The name is pasted
    // in as it stands, twice, so it must be one that needs no escaping: "path" gives
    // "properties":{"path":{...}} and "required":["path"].
    return std::string(R"({"type":"object","properties":{")") + name + R"(":{"type":"string","description":)"
        + JSONValue(description).jsonString() + R"(}},"required":[")" + name + R"("]})";
}

std::vector<ToolDefinition> build()
{
    std::vector<ToolDefinition> tools;
    tools.push_back(taskTool(
        QStringLiteral("run_shell"), TaskTexts::runShellDescription(),
        schemaWithOneString("command", TaskTexts::runShellSchemaDescription())));
    tools.push_back(taskTool(
        QStringLiteral("read_file"), TaskTexts::readFileDescription(),
        schemaWithOneString("path", QStringLiteral("The path of the file to read"))));
    tools.push_back(taskTool(
        QStringLiteral("write_file"),
        QStringLiteral("Writes a text file into the working folder (notes, drafts, data, HTML). The path is given relative (e.g. "
        "\"research-notes.md\"). Overwriting an existing file requires overwrite: true. It cannot write outside the "
        "working folder."),
        R"json({"type":"object","properties":{)json"
        R"json("path":{"type":"string","description":"File path relative to the working folder"},)json"
        R"json("content":{"type":"string","description":"The full content of the file"},)json"
        R"json("overwrite":{"type":"boolean","description":"If true, an existing file is overwritten. Default false."}},)json"
        R"json("required":["path","content"]})json"));
    // The json delimiter matters here: two of the descriptions end in a bracket followed by a
    // quote, which would close a plain R"(...)" literal early.
    tools.push_back(taskTool(
        QStringLiteral("render_pdf"),
        QStringLiteral("Turns the complete HTML document you supply into an A4-paged PDF and saves it into the working folder. "
        "Use it ONLY when the user explicitly asks for a PDF — the default deliverable is an HTML document written "
        "with write_file. IMPORTANT: the PDF is produced by cutting the content into fixed-height page slices — you "
        "MUST write the HTML with the .page structure from the document guide in the skills folder (one fixed-size "
        "div per page), otherwise text is cut in half at the page boundary. Embed the CSS inside the HTML; do not "
        "use external resources (CDNs, web fonts)."),
        R"json({"type":"object","properties":{)json"
        R"json("html":{"type":"string","description":"The complete HTML document (starts with <!DOCTYPE html>, CSS embedded, in the .page structure)"},)json"
        R"json("file_name":{"type":"string","description":"The name of the PDF to produce, e.g. market-research.pdf"},)json"
        R"json("orientation":{"type":"string","enum":["portrait","landscape"],"description":"portrait (default, reports) or landscape (presentation slides)"}},)json"
        R"json("required":["html","file_name"]})json"));
    tools.push_back(taskTool(
        TaskTexts::scriptToolName(), TaskTexts::runScriptDescription(),
        schemaWithOneString("script", TaskTexts::runScriptSchemaDescription())));
    return tools;
}

} // namespace

const std::vector<ToolDefinition>& taskToolDefinitions()
{
    // A function-local static is initialised once even when threads race to it, and the returned
    // reference stays valid until the program ends.
    static const std::vector<ToolDefinition> tools = build();
    return tools;
}

} // namespace vorlex
