// Every console message of the programs is documented in the DIAGNOSTICS
// section of its manual page, and the table below is kept honest against the
// sources: a string literal in the programs that is neither part of a listed
// message nor listed as something else fails the test, so a new message
// cannot go undocumented.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Message {
    const char* program;
    const char* text;                // as printed, %s for each path or value
    std::vector<const char*> shown;  // what the page writes for each %s
};

const Message kMessages[] = {
    {"qxcount", "QXCOUNT by Quillandrex\n", {}},
    {"qxcount", "Beta version 1. Released 5/6/93\n", {}},
    {"qxcount", "\nFile names are %s and %s", {"list", "database"}},
    {"qxcount", "Cannot find GTPATH\n", {}},
    {"qxcount", "Cannot open %s for reading.\n", {"list"}},
    {"qxcount", "Cannot create %s.\n", {"database"}},
    {"qxcount", "Cannot read %s.\n", {"file"}},
    {"qxcount", "Cannot write %s.\n", {"database"}},
    {"qxcount", "Update.\n", {}},
    {"qxcount", "Adding file.\n", {}},
    {"qxcount", "Updating file stats.\n", {}},

    {"qxmerge", "QXMERGE by Quillandrex\n", {}},
    {"qxmerge", "Beta version 1. Released 5/6/93\n", {}},
    {"qxmerge", "\nFile names are %s and %s\n", {"list", "totals"}},
    {"qxmerge", "Cannot find GTPATH\n", {}},
    {"qxmerge", "Cannot open %s for reading.\n", {"list"}},
    {"qxmerge", "Cannot create %s.\n", {"totals"}},
    {"qxmerge", "Cannot open %s.\n", {"node/GT_DWNLD.DBS"}},
    {"qxmerge", "Cannot read %s.\n", {"file"}},
    {"qxmerge", "Cannot write %s.\n", {"totals"}},
    {"qxmerge", "Update.\n", {}},
    {"qxmerge", "Adding file.\n", {}},
    {"qxmerge", "Updating file stats.\n", {}},

    {"qxranks", "QXRANKS by Quillandrex\n", {}},
    {"qxranks", "Beta version 1. Released 5/6/93\n", {}},
    {"qxranks", "Cannot find GTPATH\n", {}},
    {"qxranks", "QXBULLT <bulletin name> </n:BBS name> </a:alt path> </t>\n", {}},
    {"qxranks", "Full path name for bulletin (max 50 chars).\n", {}},
    {"qxranks", "/n:Name of bbs max length 46 bytes (optional).\n", {}},
    {"qxranks", "/a:Path name of alternate node (optional).\n", {}},
    {"qxranks", "/t to indicate to use total database.\n", {}},
    {"qxranks", "Path name too long.\n", {}},
    {"qxranks", "BBS name too long.\n", {}},
    {"qxranks", "Cannot open %s.\n", {"database"}},
    {"qxranks", "Cannot read %s.\n", {"database"}},
    {"qxranks", "No new downloads, bulletin does not need updating.\n", {}},
    {"qxranks", "Cannot create bulletin file.\n\n", {}},
    {"qxranks", "Cannot write %s.\n", {"database"}},
};

// String literals of the sources that are not console messages.
const std::set<std::string> kNotMessages = {
    // host file names and the totals' extension
    "GTPATH", "GT_XMIT.LST", "GT_DWNLD.DBS", "GT_DWNLD.LST", "GT_DWNLD.TOT", ".TOT",
    // the date format
    "%02d/%02d/%04d",
    // the temporary file beside a replaced file: its tag and the letters of its name
    ".qx-", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
    // what a closed standard descriptor is opened on, and a directory's parent
    "/dev/null", "..",
    // texts of the bulletin page
    " Most Wanted Downloads", "From", "File Name", "Count", "Last Download Date",
    "Total Dl=", "CDrom Dl=", "Database start", "QXBULLT by Quillandrex", "% 6d",
    // the carriage return of the page's CR LF line ends
    "\r",
};

