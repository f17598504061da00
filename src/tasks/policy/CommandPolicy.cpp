/*
 * Judges one bash command line from its text and answers with blocked, needs approval or allowed.
 * shellCommandPolicy first tests the raw text for NUL, fixed substrings and substitutions, then
 * masks everything quoted so that operators and blanks inside quotes no longer count, cuts the
 * masked text into segments and judges each by its command name and arguments. A forbidden name
 * returns at once, while most doubts only set a flag. Redirects and sed scripts are examined last,
 * over the whole line. The command, its masked copy and the quoting states share one index, so a
 * position found in one is valid in the others.
 */
#include "tasks/policy/CommandPolicy.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <array>
#include <utility>

namespace vorlex::CommandPolicy {

namespace {

// The mask has to be a character no later scan looks for: not a blank, a separator, =, / or >. It
// is one code unit wide, so masking never shifts a position.
constexpr QChar maskChar = QChar(0x25A1);

struct Substring {
    // Must be written in lowercase, because it is looked up in the lowercased command; a row with
    // a capital letter would never match.
    const char* text;
    const char* message;
};

// Tested in this order against the lowercased command, quotes and all.
constexpr std::array<Substring, 8> forbiddenSubstrings{{
    {"rm -rf", "Bulk deletion commands are not run."},
    {"rm -fr", "Bulk deletion commands are not run."},
    {"defaults write com.apple", "System preferences are not written to."},
    {"| sh", "Downloaded content is not executed directly."},
    {"| bash", "Downloaded content is not executed directly."},
    {"| zsh", "Downloaded content is not executed directly."},
    {"> /dev/", "Device files are not written to."},
    {"/system/", "The system folder is not touched."},
}};

// Keys are lowercase, since shellCommandPolicy lowercases a name before the lookup, and the value
// is the message of the refusal. The table is built on the first call; C++ makes that
// initialization of a local static safe between threads, and afterwards the table is only read.
const QHash<QString, QString>& forbiddenCommands()
{
    static const QHash<QString, QString> table = [] {
        const QString admin = QStringLiteral("Commands that need administrator privileges are not run.");
        const QString shutdown = QStringLiteral("Commands that shut the system down are not run.");
        const QString services = QStringLiteral("System services are not touched.");
        const QString web = QStringLiteral("Use the web_fetch tool for internet access.");
        QHash<QString, QString> t{
            {QStringLiteral("sudo"), admin},
            {QStringLiteral("shutdown"), shutdown},
            {QStringLiteral("reboot"), QStringLiteral("Commands that restart the system are not run.")},
            {QStringLiteral("halt"), QStringLiteral("Commands that halt the system are not run.")},
            {QStringLiteral("diskutil"), QStringLiteral("Disk management commands are not run.")},
            {QStringLiteral("mkfs"), QStringLiteral("Disk formatting commands are not run.")},
            {QStringLiteral("launchctl"), services},
            {QStringLiteral("killall"), QStringLiteral("Running applications are not killed.")},
            {QStringLiteral("kill"), QStringLiteral("Running processes are not killed.")},
            {QStringLiteral("csrutil"), QStringLiteral("System protection settings are not touched.")},
            {QStringLiteral("spctl"), QStringLiteral("Security policies are not touched.")},
            {QStringLiteral("networksetup"), QStringLiteral("Network settings are not touched.")},
            {QStringLiteral("scutil"), QStringLiteral("System configuration is not touched.")},
            {QStringLiteral("nvram"), QStringLiteral("Firmware settings are not touched.")},
            {QStringLiteral("dd"), QStringLiteral("Raw disk copying commands are not run.")},
            {QStringLiteral("nc"), QStringLiteral("Network connections are not opened.")},
            {QStringLiteral("ssh"), QStringLiteral("Remote connections are not opened.")},
            {QStringLiteral("scp"), QStringLiteral("Remote copying is not performed.")},
            {QStringLiteral("curl"), web},
            {QStringLiteral("wget"), web},
            {QStringLiteral("osascript"), QStringLiteral("Use the run_applescript tool for AppleScript.")},
        };
        // The same refusals under the names these commands have on Linux.
        t.insert(QStringLiteral("pkexec"), admin);
        t.insert(QStringLiteral("su"), admin);
        t.insert(QStringLiteral("doas"), admin);
        t.insert(QStringLiteral("systemctl"), services);
        t.insert(QStringLiteral("poweroff"), shutdown);
        return t;
    }();
    return table;
}

QSet<QString> nameSet(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

// A name missing here is not refused, it only needs approval. The forbidden table is consulted
// first, so a name entered in both would still be blocked.
const QSet<QString>& allowedCommands()
{
    static const QSet<QString> set = nameSet({
        "ls", "cat", "head", "tail", "wc", "file", "stat", "du", "df", "mdfind", "mdls", "basename",
        "dirname", "pwd", "which", "grep", "rg", "sed", "cut", "sort", "uniq", "tr", "strings", "xxd",
        "diff", "column", "fmt", "fold", "paste", "join", "rev", "nl", "textutil", "sips", "plutil",
        "qlmanage", "unzip", "zip", "tar", "ditto", "iconv", "base64", "shasum", "md5", "echo",
        "printf", "date", "cal", "true", "false", "test", "expr", "seq", "mktemp", "touch", "mkdir",
        "cp",
        // Linux counterparts of mdfind, md5 and shasum
        "find", "md5sum", "sha1sum", "sha256sum", "sha512sum",
    });
    return set;
}

// Commands whose arguments must stay inside the working folder; xxd, uniq and mktemp write
// or create the files they are given as well.
const QSet<QString>& fileWritingCommands()
{
    static const QSet<QString> set = nameSet({
        "cp", "ditto", "tar", "zip", "unzip", "textutil", "sips", "qlmanage", "iconv", "base64",
        "touch", "mkdir", "sort", "plutil", "sed", "xxd", "uniq", "mktemp",
    });
    return set;
}

// The folders a command named by its path may come from; "./ls" runs whatever the task wrote.
bool isSystemCommandFolder(const QString& folder)
{
    // The folder is compared as a whole string, so "/usr/bin/../x" is not a system folder although
    // it begins like one.
    static const QSet<QString> set = nameSet({"/usr/bin", "/bin", "/usr/local/bin", "/usr/sbin", "/sbin"});
    return set.contains(folder);
}

// Options that make the command run another program. Long ones also count when abbreviated,
// as getopt takes any unambiguous prefix; short letters count inside bundles ("-xIf").
struct ProgramOptions {
    const char* command;
    // Full spellings with both dashes; runsAnotherProgram asks whether one of these begins with
    // what was typed.
    std::initializer_list<const char*> longOptions;
    // Each character counts on its own, wherever it stands in a word that begins with a dash; an
    // empty string matches no word.
    const char* shortLetters;
    // Compared with the start of every argument, so "-TT" also catches a value glued to it.
    std::initializer_list<const char*> wordPrefixes;
};

const std::array<ProgramOptions, 7>& programOptions()
{
    static const std::array<ProgramOptions, 7> table{{
        {"tar",
         {"--checkpoint-action", "--to-command", "--use-compress-program", "--info-script",
          "--new-volume-script", "--rsh-command", "--rmt-command", "--absolute-names"},
         "IFP",
         {}},
        {"zip", {"--unzip-command"}, "", {"-TT"}},
        {"unzip", {}, ":^", {}},
        {"sort", {"--compress-program"}, "", {}},
        {"rg", {"--pre"}, "", {}},
        {"sed", {"--file"}, "f", {}},
        {"find", {}, "", {}},
    }};
    return table;
}

// Expects arguments with their quoting already removed, so that -"exec" and -exec are the same
// word here. A true result leads to approval, not to a refusal.
bool runsAnotherProgram(const QString& name, const QStringList& arguments)
{
    // In bash, printf -v stores the output in a variable instead of printing it, and a variable
    // such as PATH changes what later commands run. The prefix test also catches a name glued on,
    // as in "-vPATH".
    if (name == QLatin1String("printf"))
        return std::any_of(arguments.begin(), arguments.end(),
                           [](const QString& a) { return a.startsWith(QLatin1String("-v")); });
    // find spells its actions as whole words and takes no abbreviations, so an exact lookup is
    // enough. The set also holds the actions that delete or write files without running a program.
    if (name == QLatin1String("find")) {
        static const QSet<QString> actions
            = nameSet({"-exec", "-execdir", "-ok", "-okdir", "-delete", "-fprint", "-fprint0", "-fprintf", "-fls"});
        return std::any_of(arguments.begin(), arguments.end(), [](const QString& a) { return actions.contains(a); });
    }
    for (const ProgramOptions& options : programOptions()) {
        if (name != QLatin1String(options.command))
            continue;
        const QLatin1String letters(options.shortLetters);
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString& word = arguments[i];
            for (const char* prefix : options.wordPrefixes)
                if (word.startsWith(QLatin1String(prefix)))
                    return true;
            if (word.startsWith(QLatin1String("--"))) {
                // Drops a glued value before the comparison: "--to-command=x" becomes
                // "--to-command".
                const QString option = word.section(QLatin1Char('='), 0, 0);
                // The listed option must start with the typed one, not the reverse: "--to-com" is
                // a prefix of "--to-command" and counts. The size test keeps a bare "--" out,
                // which would otherwise be a prefix of every entry.
                for (const char* dangerous : options.longOptions)
                    if (option.size() > 2 && QLatin1String(dangerous).startsWith(option))
                        return true;
                // Long options must not reach the letter test below: sed's "--follow-symlinks"
                // holds an f and would be taken for -f.
                continue;
            }
            // tar also reads its first argument as bundled letters without a dash.
            const bool bundle
                = word.startsWith(QLatin1Char('-')) || (i == 0 && name == QLatin1String("tar"));
            // The whole word is scanned, a glued value included, so sed's "-es/foo/bar/" counts
            // because of its f. The result errs towards asking the user.
            if (bundle && std::any_of(word.begin(), word.end(), [&](QChar c) { return letters.contains(c); }))
                return true;
        }
    }
    return false;
}

// The scripts a sed command line gives: each -e value, else its first operand.
QStringList sedScripts(const QStringList& arguments)
{
    QStringList scripts;
    // Set once a script came from an option; from then on operands are input files and are not
    // collected.
    bool expression = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("-e") || word == QLatin1String("--expression")) {
            if (i + 1 < arguments.size())
                scripts.append(arguments[++i]);
            expression = true;
        } else if (word.startsWith(QLatin1String("--expression="))) {
            // Takes everything after the first =, further = signs included:
            // "--expression=s/a=b/c/" gives "s/a=b/c/".
            scripts.append(word.section(QLatin1Char('='), 1));
            expression = true;
        } else if (word.startsWith(QLatin1String("-e"))) {
            scripts.append(word.mid(2));
            expression = true;
        } else if (!word.startsWith(QLatin1Char('-')) && !expression) {
            // The first operand is the script and what follows are input files, hence the break.
            // This also serves bundled letters: in "sed -ne p file" the word "-ne" matches no
            // branch and "p" is collected here.
            scripts.append(word);
            break;
        }
    }
    return scripts;
}

