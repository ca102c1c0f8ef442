// SPDX-License-Identifier: MIT
// The man page and the usage text of the built tool must list the same options,
// so that neither can change without the other.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Option {
    // Option letter with its literal value ("-m ascii", "-t 3:hex"), or the
    // letter alone when the argument is a placeholder ("-a").
    std::string key;
    // Set from "#" in the usage text and from an italic argument in the man page; the two are
    // compared for each option.
    bool takesPlaceholder = false;
};

// status stays -1 when the command could not be started or did not exit normally, so it cannot be
// mistaken for an exit code.
struct CommandResult {
    std::string out;
    int status = -1;
};

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t n;
    // Reads up to the end of the output before pclose(), so that the command is not left blocked
    // on a full pipe or cut off while writing.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.out.append(buffer, n);
    }
    int raw = pclose(pipe);
    // pclose() returns a wait status, not the exit code, which has to be extracted and exists only
    // after a normal exit.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

std::string trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Options of the usage text: every line that starts with '-', up to the gap
// of two or more blanks before its description.
std::map<std::string, Option> usageOptions(const std::string& usage)
{
    std::map<std::string, Option> options;
    std::istringstream lines(usage);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] != '-') {
            continue;
        }
        // Without a double blank find() returns npos and the whole line is the tag.
        std::string tag = trim(line.substr(0, line.find("  ")));
        Option option;
        size_t blank = tag.find(' ');
        // "-a #" becomes the key "-a" with a placeholder, while "-m tcp" stays whole, because
        // there the value is literal and each value is an option of its own.
        if (blank != std::string::npos && tag.substr(blank + 1) == "#") {
            option.key = tag.substr(0, blank);
            option.takesPlaceholder = true;
        } else {
            option.key = tag;
        }
        options[option.key] = option;
    }
    return options;
}

// Arguments of a roff macro line, honouring double quotes.
std::vector<std::string> macroArguments(const std::string& text)
{
    std::vector<std::string> args;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
        if (i >= text.size()) {
            break;
        }
        std::string arg;
        // A quoted argument keeps its blanks: "\-a " address yields two arguments, the first with
        // its trailing blank. If the closing quote is missing, the rest of the line is the
        // argument.
        if (text[i] == '"') {
            size_t end = text.find('"', i + 1);
            arg = text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            size_t end = text.find(' ', i);
            arg = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? text.size() : end;
        }
        args.push_back(arg);
    }
    return args;
}

// Turns roff text into what the usage text prints: \- becomes a plain hyphen and the zero-width \&
// vanishes. Trimming comes last and drops the blank that a quoted tag such as "\-a " carries
// before its placeholder.
std::string unescape(std::string text)
{
    for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
        text.replace(at, 2, "-");
    }
    for (size_t at = text.find("\\&"); at != std::string::npos; at = text.find("\\&", at)) {
        text.erase(at, 2);
    }
    return trim(text);
}

// Option tags of the OPTIONS section: the line after each .TP. Bold text is
// the literal option, italic text a placeholder (.B, .BI and .BR tags).
std::map<std::string, Option> manPageOptions(const std::string& page, std::vector<std::string>* problems)
{
    // The two flags steer the scan: inOptions limits it to one section, and tagFollows picks just
    // the line after a .TP. Other lines are passed over.
    std::map<std::string, Option> options;
    std::istringstream lines(page);
    std::string line;
    bool inOptions = false;
    bool tagFollows = false;
    while (std::getline(lines, line)) {
        // rfind() with position 0 is a test for a prefix. Each heading sets inOptions anew, so the
        // next section ends the scan, and a .TP left open does not carry over.
        if (line.rfind(".SH", 0) == 0) {
            inOptions = trim(line.substr(3)) == "OPTIONS";
            tagFollows = false;
            continue;
        }
        if (!inOptions) {
            continue;
        }
        if (line.rfind(".TP", 0) == 0) {
            tagFollows = true;
            continue;
        }
        if (!tagFollows) {
            continue;
        }
        // Cleared at once, so that the description lines after the tag are not read as options.
        tagFollows = false;
        size_t blank = line.find(' ');
        std::string macro = line.substr(0, blank);
        std::vector<std::string> args = macroArguments(blank == std::string::npos ? "" : line.substr(blank + 1));
        Option option;
        if (macro == ".B") {
            // The arguments are joined by single blanks, so .B \-m tcp gives "-m tcp", the same
            // key that usageOptions() builds.
            std::string joined;
            for (const std::string& arg : args) {
                joined += (joined.empty() ? "" : " ") + arg;
            }
            option.key = unescape(joined);
        } else if ((macro == ".BI" || macro == ".BR") && !args.empty()) {
            option.key = unescape(args[0]);
            // .BI alternates bold and italic, so a second argument is a placeholder. With .BR it
            // is roman text and does not count as one.
            option.takesPlaceholder = macro == ".BI" && args.size() > 1;
        } else {
            // Problems are collected and not thrown, so one run can go through the whole page; the
            // caller asserts that the list is empty.
            problems->push_back("option tag not in .B/.BI/.BR form: " + line);
            continue;
        }
        // Must come before the assignment below, which creates the entry or replaces an earlier
        // one with the same key.
        if (options.count(option.key) != 0) {
            problems->push_back("option listed twice: " + option.key);
        }
        options[option.key] = option;
    }
    return options;
}

