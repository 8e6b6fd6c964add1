// Writes the English translation source (.ts) of the interface from the translation ids
// found in C++, QML and JavaScript sources, so that lrelease makes a catalogue that shows
// English text instead of raw ids.
//
//   vorn_trid_ts <texts.tsv> <source-list> <output.ts>
//
// Ids are the first string argument of qtTrId, qsTrId, QT_TRID_NOOP, QT_TRID_N_NOOP and
// QEL_ONCE_TEXT (a text translated once per process); an id kept in a table or a variable is
// marked with QT_TRID_NOOP where it is written.
// An id is a prefix, a hyphen and the English text ("appInfo-Your device is in danger");
// texts.tsv gives the English of ids of any other form (one "id<TAB>text" a line, # comments)
// and is always included whole. A text looked up with a count has two English forms,
// "id<TAB>singular<TAB>plural": an id looked up with a count in the sources without them fails
// the build, as its English would read "1 objects" or show the id itself; so does an id of
// another form without a table row, whose English would read "description-less-than-a-...".

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The English of an id: one form, or the singular and the plural of a counted text.
struct Entry {
    std::vector<std::string> forms;
    bool numerus = false;
    std::string countedAt;  // the first source that looks it up with a count
    std::string ruleAt;     // the first source naming it, where its English is made by rule
};

// English by rule that is no English: words joined by hyphens ("less-than-a-minute-ago").
bool JoinedWords(const std::string& english) {
    std::size_t hyphens = 0;
    for (char c : english) {
        if (c == ' ') return false;
        if (c == '-') ++hyphens;
    }
    return hyphens >= 2;
}

bool IsIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void SkipBlanks(std::string_view text, std::size_t& i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
}

void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One quoted literal starting at text[i] ('"' or '\''); false when there is none or it is unterminated.
bool ReadLiteral(std::string_view text, std::size_t& i, std::string& out) {
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
    const char quote = text[i++];
    while (i < text.size() && text[i] != quote) {
        char c = text[i++];
        if (c == '\n') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= text.size()) return false;
        c = text[i++];
        switch (c) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'u': {
                unsigned code = 0;
                int digits = 0;
                while (digits < 4 && i < text.size() && HexValue(text[i]) >= 0) {
                    code = code * 16 + static_cast<unsigned>(HexValue(text[i++]));
                    ++digits;
                }
                if (digits != 4) return false;
                AppendUtf8(out, code);
                break;
            }
            default:
                out += c;
                break;  // \" \' \\ and the rest stand for themselves
        }
    }
    if (i >= text.size()) return false;
    ++i;
    return true;
}

// The English of an id without a table entry: the text after its prefix. A second lower-case
// word before the text ("reports-group-Objects ...") belongs to the prefix as well.
std::string EnglishOf(const std::string& id) {
    const std::size_t hyphen = id.find('-');
    if (hyphen == std::string::npos || hyphen + 1 == id.size()) return id;
    std::string rest = id.substr(hyphen + 1);
    std::size_t word = 0;
    while (word < rest.size() && rest[word] >= 'a' && rest[word] <= 'z') ++word;
    if (word > 0 && word + 1 < rest.size() && rest[word] == '-' && rest[word + 1] >= 'A' && rest[word + 1] <= 'Z')
        rest.erase(0, word + 1);
    return rest;
}