// How bash reads each code unit.
// escaper is the backslash that escapes, escaped the character after it.
enum class Quoting : uint8_t { plain, single, dbl, escaper, escaped, quote };

// Returns one state per code unit. For example, 'a b' in single quotes gives quote, single,
// single, single, quote, and a\"b gives plain, escaper, escaped, plain. A quote that is never
// closed runs to the end of the text.
std::vector<Quoting> quoting(const QString& command)
{
    std::vector<Quoting> states(std::size_t(command.size()), Quoting::plain);
    bool single = false, dbl = false, escaped = false;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        Quoting& state = states[std::size_t(i)];
        // Has to be tested before the quote marks, or an escaped quote would open or close a
        // string. Inside single quotes a backslash is ordinary text, so the next branch leaves it
        // alone there.
        if (escaped) {
            state = Quoting::escaped;
            escaped = false;
        } else if (c == QLatin1Char('\\') && !single) {
            state = Quoting::escaper;
            escaped = true;
        } else if (c == QLatin1Char('\'') && !dbl) {
            single = !single;
            state = Quoting::quote;
        } else if (c == QLatin1Char('"') && !single) {
            dbl = !dbl;
            state = Quoting::quote;
        } else if (single) {
            state = Quoting::single;
        } else if (dbl) {
            state = Quoting::dbl;
        }
    }
    return states;
}

