/*
 * Assembles the tool lists offered to the model. A table built once holds the agent's own tools as
 * JSON payloads; agentTools copies it, removes what the settings, the provider or missing vision
 * rule out and adds the caller's extra tools, while serverTools gives the provider-dependent
 * lookup tools. runTools joins both for the current settings, and voiceChatTools takes agentTools
 * alone with a fixed provider. lookupPromptSection tells the model how to use the lookup tools, so
 * its wording has to change together with serverTools.
 */
#include "agent/AgentTools.h"

#include "agent/AgentTexts.h"
#include "agent/WebFetch.h"
#include "foundation/AppSettings.h"
#include "foundation/SettingsStore.h"
#include "llm/LocalModel.h"
#include "mcp/MCPRegistry.h"

#include <algorithm>

namespace vorlex::AgentTools {
namespace {

// Shared by the tools that take no arguments. The json delimiter of the raw string lets quotes and
// parentheses stand unescaped in all these schemas.
const char* const kNoProperties = R"json({"type":"object","properties":{},"required":[]})json";

// The name is stored twice on purpose: removeNamed compares tool.name, while the payload carries
// the name within the JSON definition. Both must stay equal, or a tool could be offered under a
// name that the filters miss.
ToolDefinition functionTool(const QString& name, const QString& description, const QString& schema)
{
    ToolDefinition tool;
    tool.name = name;
    tool.payload.insert_or_assign("name", JSONValue(name));
    tool.payload.insert_or_assign("description", JSONValue(description));
    // The schema arrives as text and is parsed here, so it has to be complete, valid JSON after
    // its placeholders are filled in.
    tool.payload.insert_or_assign("input_schema", JSONValue::parse(schema));
    return tool;
}

// A schema as JSON text.
QString schemaText(const char* text) { return QString::fromUtf8(text); }

// The descriptions are instructions to the model, and they refer to one another by tool name:
// renaming a tool means changing each text that mentions it. Defaults and limits given in the
// wording have to match the code that carries out the calls.
std::vector<ToolDefinition> buildTable()
{
    const QString mod = AgentTexts::shortcutModifier();
    std::vector<ToolDefinition> table;
    // Matches the twenty entries below; a further entry would only cost a reallocation.
    table.reserve(20);

    // The [eN] ids described here are what click_element and focus_element take. Because a
    // repeated read may list only changes, the text has to say that unlisted elements keep their
    // ids, or the model would take them for gone.
    table.push_back(functionTool(
        QStringLiteral("read_screen"),
        QStringLiteral(
            "Reads the current interface of the frontmost app: the app name, the window title, the focused element "
            "and a list of interactive elements. Each element gets an id like \"[eN]\". Ids stay the same while an "
            "element stays on screen, so repeated calls may return only \"WHAT CHANGED since your previous read\" — "
            "elements not listed again are unchanged and their ids are still valid. An id that stopped appearing may "
            "be stale; when acting on it fails, call read_screen again. Call it after every action that changes the "
            "screen (opening an app, clicking, pressing keys)."),
        QString::fromLatin1(kNoProperties)));

    // The schema text is inserted into raw JSON, so it must not contain quotes or backslashes. The
    // examples do contain quotes, but they go into the description, which is wrapped as a JSON
    // value and needs no escaping by hand.
    table.push_back(functionTool(
        QStringLiteral("open_app"),
        QStringLiteral("Opens an app, or brings it to the front if it is already running. ") + AgentTexts::openAppExamples(),
        QStringLiteral(R"json({"type":"object","properties":{"name":{"type":"string","description":"%1"}},"required":["name"]})json")
            .arg(AgentTexts::openAppSchemaDescription())));

    // One schema serves both click_element and focus_element, so a change to it affects the two
    // tools alike.
    const QString elementSchema = schemaText(
        R"json({"type":"object","properties":{"element_id":{"type":"string","description":"The [eN] id from read_screen"}},"required":["element_id"]})json");
    table.push_back(functionTool(QStringLiteral("click_element"),
                                 QStringLiteral("Clicks a button, link or menu item using an id from read_screen."),
                                 elementSchema));

    // Needs an image to work from: its route begins with take_screenshot, which is why agentTools
    // removes the two together for a local model without vision. The coordinates are screen
    // points, so a position read from the image must first be converted with the scale in the
    // screenshot note.
    table.push_back(functionTool(
        QStringLiteral("click_at"),
        QStringLiteral(
            "Clicks a point on the screen. Use it when the control you need is NOT in the read_screen list, which is "
            "common in browser apps (Gmail, Google Docs) where parts of the page never reach the accessibility tree. "
            "The route is: take_screenshot, find the control in the image, convert its position to screen "
            "coordinates with the scale given in the screenshot note, click_at. Prefer click_element whenever the "
            "element has an id: that one is exact, this one is a considered guess at a position. The result says "
            "what was under the point and where the focus landed — read it to see whether the click did what you "
            "meant, and correct the position instead of clicking the same spot again."),
        schemaText(
            R"json({"type":"object","properties":{"x":{"type":"number","description":"Screen coordinate: points from the left edge (NOT image pixels)"},"y":{"type":"number","description":"Screen coordinate: points from the top edge (NOT image pixels)"},"button":{"type":"string","enum":["left","right"],"description":"Which button. Default left; right opens the context menu."},"double":{"type":"boolean","description":"If true, double-click. Default false."}},"required":["x","y"]})json")));

    table.push_back(functionTool(
        QStringLiteral("focus_element"),
        QStringLiteral("Focuses a text field. Use it before typing to make sure the right field has focus."),
        elementSchema));

    // Only the text is required. Leaving out the other two arguments means pasting without
    // replacing what the field holds, the quick and less destructive choice.
    table.push_back(functionTool(
        QStringLiteral("type_text"),
        QStringLiteral("Types text into the focused text field. Returns an error if no writable field has focus — use "
                       "focus_element or click_element first. For long text the default \"paste\" mode is fast and "
                       "reliable."),
        schemaText(
            R"json({"type":"object","properties":{"text":{"type":"string","description":"The text to type"},"replace_existing":{"type":"boolean","description":"If true, the existing text in the field is selected and replaced first. Default false."},"mode":{"type":"string","enum":["paste","keystroke"],"description":"paste (default, fast) or keystroke (types key by key)"}},"required":["text"]})json")));

    // Placeholder %1 is filled wherever it occurs, so with the modifier "ctrl" the first example
    // reads "ctrl+n" and the schema's example "ctrl+shift+n". Placeholder %2 takes the messaging
    // apps, in the same arg call, so neither inserted text is scanned for the other's placeholder.
    table.push_back(functionTool(
        QStringLiteral("press_keys"),
        QStringLiteral(
            "Sends a keyboard shortcut. Examples: \"%1+n\", \"return\", \"%1+shift+t\", \"esc\", \"tab\", \"%1+a\". "
            "For commands in menus, knowing the shortcut is usually faster than hunting for the item. Careful: in a "
            "messaging app (%2, a mail composer) \"return\" or \"%1+return\" in the message field SENDS the message "
            "to real people and cannot be undone. Press it only when the user explicitly asked you to send. "
            "\"delete\" is Backspace (it erases left of the cursor); \"forwarddelete\" is the Delete key. "
            "Modifiers: %1/ctrl, shift, alt/opt, super (win, meta). A key name not in the list fails the call.")
            .arg(mod, AgentTexts::messagingApps()),
        QStringLiteral(
            R"json({"type":"object","properties":{"keys":{"type":"string","description":"The shortcut, e.g. %1+shift+n"}},"required":["keys"]})json")
            .arg(mod)));

    // The name comes from AgentTexts because the create_reminder description mentions this tool
    // too. The 60 seconds are plain text here, while AgentTexts::scriptTimedOut is given its
    // number by the caller, so a new limit has to reach both.
    table.push_back(functionTool(
        AgentTexts::scriptToolName(),
        QStringLiteral(
            "Runs a bash script on the user's desktop. For work like %1 it is far more reliable than driving the "
            "interface. The script's standard output is returned as the result. It runs as the user, without a "
            "terminal and without input; to start a program that keeps running, detach it (setsid -f program "
            ">/dev/null 2>&1). Keep the script SHORT: it is abandoned after 60 seconds, so `sleep`, long `while` "
            "loops and waiting for a user action inside the script make it fail. To wait, end the script and use "
            "the `wait` tool; to react to something on screen, end the script and call `read_screen` again.")
            .arg(AgentTexts::scriptStrengths()),
        QStringLiteral(R"json({"type":"object","properties":{"script":{"type":"string","description":"%1"}},"required":["script"]})json")
            .arg(AgentTexts::scriptSchemaDescription())));

    // Leaving out the display selects the one with the frontmost window, not the main display; the
    // main display has to be asked for as 1. The numbers start at 1, not 0.
    table.push_back(functionTool(
        QStringLiteral("take_screenshot"),
        QStringLiteral(
            "Takes a screenshot and shows it to you. Use it when read_screen does not give enough information: "
            "content with no accessibility data (canvases, charts, visual design, games), or a page whose controls "
            "are missing from the element list. By default it captures the display the frontmost window is on; pass "
            "\"display\" only to look at a different monitor (1 = main display, 2 = second display, …). The result "
            "tells you how to turn a position in the image into a screen coordinate for click_at."),
        schemaText(
            R"json({"type":"object","properties":{"display":{"type":"integer","description":"Optional display number on multi-monitor setups; 1 is the main display. Omit for the display of the frontmost window."}},"required":[]})json")));

    // The upper limit of 5 seconds is told to the model in the argument's description; the schema
    // itself accepts any number.
    table.push_back(functionTool(
        QStringLiteral("wait"),
        QStringLiteral("Waits for the given number of seconds. Use it while waiting for an app to load or an animation "
                       "to finish."),
        schemaText(
            R"json({"type":"object","properties":{"seconds":{"type":"number","description":"Beklenecek saniye (en fazla 5)"}},"required":["seconds"]})json")));

    // The file is named as it appears in the conversation, not by path. The description holds the
    // model back because the readable text was already sent, and opening the original would cost
    // another step of the run.
    table.push_back(functionTool(
        QStringLiteral("read_attachment"),
        QStringLiteral(
            "Opens the ORIGINAL of a file the user attached to the conversation: shows an image as it is, renders the "
            "requested page of a PDF as an image, returns the full content of a text file. The readable text of "
            "attachments is already in the conversation, so most questions can be answered from there. Call this "
            "tool ONLY when that text is not enough: to look at a chart, a diagram, a table layout or the photo "
            "itself; when the page is scanned and has no text layer; or when the text is marked as \"truncated\" and "
            "you need the rest. Do not call it as a routine first step."),
        schemaText(
            R"json({"type":"object","properties":{"file_name":{"type":"string","description":"The attachment file name, as it appears in the conversation"},"page":{"type":"integer","description":"PDF only: the page number to open (starts at 1, default 1)"}},"required":["file_name"]})json")));

    // The index decides between two answers: without it a list of previews, with it one whole
    // entry. Positions count from the newest, so the entry at 3 may stand at 4 once the user
    // copies something else.
    table.push_back(functionTool(
        QStringLiteral("clipboard_history"),
        QStringLiteral(
            "Reads Vorlex's own clipboard history: the last 20 things the user copied — text, images and files — "
            "newest first. Without an index you get the list: position, kind, a short preview, which app it was "
            "copied from and when. With an index you get that one entry in full: the whole text, or for an image "
            "the picture itself. Use it whenever the user points at something they copied (\"the link I copied\", "
            "\"translate what I just copied\", \"what does that screenshot I copied say\"). The history is never "
            "handed to you on its own — it reaches you only through this tool, so call it instead of guessing."),
        schemaText(
            R"json({"type":"object","properties":{"index":{"type":"integer","description":"Optional: the position of one entry (1 = most recent). Given, it returns that entry in full."},"limit":{"type":"integer","description":"Optional: how many entries to list (default 20)"}},"required":[]})json")));

    // Unlike clipboard_history this one requires the index, as there is no sensible default for
    // writing into the user's document.
    table.push_back(functionTool(
        QStringLiteral("paste_clipboard"),
        QStringLiteral(
            "Puts one clipboard-history entry back on the clipboard and pastes it where the cursor is. Take the "
            "position from clipboard_history. Use it for \"paste the third one\" or \"put the link I copied here\". "
            "To only READ what was copied, use clipboard_history instead — this tool writes into the user's "
            "document."),
        schemaText(
            R"json({"type":"object","properties":{"index":{"type":"integer","description":"The position from clipboard_history (1 = most recent)"}},"required":["index"]})json")));

    // The two placeholders name what the model should not use instead: another reminders app and
    // the script tool. The schema is passed without arg, so its text is taken literally, including
    // the repeat pattern, where every:3:day means every third day.
    table.push_back(functionTool(
        QStringLiteral("create_reminder"),
        QStringLiteral(
            "Sets a reminder in Vorlex's own reminder system: when the time comes the user gets a notification, a "
            "distinct sound plays and the reminder shows in the island. Use THIS tool whenever the user asks for "
            "something like \"remind me\" or \"do this every morning\" — do NOT create the reminder in %1 or with "
            "%2 (unless the user explicitly asks for that app). Give datetime in ISO 8601 form including the "
            "DEVICE's time-zone offset, based on the current local time in the system prompt (e.g. "
            "2026-08-05T14:00:00+03:00). When task_prompt is given, a separate agent starts running that brief in "
            "the background a few minutes BEFORE the fire time (it can search the web; it never touches the "
            "screen). It prepares the result as a single-file HTML page, and at the exact time the user gets a "
            "\"Done\" notification with an \"Open\" button that opens the page in the browser. For requests like "
            "\"give me a news digest every morning at 9\", write a complete, self-contained brief into task_prompt.")
            .arg(AgentTexts::otherRemindersApp(), AgentTexts::scriptToolName()),
        schemaText(
            R"json({"type":"object","properties":{"title":{"type":"string","description":"A short title for the reminder, in the user's language"},"datetime":{"type":"string","description":"The first (or only) fire time: ISO 8601 with the device's time-zone offset (e.g. 2026-08-05T14:00:00+03:00)"},"note":{"type":"string","description":"Optional note; shown as the body of the notification"},"repeat":{"type":"string","description":"Repeat rule: none, daily, weekdays, weekly, monthly — or a custom interval written as every:<count>:<day|week|month|year> (e.g. every:3:day for every third day). Default none (one-off)."},"task_prompt":{"type":"string","description":"Optional: the complete task brief the background agent runs when the time comes (not shown to the user)"}},"required":["title","datetime"]})json")));

    // Supplies the ids that cancel_reminder needs; the model has no other source for them in these
    // descriptions.
    table.push_back(functionTool(
        QStringLiteral("list_reminders"),
        QStringLiteral("Lists the reminders that are set: id, title, next fire time, repeat rule. Take a reminder's id "
                       "from here before deleting it."),
        QString::fromLatin1(kNoProperties)));

    table.push_back(functionTool(
        QStringLiteral("cancel_reminder"),
        QStringLiteral("Deletes a reminder. Take the id value from the list_reminders output."),
        schemaText(
            R"json({"type":"object","properties":{"id":{"type":"string","description":"The id (UUID) of the reminder to delete"}},"required":["id"]})json")));

    // Takes the wording of a memory rather than an id, because the model sees memories as plain
    // text in the system prompt. Offered only while memoryEnabled is set.
    table.push_back(functionTool(
        QStringLiteral("forget"),
        QStringLiteral(
            "Deletes a piece of information from memory. Call it when the user says \"forget that\" or \"that is not "
            "true any more\". Write the information to be deleted as it appears in the memory list in the system "
            "prompt; the closest matching entry is removed. Nothing needs to be done to save NEW information — "
            "lasting facts are distilled on their own once the conversation ends."),
        schemaText(
            R"json({"type":"object","properties":{"text":{"type":"string","description":"Silinecek bilginin metni (bellek listesindeki haliyle)"}},"required":["text"]})json")));

    // Both texts go through arg: the description names the computer and the schema lists example
    // apps. Those examples land inside a JSON string, so they too must stay free of quotes and
    // backslashes. The tool is dropped while the activity log is off.
    table.push_back(functionTool(
        QStringLiteral("search_activity_history"),
        QStringLiteral(
            "Searches the LOCAL activity memory kept on %1: which app/window was in the foreground and when, and (if "
            "detailed mode is on) text seen on screen. Use it when the user asks about their own PAST activity "
            "(\"which film did I watch 5 days ago\", \"which sites did I look at yesterday\", \"what was that article "
            "I read last week\"). Put several alternative keywords in query — they are OR'ed and matched as prefixes "
            "— written both in the user's language AND in English (e.g. \"netflix youtube film movie\"). Compute "
            "the date range from the current local time in the system prompt. If nothing comes back, widen the "
            "range and try different words. The data never leaves the device.")
            .arg(AgentTexts::thisComputer()),
        QStringLiteral(
            R"json({"type":"object","properties":{"query":{"type":"string","description":"Words to search for (space separated; a match on any of them returns a result). If left empty, all records in the range are listed."},"start_date":{"type":"string","description":"Start of the range: a bare day like 2026-07-30, or ISO 8601 with a time. Defaults to the last 90 days."},"end_date":{"type":"string","description":"End of the range, same format. Defaults to now. A bare day includes that whole day."},"app":{"type":"string","description":"Optional app filter (e.g. %1)"},"limit":{"type":"integer","description":"How many records to return at most (default 30, max 100)"}},"required":[]})json")
            .arg(AgentTexts::activityAppExamples())));

    // With an empty query it lists meetings instead of searching, so no argument is required.
    // Transcript lines come only on request, to keep long text out of the conversation.
    table.push_back(functionTool(
        QStringLiteral("search_meetings"),
        QStringLiteral(
            "Searches the summaries and transcripts of recorded meetings. Use it when the user asks what was said in "
            "a past meeting (\"what did we say about the budget in last week's meeting\", \"what did Vel promise\", "
            "\"what were yesterday's decisions\"). Put several alternative keywords in query. Left empty, the "
            "meetings in the range are listed with their summaries. The recordings stay on %1 only.")
            .arg(AgentTexts::thisComputer()),
        schemaText(
            R"json({"type":"object","properties":{"query":{"type":"string","description":"Words to search for (space separated; a match on any of them returns a result). If left empty, the meetings in the range are listed with their summaries."},"start_date":{"type":"string","description":"Start of the range: a bare day like 2026-07-30, or ISO 8601 with a time. Defaults to all records."},"end_date":{"type":"string","description":"End of the range, same format. Defaults to now."},"include_transcript":{"type":"boolean","description":"If true, matching transcript lines are returned too (can be long). Default false — look at the summaries first."}},"required":[]})json")));

    // Both arguments are required because they have different readers: the prompt is the only
    // thing the task agent gets, while the title is all the user sees. The example in the schema
    // uses single quotes, which need no escaping within JSON.
    table.push_back(functionTool(
        QStringLiteral("start_background_task"),
        QStringLiteral(
            "Hands the request off to a background task: a separate agent researches the web, reads and produces "
            "files and saves the result to Documents, without ever touching the screen or the keyboard; the user is "
            "notified when it finishes. Use it for work that takes a while: thorough research, producing a "
            "report/document/presentation, comparing many sources, \"have it ready while I am away\" style requests. "
            "Do NOT use it for quick screen work (clicking, typing, opening an app) or simple questions — do those "
            "directly. Write the task into the prompt field as a complete, self-contained brief that always "
            "includes the context from the conversation (names, file paths, expected output format), because the "
            "task agent does not see this conversation. Into the title field write a short, natural heading the "
            "user sees in the task panel (a few words, in the user's language) — the brief itself is not shown to "
            "the user."),
        schemaText(
            R"json({"type":"object","properties":{"prompt":{"type":"string","description":"The complete, self-contained description of the task (not shown to the user)"},"title":{"type":"string","description":"A short title shown in the task panel, in the user's language (e.g. 'Market research report')"}},"required":["prompt","title"]})json")));

    return table;
}

// Removes every entry with this name, and leaves the list unchanged if there is none, so callers
// need not check first.
void removeNamed(std::vector<ToolDefinition>& tools, const QString& name)
{
    std::erase_if(tools, [&](const ToolDefinition& tool) { return tool.name == name; });
}

} // namespace

// The reference stays valid until the program ends. Callers that want to filter must copy the
// table, as agentTools does.
const std::vector<ToolDefinition>& agentToolTable()
{
    // A function-local static is initialised once, on the first call, and the language makes that
    // safe between threads. Texts and schemas are therefore fixed from then on; whatever depends
    // on settings has to be filtered per call instead.
    static const std::vector<ToolDefinition> table = buildTable();
    return table;
}

// The order of the steps matters. The filters tied to settings and meetings run before the extra
// tools are added and so touch only the built-in table, whereas the local-provider filters run
// afterwards and would also remove an extra tool of the same name.
std::vector<ToolDefinition> agentTools(AIProvider provider, bool vision, bool hasMeetings,
                                       const std::vector<ToolDefinition>& extra)
{
    std::vector<ToolDefinition> tools = agentToolTable();
    AppSettings& settings = AppSettings::shared();
    // Settings are read on each call, so switching the log off takes effect with the next list
    // that is built, not in a run that already has its tools.
    if (settings.activityLogMode() == ActivityLogMode::off)
        removeNamed(tools, QStringLiteral("search_activity_history"));
    if (!settings.defaults().boolean(QStringLiteral("memoryEnabled")))
        removeNamed(tools, QStringLiteral("forget"));
    // The caller decides this, since the table cannot know whether recordings exist; without any,
    // the tool would only invite useless calls.
    if (!hasMeetings)
        removeNamed(tools, QStringLiteral("search_meetings"));
    tools.insert(tools.end(), extra.begin(), extra.end());
    // Vision matters only for the local provider here: with any other one, a false value leaves
    // the screenshot tools in the list.
    if (provider == AIProvider::local) {
        removeNamed(tools, QStringLiteral("start_background_task"));
        if (!vision) {
            removeNamed(tools, QStringLiteral("take_screenshot"));
            removeNamed(tools, QStringLiteral("click_at"));
        }
    }
    return tools;
}

// These lists depend on provider and model alone, not on the user's settings. They are kept apart
// from agentTools so that voiceChatTools can go without them.
std::vector<ToolDefinition> serverTools(AIProvider provider, const QString& modelID)
{
    switch (provider) {
    case AIProvider::claude: {
        // The comparison is case-sensitive: an id containing "haiku" selects the first version of
        // each pair, while "Haiku" would select the second. Search and fetch switch together.
        const bool haiku = modelID.contains(QLatin1String("haiku"), Qt::CaseSensitive);
        JSONValue::Object uses;
        // The same object is handed to both tools, so search and fetch each get their own
        // allowance of 50 rather than sharing one.
        uses.insert_or_assign("max_uses", JSONValue(50));
        return {
            ToolDefinition::serverTool(QStringLiteral("web_search"),
                                       haiku ? QStringLiteral("web_search_20250305") : QStringLiteral("web_search_20260209"),
                                       uses),
            ToolDefinition::serverTool(QStringLiteral("web_fetch"),
                                       haiku ? QStringLiteral("web_fetch_20250910") : QStringLiteral("web_fetch_20260209"),
                                       uses),
        };
    }
    // The last entry comes from WebFetch instead of a provider's tool name; the prompt section for
    // this provider limits fetching to the full text of one specific page.
    case AIProvider::gemini:
        return {ToolDefinition::serverTool(QStringLiteral("google_search"), QString()),
                ToolDefinition::serverTool(QStringLiteral("url_context"), QString()), WebFetch::toolDefinition()};
    case AIProvider::openai:
    case AIProvider::grok:
        return {ToolDefinition::serverTool(QStringLiteral("web_search"), QString()), WebFetch::toolDefinition()};
    // Nothing is offered for local models, and lookupPromptSection returns an empty string for
    // them, so the prompt promises no lookup tools.
    case AIProvider::local: return {};
    }
    // Reached only by a value outside the cases above. Without a default label, compilers can warn
    // when a new provider is not handled in the switch.
    return {};
}

// Returns a complete section, or an empty string for the local provider. The text starts with two
// line breaks, so it can be appended straight to a prompt without a separator, and an empty result
// adds nothing.
QString lookupPromptSection(AIProvider provider)
{
    QString phrase;
    switch (provider) {
    case AIProvider::local: return QString();
    // The phrase is the middle of a sentence: it follows a dash and is followed by a full stop, so
    // it begins in lower case and carries no closing punctuation.
    case AIProvider::claude: phrase = QStringLiteral("use web_search and web_fetch"); break;
    case AIProvider::openai:
    case AIProvider::grok:
        phrase = QStringLiteral("use web_search (and web_fetch when you need the full text of a specific page)");
        break;
    case AIProvider::gemini:
        // Grounding runs without a call by the model, so this wording asks for a plain answer and
        // does not tell it to call a search tool.
        phrase = QStringLiteral("answer from Google Search grounding, which runs automatically on the server — just "
                                "answer the question and the search happens for you; use web_fetch only when you "
                                "need the full text of one specific page");
        break;
    }
    // Sets a budget as well as a direction: one search and at most one fetch, because someone is
    // waiting for a spoken answer. A second look is allowed only when no snippet seems fresh.
    return QStringLiteral("\n\n# Looking things up (weather, news, facts, prices)\nFor purely informational "
                          "questions — weather, news, exchange rates, sports scores, general facts — ")
           + phrase
           + QStringLiteral(
               ". They run on the server, invisibly, without touching the user's screen. NEVER open a browser or "
               "drive any app on screen just to look up information; drive the screen only when the user explicitly "
               "wants an action performed in an app or wants to see a page themselves. Search snippets can be hours "
               "old: for values that change by the hour — current weather, live scores, exchange rates, stock "
               "prices — prefer a result whose snippet shows a recent time, and only if no result looks fresh, fetch "
               "ONE page with web_fetch. Never fetch several pages or search repeatedly to cross-check a simple "
               "lookup: the user is waiting for a spoken answer, so one search (plus at most one fetch) and answer. "
               "Answer from what you found in one or two short sentences, in the user's language.");
}

// Any provider other than the local one is taken to have vision, whatever the model id says. For
// the local one, an id that LocalModel does not know gives false, which removes tools rather than
// offering ones the model cannot use.
bool runHasVision(AIProvider provider, const QString& modelID)
{
    if (provider != AIProvider::local)
        return true;
    const std::optional<LocalModel> model = LocalModel::find(modelID);
    return model && model->vision;
}

// Joins the agent's tools and the provider's for the settings as they are now. Agent::runLoop puts
// its list together in the same order from the same functions, so a change in how the lists
// combine concerns both places.
std::vector<ToolDefinition> runTools(bool hasMeetings)
{
    AppSettings& settings = AppSettings::shared();
    const AIProvider provider = settings.provider();
    const QString model = settings.textModel();
    // Provider and model are read once above and used for both lists, so the filters and the
    // server tools are chosen for the same model.
    std::vector<ToolDefinition> tools = agentTools(provider, runHasVision(provider, model), hasMeetings,
                                                   MCPRegistry::shared().agentToolDefinitions());
    std::vector<ToolDefinition> hosted = serverTools(provider, model);
    tools.insert(tools.end(), hosted.begin(), hosted.end());
    return tools;
}

// The provider is fixed here, whatever the settings select for text. Passing openai with vision
// keeps the background task and the screenshot tools, even when the user's text model is a local
// one; the activity and memory settings still apply.
std::vector<ToolDefinition> voiceChatTools(bool hasMeetings)
{
    std::vector<ToolDefinition> tools =
        agentTools(AIProvider::openai, true, hasMeetings, MCPRegistry::shared().agentToolDefinitions());
    // serverTools is not called here and functionTool does not set isServerTool, so this filter
    // concerns the extra definitions: it keeps the rule that a voice chat gets no server tools,
    // whatever the registry adds.
    std::erase_if(tools, [](const ToolDefinition& tool) { return tool.isServerTool; });
    return tools;
}

} // namespace vorlex::AgentTools