void ScanFile(const std::string& path, std::string_view text, const std::map<std::string, Entry>& table,
              std::map<std::string, Entry>& entries) {
    static constexpr std::string_view kCalls[] = {"qtTrId", "qsTrId", "QT_TRID_NOOP", "QT_TRID_N_NOOP",
                                                  "QEL_ONCE_TEXT"};
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (std::string_view call : kCalls) {
            if (text.compare(at, call.size(), call) != 0) continue;
            if (at > 0 && IsIdentChar(text[at - 1])) continue;
            std::size_t i = at + call.size();
            if (i < text.size() && IsIdentChar(text[i])) continue;
            SkipBlanks(text, i);
            if (i >= text.size() || text[i] != '(') continue;
            ++i;
            SkipBlanks(text, i);
            std::string id;
            if (!ReadLiteral(text, i, id)) continue;  // an id held in a variable is not ours to see
            // Adjacent C++ literals are one.
            for (;;) {
                std::size_t next = i;
                SkipBlanks(text, next);
                std::string more;
                if (next < text.size() && text[next] == '"' && ReadLiteral(text, next, more)) {
                    id += more;
                    i = next;
                } else {
                    break;
                }
            }
            SkipBlanks(text, i);
            const bool numerus = call == "QT_TRID_N_NOOP" || (i < text.size() && text[i] == ',');
            if (id.empty()) {
                std::cerr << path << ": empty translation id ignored\n";
                continue;
            }
            Entry& entry = entries[id];
            if (table.find(id) == table.end()) {
                entry.forms = {EnglishOf(id)};
                if (entry.ruleAt.empty()) entry.ruleAt = path;
            }
            if (numerus && entry.countedAt.empty()) entry.countedAt = path;
        }
    }
}

std::string Xml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: vorn_trid_ts <texts.tsv> <source-list> <output.ts>\n";
        return 2;
    }
    std::map<std::string, Entry> table;
    std::map<std::string, Entry> entries;

    std::ifstream tableFile(argv[1]);
    if (!tableFile) {
        std::cerr << argv[1] << ": cannot read\n";
        return 1;
    }
    for (std::string line; std::getline(tableFile, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (fields.size() < 2 || fields.size() > 3) {
            std::cerr << argv[1] << ": not \"id<TAB>text\" nor \"id<TAB>singular<TAB>plural\": " << line << "\n";
            return 1;
        }
        Entry& row = table[fields[0]];
        row.forms.assign(fields.begin() + 1, fields.end());
        // Two forms make a counted text, even where the sources name its id through a variable.
        row.numerus = row.forms.size() == 2;
        if (!row.numerus && row.forms[0].find("%n") != std::string::npos) {
            std::cerr << argv[1] << ": \"" << fields[0] << "\" has a count but no singular and plural English\n";
            return 1;
        }
    }
    entries = table;

    std::ifstream list(argv[2]);
    if (!list) {
        std::cerr << argv[2] << ": cannot read\n";
        return 1;
    }
    for (std::string path; std::getline(list, path);) {
        if (path.empty()) continue;
        std::string text;
        if (!ReadFile(path, text)) continue;  // removed since the list was made
        ScanFile(path, text, table, entries);
    }
    bool complete = true;
    for (const auto& [id, entry] : entries) {
        if (!entry.ruleAt.empty() && JoinedWords(entry.forms[0])) {
            std::cerr << entry.ruleAt << ": \"" << id << "\" is not \"<prefix>-<English text>\"; give its English in "
                      << argv[1] << "\n";
            complete = false;
        }
        if (entry.countedAt.empty() || entry.numerus) continue;
        std::cerr << entry.countedAt << ": \"" << id << "\" is looked up with a count; give its singular and plural in "
                  << argv[1] << " (id<TAB>singular<TAB>plural)\n";
        complete = false;
    }
    if (!complete) return 1;

    const std::string output = argv[3];
    const std::string temporary = output + ".new";
    {
        std::ofstream ts(temporary, std::ios::binary | std::ios::trunc);
        ts << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"en\">\n"
           << "<context>\n    <name></name>\n";
        for (const auto& [id, entry] : entries) {
            ts << "    <message id=\"" << Xml(id) << "\"" << (entry.numerus ? " numerus=\"yes\"" : "") << ">\n"
               << "        <source>" << Xml(entry.forms.back()) << "</source>\n";
            if (entry.numerus)
                ts << "        <translation><numerusform>" << Xml(entry.forms[0]) << "</numerusform><numerusform>"
                   << Xml(entry.forms[1]) << "</numerusform></translation>\n";
            else
                ts << "        <translation>" << Xml(entry.forms[0]) << "</translation>\n";
            ts << "    </message>\n";
        }
        ts << "</context>\n</TS>\n";
        if (!ts.flush()) {
            std::cerr << temporary << ": cannot write\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    return 0;
}