std::vector<std::string> Split(const std::string& text, const std::string& sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(sep, from);
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos)
            return parts;
        from = at + sep.size();
    }
}

// The pieces of a text between its line ends, empty ones left out.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : Split(text, "\n"))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// A message as its page shows it: each %s replaced, one entry per line.
std::vector<std::string> AsShown(const Message& msg) {
    std::vector<std::string> parts = Split(msg.text, "%s");
    EXPECT_EQ(parts.size(), msg.shown.size() + 1) << msg.text;
    std::string text = parts[0];
    for (std::size_t i = 1; i < parts.size() && i <= msg.shown.size(); i++)
        text += msg.shown[i - 1] + parts[i];
    return Lines(text);
}

// The fixed pieces of every message: split at each %s and each line end.
std::vector<std::string> Fragments() {
    std::vector<std::string> frags;
    for (const Message& msg : kMessages)
        for (const std::string& part : Split(msg.text, "%s"))
            for (const std::string& line : Lines(part))
                frags.push_back(line);
    return frags;
}

std::string Collapse(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool space = c == ' ' || c == '\n' || c == '\t';
        if (space && (out.empty() || out.back() == ' '))
            continue;
        out += space ? ' ' : c;
    }
    return out;
}

// Typographic characters that groff puts for plain ones in UTF-8 output.
std::string Plain(std::string text) {
    const std::array<std::pair<const char*, const char*>, 5> swaps = {{
        {"\u2010", "-"}, {"\u2212", "-"}, {"\u2018", "`"}, {"\u2019", "'"}, {"\u00b4", "'"},
    }};
    for (const auto& [from, to] : swaps)
        for (std::size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, std::string(from).size(), to);
    return text;
}

bool HaveGroff() {
    return std::system("command -v groff >/dev/null 2>&1") == 0;
}

// The page rendered as plain text, without hyphenation, on lines too long
// to break.
std::string RenderPage(const std::string& program) {
    const std::string page = std::string(QX_SOURCE_DIR) + "/man/" + program + ".1";
    const std::string cmd = "groff -man -Tutf8 -P-cbou -rHY=0 -rLL=5000n '" + page + "' 2>/dev/null";
    std::string text;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buf[4096];
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        text.append(buf, got);
    ::pclose(pipe);
    return Plain(text);
}