// Works on single characters, so "&&" and "||" are two separators with an empty piece between
// them, which commandSegments drops.
bool isSeparator(QChar c)
{
    return c == QLatin1Char('|') || c == QLatin1Char(';') || c == QLatin1Char('&') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
}

// Looks for ".." as a whole piece between slashes: "a/../b" has one, the file name "a..b" has not.
bool hasDotDotPiece(const QString& path)
{
    return path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

// Start is an offset into the whole command, not into the segment, so it can index the command,
// the masked text and the states alike.
struct Word {
    qsizetype start;
    qsizetype length;
};

// The words of a segment, split at single spaces only: a tab does not separate them.
std::vector<Word> wordsOf(const QString& masked, const Segment& segment)
{
    std::vector<Word> words;
    qsizetype start = segment.start;
    const qsizetype end = segment.start + segment.length;
    // Runs one step past the last character to close the final word; testing i == end first keeps
    // masked[end] from being read. A run of blanks gives no empty words, and a quoted blank is
    // masked already, so "a b" in quotes stays one word.
    for (qsizetype i = segment.start; i <= end; ++i) {
        if (i == end || masked[i] == QLatin1Char(' ')) {
            if (i > start)
                words.push_back({start, i - start});
            start = i + 1;
        }
    }
    return words;
}

// The word as bash hands it over: quote marks and escaping backslashes removed.
QString unquoted(const QString& command, const std::vector<Quoting>& states, const Word& word)
{
    QString text;
    text.reserve(word.length);
    for (qsizetype i = word.start; i < word.start + word.length; ++i)
        if (states[std::size_t(i)] != Quoting::quote && states[std::size_t(i)] != Quoting::escaper)
            text.append(command[i]);
    return text;
}

// True when a character bash would expand stands unquoted ($ also inside double quotes).
bool expands(const QString& command, const std::vector<Quoting>& states, qsizetype from, qsizetype to,
             QLatin1String plainCharacters, bool dollar)
{
    for (qsizetype i = from; i < to; ++i) {
        const Quoting state = states[std::size_t(i)];
        const QChar c = command[i];
        // Single quotes and a backslash turn the dollar sign into plain text, so neither state is
        // accepted here, while "$HOME" in double quotes still counts.
        if (dollar && c == QLatin1Char('$') && (state == Quoting::plain || state == Quoting::dbl))
            return true;
        if (state == Quoting::plain && plainCharacters.contains(c))
            return true;
    }
    return false;
}

bool sedWritesOutside(const QString& command, const QStringList& sedArgumentScripts)
{
    // Finds sed wherever it stands as a word of its own, as in /usr/bin/sed, but not inside
    // "used". Without it the quoted strings are not read as scripts at all.
    static const QRegularExpression sedWord(QStringLiteral("(^|[^a-zA-Z])sed([^a-zA-Z]|$)"));
    if (!sedWord.match(command).hasMatch())
        return false;
    // Every quoted string on the line is tried as a script, even one meant for another command,
    // which can only lead to one question too many.
    for (const QString& script : quotedStrings(command))
        if (sedScriptWritesOutside(script))
            return true;
    // Covers scripts written without quotes: in "sed -n w/tmp/x in" only the argument list yields
    // "w/tmp/x".
    for (const QString& script : sedArgumentScripts)
        if (sedScriptWritesOutside(script))
            return true;
    return false;
}

} // namespace

