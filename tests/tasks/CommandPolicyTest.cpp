/*
 * Holds CommandPolicy to tables of command texts and the verdicts expected for them. Both
 * instantiated suites feed their rows through the same parameterised test, which compares the kind
 * and the exact message; the first covers the plain rules, the second texts whose meaning to bash
 * differs from their look. Separate tests take what a row cannot express: a NUL inside the text,
 * desktop scripts, and the helpers that mask and extract quoted strings. A change to a rule or to
 * the wording of a message has to be matched here.
 */
#include "tasks/policy/CommandPolicy.h"

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

constexpr auto allowed = CommandVerdict::Kind::allowed;
constexpr auto approval = CommandVerdict::Kind::needsApproval;
constexpr auto blocked = CommandVerdict::Kind::blocked;

struct Case {
    const char* command;
    CommandVerdict::Kind kind;
    // The default is compared too: a row without a message demands an empty one, so an approval
    // verdict that carried a text would fail.
    const char* message = "";
};

// GoogleTest finds this through the namespace of Case, so it has to stay beside it; failures and
// test listings then show the command instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.command; }

// GoogleTest numbers the instances by their place in the table, so inserting a row shifts the
// numbers after it. The command streamed into each expectation identifies the row regardless.
class ShellCommandPolicy : public testing::TestWithParam<Case> {};

TEST_P(ShellCommandPolicy, GivesItsVerdict)
{
    const Case& c = GetParam();
    // Decoding as UTF-8 matters for the row with the bytes cc 81: they must become one combining
    // mark after the quote, not two Latin-1 characters.
    const CommandVerdict verdict = CommandPolicy::shellCommandPolicy(QString::fromUtf8(c.command));
    EXPECT_EQ(verdict.kind, c.kind) << c.command;
    EXPECT_EQ(verdict.message, QString::fromUtf8(c.message)) << c.command;
}

// Messages shared by several rows and tests; they are compared whole, so they must match the
// policy's text to the letter.
const char* const bulk = "Bulk deletion commands are not run.";
const char* const admin = "Commands that need administrator privileges are not run.";
const char* const web = "Use the web_fetch tool for internet access.";

// Many rows stand in pairs on either side of a limit. "cp a b" is allowed, but "cp a /tmp/b" needs
// approval because the target is an absolute path; "touch ~/x" and "touch ../x" go the same way.
// "ls /System" is allowed and "ls /System/Library" blocked. "ls && curl x" is blocked although its
// first command is harmless, as each part of a chain counts. Quotes do not hide a bulk deletion:
// "echo 'a; rm -rf x'" is blocked, while "echo '>/abs'" is allowed because the quoted sign
// redirects nothing. When a rule changes, keep both sides of its pair.
INSTANTIATE_TEST_SUITE_P(
    TheRules, ShellCommandPolicy,
    testing::Values(
        Case{"", blocked, "Empty command."}, Case{"   ", blocked, "Empty command."}, Case{";", blocked, "Empty command."},
        Case{"|", blocked, "Empty command."}, Case{"&", blocked, "Empty command."},
        Case{"RM -RF /", blocked, bulk}, Case{"echo 'a; rm -rf x'", blocked, bulk},
        Case{"echo x > /dev/null", blocked, "Device files are not written to."}, Case{"ls 2>/dev/null", approval},
        Case{"ls /System/Library", blocked, "The system folder is not touched."}, Case{"ls /System", allowed},
        Case{"sudo $(ls)", approval}, Case{"echo '$(x)'", approval}, Case{"make all; sudo y", blocked, admin},
        Case{"X=1; sudo rm", approval}, Case{"A=1 B=2 curl x", blocked, web}, Case{"env sudo x", approval},
        Case{"ls && curl x", blocked, web}, Case{"ls || true", allowed}, Case{"ls | head -5", allowed},
        Case{"cat x |sh", approval}, Case{"LS -la", allowed}, Case{"/bin/ls", allowed}, Case{"ls\t-la", approval},
        Case{"cp a b", allowed}, Case{"cp -r src dst", allowed}, Case{"zip -r out.zip .", allowed},
        Case{"mkdir -p out/sub", allowed}, Case{"touch a=b", allowed}, Case{"cp a /tmp/b", approval},
        Case{"touch ~/x", approval}, Case{"touch ../x", approval}, Case{"tar -xf a.tar -C /tmp", approval},
        Case{"sort -o /tmp/x f", approval}, Case{"touch x=/tmp/y", approval}, Case{"cp -a/b c d", approval},
        Case{"cp a '/etc/x'", approval}, Case{"sed -n 1,5p f", allowed}, Case{"sed -i '' s/a/b/ f", approval},
        Case{"SED -i x", approval}, Case{"sed --in-place s/a/b/ f", allowed}, Case{"sed 's/a/b/w out' f", allowed},
        Case{"sed 's/a/b/w ../out' f", approval}, Case{"sed 's/a/b/ w /x' f", approval},
        Case{"sed 's/a/b/x w /x' f", allowed}, Case{"echo 'w /tmp/x' sed", approval},
        Case{"echo ok > out.txt", allowed}, Case{"echo x >> notes.md", allowed}, Case{"echo x >> ~/f", approval},
        Case{"echo x >| ../f", approval}, Case{"echo x > '/f g'", approval}, Case{"echo '>/abs'", allowed},
        // The names these commands have on Linux.
        Case{"pkexec ls", blocked, admin}, Case{"su -c ls", blocked, admin}, Case{"doas ls", blocked, admin},
        Case{"systemctl stop x", blocked, "System services are not touched."},
        Case{"poweroff", blocked, "Commands that shut the system down are not run."},
        Case{"find . -name notes", allowed}, Case{"sha256sum a b", allowed}, Case{"md5sum a", allowed}));