// A file that cannot be opened gives an empty string, which SetUp() turns into a failure.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Page and usage text are loaded anew for each test, so every test needs the built tool and the
// source tree.
class ManPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = readFile(std::string(KELVANE_SOURCE_DIR) + "/man/kelvane.1");
        ASSERT_FALSE(page.empty()) << "man/kelvane.1 is missing or empty";
        // The single quotes keep a path with blanks in one piece. Standard error is dropped, so
        // only what -h prints on standard output counts as usage text.
        CommandResult help = runCommand(std::string("'") + KELVANE_BINARY + "' -h 2>/dev/null");
        usage = help.out;
        helpStatus = help.status;
    }

    std::string page;
    std::string usage;
    int helpStatus = -1;
};

TEST_F(ManPageTest, UsageTextListsOptions)
{
    EXPECT_EQ(1, helpStatus);
    // A handful of options every version of the tool has; guards the parser below
    // against an empty or reformatted usage text passing silently.
    auto options = usageOptions(usage);
    EXPECT_GE(options.size(), 30u) << usage;
    for (const char* key : {"-m tcp", "-a", "-t 4:float", "-p even", "-4"}) {
        EXPECT_EQ(1u, options.count(key)) << key << " not found in:\n" << usage;
    }
}

TEST_F(ManPageTest, EveryUsageOptionIsDocumented)
{
    std::vector<std::string> problems;
    auto documented = manPageOptions(page, &problems);
    // front() is evaluated only when the expectation fails, and then the list has at least one
    // entry.
    EXPECT_TRUE(problems.empty()) << problems.front();
    for (const auto& [key, option] : usageOptions(usage)) {
        auto found = documented.find(key);
        if (found == documented.end()) {
            ADD_FAILURE() << "usage option '" << key << "' has no entry under OPTIONS in man/kelvane.1";
            // Goes on after a missing entry, so one run names all undocumented options; found must
            // not be dereferenced in that case.
            continue;
        }
        EXPECT_EQ(option.takesPlaceholder, found->second.takesPlaceholder)
            << "'" << key << "': the usage text and the man page disagree on whether it takes a value";
    }
}

TEST_F(ManPageTest, ManPageDocumentsNoOtherOptions)
{
    std::vector<std::string> problems;
    auto documented = manPageOptions(page, &problems);
    auto listed = usageOptions(usage);
    // Help and version are recognised but not part of the usage text itself.
    const std::set<std::string> helpOptions = {"-h", "--help", "--version"};
    // The opposite direction to the test above: together they make the two sets of keys equal,
    // apart from helpOptions.
    for (const auto& [key, option] : documented) {
        EXPECT_TRUE(listed.count(key) != 0 || helpOptions.count(key) != 0)
            << "man/kelvane.1 documents '" << key << "', which the usage text does not list";
    }
    // Being exempt from the usage text does not make these options optional in the man page; each
    // must have its entry.
    for (const std::string& key : helpOptions) {
        EXPECT_EQ(1u, documented.count(key)) << key << " is not documented";
    }
}

TEST_F(ManPageTest, HasTheUsualSections)
{
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"}) {
        // The line breaks on both sides demand the exact heading on a line of its own, so a longer
        // heading or a mention in the text does not match.
        EXPECT_NE(std::string::npos, page.find(std::string("\n.SH ") + section + "\n"))
            << "section " << section << " missing";
    }
    EXPECT_NE(std::string::npos, page.find(".TH KELVANE 1 "));
}

TEST_F(ManPageTest, SynopsisNamesTheArgumentsOfTheUsageLine)
{
    std::string firstLine = usage.substr(0, usage.find('\n', usage.find("Usage: ")));
    for (const char* argument : {"SERIALPORT", "HOST", "WRITEVALUES"}) {
        EXPECT_NE(std::string::npos, usage.find(argument)) << firstLine;
        // The page must set the argument in italics with .I at least once; a mention in plain text
        // is not enough.
        EXPECT_NE(std::string::npos, page.find(std::string(".I ") + argument)) << argument;
    }
}

TEST_F(ManPageTest, VersionMatchesTheProject)
{
    CommandResult version = runCommand(std::string("'") + KELVANE_BINARY + "' --version 2>/dev/null");
    // --version ends with status 1, the same as -h in the first test.
    EXPECT_EQ(1, version.status);
    size_t at = page.find("\"kelvane ");
    ASSERT_NE(std::string::npos, at) << "no version in the .TH line";
    // The opening quote, the name and the blank are 9 characters, so the version starts at at + 9
    // and runs up to the closing quote.
    std::string manVersion = page.substr(at + 9, page.find('"', at + 9) - at - 9);
    EXPECT_NE(std::string::npos, version.out.find(manVersion)) << "man page says " << manVersion << ", the tool says:\n"
                                                               << version.out;
}

} // namespace