// The length stays the same: echo "a;b" becomes echo followed by five mask characters, so
// commandSegments finds no semicolon and returns one segment.
QString maskQuoted(const QString& command)
{
    const std::vector<Quoting> states = quoting(command);
    QString masked = command;
    for (qsizetype i = 0; i < masked.size(); ++i)
        if (states[std::size_t(i)] != Quoting::plain)
            masked[i] = maskChar;
    return masked;
}

// For "ls | wc" the result is {0, 2} and {5, 2}. The loop runs one step past the end so that the
// last piece is closed like the others.
std::vector<Segment> commandSegments(const QString& masked)
{
    std::vector<Segment> segments;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= masked.size(); ++i) {
        if (i < masked.size() && !isSeparator(masked[i]))
            continue;
        qsizetype from = start, to = i;
        while (from < to && masked[from].isSpace())
            ++from;
        while (to > from && masked[to - 1].isSpace())
            --to;
        if (to > from)
            segments.push_back({from, to - from});
        start = i + 1;
    }
    return segments;
}

// Works on the text of one argument with its quoting removed and does not look at the disk. An
// empty argument stays inside. An option that holds any slash counts as leaving, even
// "--directory=sub/dir".
bool pathLeavesWorkspace(const QString& argument)
{
    if (argument.startsWith(QLatin1Char('/')) || argument.startsWith(QLatin1Char('~')))
        return true;
    if (hasDotDotPiece(argument))
        return true;
    // The tests above miss a path behind a name: "out=/tmp/x" does not begin with a slash, and the
    // first piece of "out=../x" is "out=..". Only the part after the first = shows it.
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        const QString value = argument.mid(equals + 1);
        if (value.startsWith(QLatin1Char('/')) || value.startsWith(QLatin1Char('~')) || hasDotDotPiece(value))
            return true;
    }
    // An option glued to a value: "-o/tmp/x", "-t.." point outside as well.
    return argument.startsWith(QLatin1Char('-'))
        && (argument.contains(QLatin1Char('/')) || argument.contains(QLatin1Char('~'))
            || argument.contains(QLatin1String("..")));
}