// What bash would run although the text alone passes every rule above.
INSTANTIATE_TEST_SUITE_P(
    TheBypasses, ShellCommandPolicy,
    testing::Values(
        // a combining mark after the closing quote
        Case{"echo 'a'\xcc\x81; cp a /tmp/b #'", approval},
        // expansions
        Case{"echo x >> $HOME/.bashrc", approval}, Case{"cp a \"$HOME/b\"", approval}, Case{"echo '$HOME'", allowed},
        Case{"touch {..,x}/f", approval}, Case{"touch '{a,b}'", allowed}, Case{"cp * out", approval},
        Case{"rg -l x *", approval}, Case{"find . -name *.txt", approval}, Case{"cp '*' out", allowed},
        Case{"ls *", allowed},
        // assignments before a command
        Case{"LD_PRELOAD=./x.so ls", approval}, Case{"PATH=. ls", approval},
        // commands named by a path
        Case{"./ls", approval}, Case{"bin/ls", approval}, Case{"/usr/bin/ls -la", allowed},
        Case{"/usr/local/bin/rg x", allowed}, Case{"/tmp/sudo", blocked, admin}, Case{"/USR/BIN/ls", approval},
        // options that run programs
        Case{"tar -cf a.tar --checkpoint-action=exec=sh x", approval}, Case{"tar --to-command=sh -xf a.tar", approval},
        Case{"tar -xIsh -f a.tar", approval}, Case{"tar --use-compress=sh -cf a.tar x", approval},
        Case{"tar xPf a.tar", approval}, Case{"tar -F x.sh -cf a.tar d", approval},
        Case{"tar --rsh-command=x -cf h:a.tar d", approval}, Case{"tar -czf a.tgz dir", allowed},
        Case{"zip -TT 'sh -c x' a.zip f", approval}, Case{"zip --unzip-command=x a.zip f", approval},
        Case{"unzip -: a.zip", approval}, Case{"unzip -o^ a.zip", approval}, Case{"unzip -o a.zip", allowed},
        Case{"sort --compress-program=sh f", approval}, Case{"sort --compress=sh f", approval},
        Case{"rg --pre ./x y", approval}, Case{"rg --pre=x y", approval},
        Case{"sed -f x.sed f", approval}, Case{"sed -nf x.sed f", approval}, Case{"sed --file=x.sed f", approval},
        Case{"sed 'e touch x' f", approval}, Case{"sed 's/a/b/e' f", approval}, Case{"sed -e 1e f", approval},
        Case{"find . -exec rm {} ;", approval}, Case{"find . -delete", approval}, Case{"find . -fprint x", approval},
        Case{"find . -okdir x", approval}, Case{"printf -v PATH .", approval}, Case{"printf '%s' x", allowed},
        // glued values, and the files xxd, uniq and mktemp write
        Case{"cp -t.. a", approval}, Case{"xxd a /tmp/x", approval}, Case{"uniq a ../b", approval},
        Case{"mktemp /tmp/x.XXXX", approval}, Case{"xxd a b", allowed},
        // sed scripts outside quotes
        Case{"sed -n w/tmp/x f", approval}, Case{"sed -n -e w/tmp/x f", approval}, Case{"sed -n 1p e.txt", allowed},
        // >&word writes the file word
        Case{"echo x >&/bin/ls", approval}, Case{"echo x >& /usr/bin/true", approval}));