// The rendered text of one section: from its heading to the next heading,
// which starts in the first column.
std::string Section(const std::string& page, const std::string& name) {
    std::size_t at = page.find("\n" + name + "\n");
    if (at == std::string::npos)
        return {};
    at += name.size() + 2;
    std::size_t end = at;
    while ((end = page.find('\n', end)) != std::string::npos && end + 1 < page.size() &&
           (page[end + 1] == ' ' || page[end + 1] == '\n'))
        end++;
    return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The string literals of a C++ source, decoded; comments and character
// literals are passed over.
std::vector<std::string> Literals(const std::string& src) {
    std::vector<std::string> found;
    std::size_t i = 0;
    auto escape = [&](std::string& out) {
        char c = src[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        default: out += c; break;  // \\ \" \' and the rest stand for themselves here
        }
    };
    while (i < src.size()) {
        if (src.compare(i, 2, "//") == 0) {
            i = src.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (src.compare(i, 2, "/*") == 0) {
            i = src.find("*/", i + 2);
            if (i == std::string::npos)
                break;
            i += 2;
            continue;
        } else if (src[i] == '\'') {
            for (i++; i < src.size() && src[i] != '\''; i++)
                if (src[i] == '\\')
                    i++;
        } else if (src[i] == '"') {
            std::string lit;
            for (i++; i < src.size() && src[i] != '"'; i++) {
                if (src[i] == '\\')
                    escape(lit);
                else
                    lit += src[i];
            }
            found.push_back(lit);
        } else if (src[i] == '#' && (i == 0 || src[i - 1] == '\n')) {
            i = src.find('\n', i);  // an #include names a file, not a text
            if (i == std::string::npos)
                break;
        }
        i++;
    }
    return found;
}

std::vector<fs::path> ProgramSources() {
    std::vector<fs::path> files;
    for (const char* dir : {"sourcec", "gtfiles"})
        for (const auto& entry : fs::directory_iterator(fs::path(QX_SOURCE_DIR) / dir))
            if (entry.path().extension() == ".cpp")
                files.push_back(entry.path());
    return files;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsProgram(const std::string& program) {
    return fs::exists(fs::path(QX_SOURCE_DIR) / "gtfiles" / (program + ".cpp"));
}

}  // namespace

TEST(ManualPages, ListEveryMessageUnderDiagnostics) {
    if (!HaveGroff())
        GTEST_SKIP() << "groff is not installed";
    for (const char* program : {"qxcount", "qxmerge", "qxranks"}) {
        if (!IsProgram(program))
            continue;
        const std::string page = RenderPage(program);
        ASSERT_FALSE(page.empty()) << program << ".1 did not render";
        const std::string diagnostics = Collapse(Section(page, "DIAGNOSTICS"));
        ASSERT_FALSE(diagnostics.empty()) << program << ".1 has no DIAGNOSTICS section";
        for (const Message& msg : kMessages) {
            if (std::string(msg.program) != program)
                continue;
            for (const std::string& line : AsShown(msg))
                EXPECT_NE(diagnostics.find(Collapse(line)), std::string::npos)
                    << program << ".1 does not list \"" << line << "\"";
        }
    }
}

TEST(ManualPages, SectionFindsOnlyItsOwnText) {
    const std::string page = "NAME\n       x\n\nDIAGNOSTICS\n       Update.\n\n       more\nEXAMPLES\n       y\n";
    EXPECT_EQ(Section(page, "DIAGNOSTICS"), "       Update.\n\n       more");
    EXPECT_EQ(Section(page, "FILES"), "");
}

TEST(MessageTable, LiteralsAreFoundAsWritten) {
    const std::string src =
        "// \"not this\"\n#include \"nor.h\"\n"
        "out << \"Cannot open \" << p << \" for reading.\\n\"; char q = '\"'; /* \"no\" */ f(\"a\\\\b\");\n";
    EXPECT_EQ(Literals(src), (std::vector<std::string>{"Cannot open ", " for reading.\n", "a\\b"}));
}

TEST(MessageTable, CoversEveryLiteralOfThePrograms) {
    const std::vector<std::string> frags = Fragments();
    auto documented = [&](const std::string& piece) {
        if (kNotMessages.count(piece))
            return true;
        for (const std::string& frag : frags)
            if (frag.find(piece) != std::string::npos)
                return true;
        return false;
    };
    std::vector<std::string> pieces;
    for (const fs::path& file : ProgramSources()) {
        for (const std::string& lit : Literals(ReadText(file))) {
            for (const std::string& piece : Lines(lit)) {
                pieces.push_back(piece);
                EXPECT_TRUE(documented(piece))
                    << file.filename().string() << " prints \"" << piece
                    << "\", which no manual page lists";
            }
        }
    }

    // Nothing is listed as "not a message" that the sources no longer hold.
    for (const std::string& other : kNotMessages) {
        bool held = false;
        for (const std::string& piece : pieces)
            held = held || piece == other;
        EXPECT_TRUE(held) << "\"" << other << "\" is listed but in no source";
    }

    // The other way round: every fixed piece of a listed message of a
    // program that is built is printed by the sources.
    for (const Message& msg : kMessages) {
        if (!IsProgram(msg.program))
            continue;
        for (const std::string& part : Split(msg.text, "%s")) {
            for (const std::string& frag : Lines(part)) {
                bool printed = false;
                for (const std::string& piece : pieces)
                    printed = printed || piece.find(frag) != std::string::npos;
                EXPECT_TRUE(printed) << msg.program << ": \"" << frag << "\" is printed nowhere";
            }
        }
    }
}