// Operators are searched in the masked text, so a quoted > is ignored, but the target is read from
// the command, because a quoted target would be nothing but mask characters.
bool redirectLeavesWorkspace(const QString& command, const QString& masked)
{
    for (qsizetype i = 0; i < masked.size(); ++i) {
        if (masked[i] != QLatin1Char('>'))
            continue;
        qsizetype p = i + 1;
        if (p < masked.size() && masked[p] == QLatin1Char('>'))
            ++p;
        bool duplicates = false;
        // After >, both ! and | belong to the operator and not to the file name.
        if (p < masked.size() && (masked[p] == QLatin1Char('!') || masked[p] == QLatin1Char('|'))) {
            ++p;
        } else if (p < masked.size() && masked[p] == QLatin1Char('&')) {
            // ">&word" writes the file word unless word names a descriptor or closes one.
            duplicates = true;
            ++p;
        }
        const qsizetype operatorEnd = p;
        // Steps over an opening quote as well as blanks, so that the target begins with its first
        // real character and the test for a leading slash can work.
        while (p < command.size()
               && (command[p] == QLatin1Char(' ') || command[p] == QLatin1Char('\'') || command[p] == QLatin1Char('"')))
            ++p;
        qsizetype end = p;
        while (end < command.size() && command[end] != QLatin1Char(' ') && command[end] != QLatin1Char('\'')
               && command[end] != QLatin1Char('"') && !isSeparator(command[end]))
            ++end;
        const QString target = command.mid(p, end - p);
        // Digits, a dash or nothing at all name no file, but only after >&. After a plain > the
        // same "1" is a file called 1.
        static const QRegularExpression descriptor(QStringLiteral("^([0-9]*|-)$"));
        const bool isDescriptor = duplicates && descriptor.match(target).hasMatch();
        if (!isDescriptor && pathLeavesWorkspace(target))
            return true;
        // Resumes right behind the operator, not behind the target, so that a second redirect
        // glued to the first is seen. In ">a>/tmp/x" the first target reads "a>/tmp/x" and passes;
        // the next round finds the second > and its "/tmp/x".
        i = operatorEnd - 1;
    }
    return false;
}