// The text is built from QString pieces because a Case holds a C string, which would end at the
// NUL and leave just "ls", an allowed command.
TEST(ShellCommandPolicyText, RefusesANul)
{
    // bash would run only "ls"; the rest would go unjudged.
    const QString command = QStringLiteral("ls") + QChar(0) + QStringLiteral(" ; touch /tmp/x");
    EXPECT_EQ(CommandPolicy::shellCommandPolicy(command),
              CommandVerdict::blocked(QStringLiteral("Commands with NUL characters are not run.")));
}

// The words about administrator privileges block a script in any letter case, even as an argument
// of echo. A newline separates commands as a semicolon does, so the curl on the second line is
// judged by itself and gives the web message.
TEST(DesktopScriptPolicy, JudgesTheScriptAsBash)
{
    EXPECT_EQ(CommandPolicy::appleScriptPolicy(QStringLiteral("echo needs ADMINISTRATOR privileges")),
              CommandVerdict::blocked(QString::fromLatin1(admin)));
    EXPECT_EQ(CommandPolicy::appleScriptPolicy(QStringLiteral("ls\ncurl x")), CommandVerdict::blocked(QString::fromLatin1(web)));
    EXPECT_EQ(CommandPolicy::appleScriptPolicy(QStringLiteral("xdg-open x")).kind, approval);
    EXPECT_EQ(CommandPolicy::appleScriptPolicy(QStringLiteral("echo hi > out.txt")).kind, allowed);
}

TEST(DesktopScriptPolicy, KnowsWhatActsForTheUser)
{
    struct Row {
        const char* script;
        bool acts;
    };
    // Names count as whole words, not as parts of longer ones: "outlookish" and "Mailbox" do not
    // match. A hyphen ends a word and an underscore does not, so "send-it" acts while "send_it",
    // "sender" and "resend" do not. A program after a pipe counts as well, as "sendmail" shows.
    for (const Row& row : {Row{"xdotool type hello", true}, Row{"ydotool key 28:1", true}, Row{"wtype x", true},
                           Row{"echo send-it", true}, Row{"echo sender resend send_it", false},
                           Row{"thunderbird -compose", true}, Row{"geary", true}, Row{"mutt -s x", true},
                           Row{"echo hi | sendmail a@b", true}, Row{"slack &", true}, Row{"outlookish", false},
                           Row{"ls ~/Mailbox", false}, Row{"gnome-calculator", false}})
        EXPECT_EQ(CommandPolicy::appleScriptNeedsApproval(QString::fromUtf8(row.script)), row.acts) << row.script;
}

TEST(CommandPolicyParts, MaskKeepsEveryPosition)
{
    const QString command = QStringLiteral("echo 'a b' \"c\\\"d\" e\\ f");
    const QString masked = CommandPolicy::maskQuoted(command);
    // Equal length is what lets a position found in the masked text be used in the original
    // command.
    EXPECT_EQ(masked.size(), command.size());
    EXPECT_EQ(masked, QStringLiteral("echo \u25A1\u25A1\u25A1\u25A1\u25A1 \u25A1\u25A1\u25A1\u25A1\u25A1\u25A1 e\u25A1\u25A1f"));
    // An empty pair of quotes still yields an entry, an escaped quote comes back without its
    // backslash, and a quote that is never closed runs to the end of the text.
    EXPECT_EQ(CommandPolicy::quotedStrings(QStringLiteral("a '' \"x\\\"y\" 'open")),
              (QStringList{QString(), QStringLiteral("x\"y"), QStringLiteral("open")}));
}

} // namespace