// Returns the contents without the quote marks, one entry per pair of marks: 'a''b' gives "a" and
// "b", and an empty pair gives an empty string. Single quotes keep a backslash; in double quotes
// it is dropped and the next character kept, so "c\"d" gives c"d.
QStringList quotedStrings(const QString& command)
{
    QStringList strings;
    QString current;
    bool single = false, dbl = false, escaped = false;
    for (const QChar c : command) {
        if (single) {
            if (c == QLatin1Char('\'')) {
                strings.append(current);
                current.clear();
                single = false;
            } else {
                current.append(c);
            }
        } else if (dbl) {
            if (escaped) {
                current.append(c);
                escaped = false;
            } else if (c == QLatin1Char('\\')) {
                escaped = true;
            } else if (c == QLatin1Char('"')) {
                strings.append(current);
                current.clear();
                dbl = false;
            } else {
                current.append(c);
            }
        } else if (escaped) {
            // An escaped quote outside a string must not open one.
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else if (c == QLatin1Char('\'')) {
            single = true;
        } else if (c == QLatin1Char('"')) {
            dbl = true;
        }
    }
    // Keeps the text after an unclosed quote, so that it is still judged as a possible script.
    if ((single || dbl) && !current.isEmpty())
        strings.append(current);
    return strings;
}

// Walks the script with one cursor, i, which the lambdas share. Each round reads optional
// addresses, one command letter, its arguments and the separators after it. In "2,5w /tmp/x" the
// digits and the comma are skipped, w is the command and "/tmp/x" leaves the folder. An empty
// script, or one that ends early, gives false.
bool sedScriptWritesOutside(const QString& script)
{
    const qsizetype n = script.size();
    qsizetype i = 0;
    auto blank = [&](qsizetype at) { return at < n && (script[at] == QLatin1Char(' ') || script[at] == QLatin1Char('\t')); };
    auto isCommandSeparator = [](QChar c) {
        return c == QLatin1Char(';') || c == QLatin1Char('\n') || c == QLatin1Char('}') || c == QLatin1Char('{')
            || c == QLatin1Char(' ') || c == QLatin1Char('\t');
    };
    // A w file name runs to the end of the line; true when it leaves the folder.
    auto fileNameLeaves = [&]() {
        // Moves the shared cursor to the newline or the end, so the caller goes on with the next
        // line. Any name with a leading slash counts, "/dev/stdout" included.
        while (blank(i))
            ++i;
        qsizetype end = i;
        while (end < n && script[end] != QLatin1Char('\n'))
            ++end;
        const QString name = script.mid(i, end - i).trimmed();
        i = end;
        return name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('~')) || hasDotDotPiece(name);
    };
    while (blank(i))
        ++i;
    if (i >= n)
        return false;
    for (;;) {
        // The address part.
        for (;;) {
            if (i >= n)
                return false;
            const QChar c = script[i];
            if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
                QChar delimiter = QLatin1Char('/');
                // sed lets a backslash choose another delimiter for an address: in "\,a/b,w out"
                // the comma ends the pattern, and w is then read as the command.
                if (c == QLatin1Char('\\')) {
                    if (++i >= n)
                        return false;
                    delimiter = script[i];
                }
                ++i;
                // A backslash takes the next character with it, so "\/" does not end the pattern.
                // The step of two can carry i past n, which is why every later read of the script
                // is preceded by a bounds test.
                while (i < n && script[i] != delimiter)
                    i += script[i] == QLatin1Char('\\') ? 2 : 1;
                ++i;
            } else if (c.isDigit() || c == QLatin1Char('$') || c == QLatin1Char(',') || c == QLatin1Char('!')
                       || c == QLatin1Char('+') || c == QLatin1Char('~') || c == QLatin1Char(' ')
                       || c == QLatin1Char('\t')) {
                ++i;
            } else {
                break;
            }
        }
        const QChar command = script[i++];
        // Commands inside braces may have addresses of their own, so the scan returns to the
        // address part.
        if (command == QLatin1Char('{'))
            continue;
        if (command == QLatin1Char('w') || command == QLatin1Char('W')) {
            if (fileNameLeaves())
                return true;
        } else if (command == QLatin1Char('e')) {
            // e runs its argument, or the pattern space, as a shell command.
            return true;
        } else if (command == QLatin1Char('s') || command == QLatin1Char('y')) {
            if (i >= n)
                return false;
            const QChar delimiter = script[i++];
            // Skips pattern and replacement, whose letters are not commands: "s/w/e/" neither
            // writes nor runs anything. y has the same shape but takes no flags.
            for (int parts = 0; parts < 2 && i < n; ++parts) {
                while (i < n && script[i] != delimiter)
                    i += script[i] == QLatin1Char('\\') ? 2 : 1;
                ++i;
            }
            if (command == QLatin1Char('s')) {
                // Flags can be combined, so harmless ones are stepped over to reach a w or e
                // behind them: in "s/a/b/gw /tmp/x" the g comes first.
                while (i < n) {
                    const QChar flag = script[i];
                    if (flag == QLatin1Char('e'))
                        return true;
                    if (flag == QLatin1Char('w') || flag == QLatin1Char('W')) {
                        ++i;
                        if (fileNameLeaves())
                            return true;
                        // The file name took the rest of the line, so no flags can follow.
                        break;
                    }
                    if (flag == QLatin1Char('g') || flag == QLatin1Char('p') || flag == QLatin1Char('i')
                        || flag == QLatin1Char('I') || flag == QLatin1Char('m') || flag == QLatin1Char('M')
                        || flag.isDigit())
                        ++i;
                    else
                        break;
                }
            }
        } else {
            // Other commands, such as p or d, are skipped up to the next semicolon, newline or
            // closing brace.
            while (i < n && script[i] != QLatin1Char(';') && script[i] != QLatin1Char('\n') && script[i] != QLatin1Char('}'))
                i += script[i] == QLatin1Char('\\') ? 2 : 1;
        }
        while (i < n && isCommandSeparator(script[i]))
            ++i;
        if (i >= n)
            return false;
    }
}

CommandVerdict shellCommandPolicy(const QString& command)
{
    // bash runs only what comes before a NUL, so the rest would go unjudged.
    if (command.contains(QChar(0)))
        return CommandVerdict::blocked(QStringLiteral("Commands with NUL characters are not run."));
    const QString lowered = command.toLower();
    for (const Substring& row : forbiddenSubstrings)
        if (lowered.contains(QLatin1String(row.text)))
            return CommandVerdict::blocked(QString::fromLatin1(row.message));
    // Tested on the raw text, so even a single-quoted "$(" asks the user. What the substitution
    // would produce cannot be known from the line.
    if (command.contains(QLatin1String("$(")) || command.contains(QLatin1Char('`'))
        || command.contains(QLatin1String("<(")) || command.contains(QLatin1String(">(")))
        return CommandVerdict::needsApproval();

    const std::vector<Quoting> states = quoting(command);
    const QString masked = maskQuoted(command);
    const std::vector<Segment> segments = commandSegments(masked);
    // Reached by an empty text and by one made of blanks and separators alone, such as "; ;".
    if (segments.empty())
        return CommandVerdict::blocked(QStringLiteral("Empty command."));

    // Only recorded, so that later segments are still searched for forbidden names: in "foo; sudo
    // ls" the unlisted foo sets the flag, yet the line ends up blocked.
    bool approval = false;
    QStringList sedArguments;
    for (const Segment& segment : segments) {
        std::vector<Word> words = wordsOf(masked, segment);
        bool assigned = false;
        // Strips leading assignments, so "A=1 B=2 ls" is judged as ls. The masked text is used
        // because a quoted = makes no assignment.
        while (!words.empty()) {
            const QString first = masked.mid(words.front().start, words.front().length);
            if (!first.contains(QLatin1Char('=')) || first.startsWith(QLatin1Char('=')))
                break;
            words.erase(words.begin());
            assigned = true;
        }
        // A segment of assignments alone has no command name to judge.
        if (words.empty())
            return CommandVerdict::needsApproval();
        // An assignment before a command changes what it runs (LD_PRELOAD, PATH).
        if (assigned)
            approval = true;
        // Variables and brace expansion make words the text does not show.
        if (expands(command, states, segment.start, segment.start + segment.length, QLatin1String("{"), true))
            approval = true;

        // The name comes from the masked text, so a quoted or escaped one, such as "ls" in quotes,
        // shows mask characters, is found in no table and needs approval.
        QString word = masked.mid(words.front().start, words.front().length);
        // A trailing slash would leave an empty name after the split below. The size test keeps a
        // lone "/" as it is.
        while (word.size() > 1 && word.endsWith(QLatin1Char('/')))
            word.chop(1);
        // For "/usr/bin/ls" the slash is at 8, the folder is "/usr/bin" and the name "ls". Without
        // a slash the index is -1 and the whole word is the name.
        const qsizetype slash = word.lastIndexOf(QLatin1Char('/'));
        const QString name = word.mid(slash + 1).toLower();
        if (slash >= 0 && !isSystemCommandFolder(word.left(slash)))
            approval = true;
        // Looked up by name whatever the folder, so "./sudo" is refused too.
        if (const auto forbidden = forbiddenCommands().constFind(name); forbidden != forbiddenCommands().constEnd())
            return CommandVerdict::blocked(*forbidden);
        if (!allowedCommands().contains(name))
            approval = true;

        QStringList arguments;
        for (std::size_t w = 1; w < words.size(); ++w)
            arguments.append(unquoted(command, states, words[w]));
        if (name == QLatin1String("sed")) {
            // sed's -i rewrites its input files in place; the prefix test also covers a backup
            // suffix, as in "-i.bak".
            for (std::size_t w = 1; w < words.size(); ++w)
                if (masked.mid(words[w].start, words[w].length).startsWith(QLatin1String("-i")))
                    approval = true;
            // Gathered over all segments, because the scripts are examined once, after the loop.
            sedArguments.append(sedScripts(arguments));
        }
        if (runsAnotherProgram(name, arguments))
            approval = true;
        // A glob can expand to a file named like an option.
        const bool globsMatter = fileWritingCommands().contains(name) || name == QLatin1String("rg")
            || name == QLatin1String("find");
        if (globsMatter
            && expands(command, states, segment.start, segment.start + segment.length, QLatin1String("*?["), false))
            approval = true;
        if (fileWritingCommands().contains(name)) {
            for (const QString& argument : arguments) {
                if (pathLeavesWorkspace(argument)) {
                    approval = true;
                    break;
                }
            }
        }
    }
    if (approval)
        return CommandVerdict::needsApproval();
    // Needed beside the argument test, which covers only the file-writing commands: "echo a >
    // /tmp/x" passes the loop and is caught here.
    if (redirectLeavesWorkspace(command, masked))
        return CommandVerdict::needsApproval();
    if (sedWritesOutside(command, sedArguments))
        return CommandVerdict::needsApproval();
    return CommandVerdict::allowed();
}

// The phrase counts in any letter case and anywhere in the script, quoted text included.
CommandVerdict appleScriptPolicy(const QString& script)
{
    if (script.contains(QLatin1String("administrator privileges"), Qt::CaseInsensitive))
        return CommandVerdict::blocked(QStringLiteral("Commands that need administrator privileges are not run."));
    return shellCommandPolicy(script);
}

// Separate from the verdict: it does not consult shellCommandPolicy. Words must stand alone, so
// "sender" does not match, but "notify-send" does, as a hyphen is a word boundary. "sendmail"
// needs its own entry because "send" does not match inside it.
bool appleScriptNeedsApproval(const QString& script)
{
    static const QRegularExpression acts(QStringLiteral(
        "\\b(xdotool|ydotool|wtype|send|mail|messages|whatsapp|telegram|signal|discord|slack|outlook|thunderbird|"
        "evolution|geary|mutt|sendmail)\\b"));
    return acts.match(script.toLower()).hasMatch();
}

} // namespace vorlex::CommandPolicy
