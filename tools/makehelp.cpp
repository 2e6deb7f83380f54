// Build-time tool: compiles the readable help source (data/help.txt) into the binary help file
// "qz.hlp" that the help viewer reads.
//
// Usage: makehelp SOURCE OUTPUT
//
// Source lines (the syntax is described for writers at the top of data/help.txt):
//   ; comment        not shown
//   @name            marks the next text line as the target "name" (a line may have several)
//   text {name}      a text line that links to the target "name"; the marker ends the line
//                    and is not shown
//   anything else    a text line, shown as written (trailing spaces dropped); "{{" shows "{",
//                    and a line that should begin with ";" or "@" begins with ";;" or "@@"
// A text line may hold at most 59 characters and only printable ASCII.
//
// Output (little-endian): the index H of the last line as a signed 32-bit number, then lines
// 0 ... H of 64 bytes: the link (signed 32-bit, -1 for none) and the text, zero-padded to 60
// bytes. Any error is reported as FILE:LINE: message; no output is written then and the tool
// exits with 1, which stops the build.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMaxShown = 59;
constexpr std::size_t kTextBytes = 60;

struct HelpLine {
    std::string text;
    std::string link;  // target name, or empty
    int source_line = 0;
};

struct Target {
    int line_index = -1;  // output line, -1 while no text line has followed yet
    int source_line = 0;
};

class Compiler {
public:
    explicit Compiler(std::string file) : file_(std::move(file)) {}

    void error(int line, const std::string& what) {
        std::fprintf(stderr, "%s:%d: %s\n", file_.c_str(), line, what.c_str());
        ++errors_;
    }

    void add_source_line(std::string s, int n) {
        if (!s.empty() && s.back() == '\r') s.pop_back();
        if (s.rfind(";;", 0) == 0 || s.rfind("@@", 0) == 0) {
            add_text(s.substr(1), n);
        } else if (!s.empty() && s[0] == ';') {
            return;
        } else if (!s.empty() && s[0] == '@') {
            add_target(trim(s.substr(1)), n);
        } else {
            add_text(s, n);
        }
    }

    void finish(int last_source_line) {
        for (const auto& [name, t] : targets_)
            if (t.line_index < 0) error(t.source_line, "target '" + name + "' is not followed by a text line");
        for (const HelpLine& l : lines_) {
            if (l.link.empty()) continue;
            auto it = targets_.find(l.link);
            if (it == targets_.end()) error(l.source_line, "link to undefined target '" + l.link + "'");
        }
        if (lines_.empty()) error(last_source_line, "the help text has no lines");
    }

    int errors() const { return errors_; }

    // The same text as a DOS text document (CR LF line ends), without the link markers.
    std::string document() const {
        std::string out;
        for (const HelpLine& l : lines_) out += l.text + "\r\n";
        return out;
    }

    std::string binary() const {
        std::string out;
        put32(out, static_cast<std::int32_t>(lines_.size()) - 1);
        for (const HelpLine& l : lines_) {
            std::int32_t link = -1;
            if (!l.link.empty()) link = targets_.at(l.link).line_index;
            put32(out, link);
            std::string text = l.text;
            text.resize(kTextBytes, '\0');
            out += text;
        }
        return out;
    }

private:
    static std::string trim(const std::string& s) {
        std::size_t a = s.find_first_not_of(' ');
        if (a == std::string::npos) return "";
        std::size_t b = s.find_last_not_of(' ');
        return s.substr(a, b - a + 1);
    }

    static bool valid_name(const std::string& name) {
        if (name.empty()) return false;
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
        return true;
    }

    static void put32(std::string& out, std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xff);
    }

    void add_target(const std::string& name, int n) {
        if (!valid_name(name)) {
            error(n, "bad target name '" + name + "' (letters, digits, '-', '_' and '.')");
            return;
        }
        auto [it, added] = targets_.try_emplace(name, Target{-1, n});
        if (!added) error(n, "target '" + name + "' is already defined in line " + std::to_string(it->second.source_line));
    }

    void add_text(const std::string& s, int n) {
        HelpLine line;
        line.source_line = n;
        for (std::size_t i = 0; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '\t') {
                error(n, "tab character; use spaces");
                return;
            }
            if (c < 0x20 || c > 0x7e) {
                error(n, "character outside printable ASCII");
                return;
            }
            if (c != '{') {
                line.text += static_cast<char>(c);
                continue;
            }
            if (i + 1 < s.size() && s[i + 1] == '{') {
                line.text += '{';
                ++i;
                continue;
            }
            std::size_t close = s.find('}', i);
            if (close == std::string::npos) {
                error(n, "'{' without its '}' (write \"{{\" for a brace)");
                return;
            }
            std::string name = trim(s.substr(i + 1, close - i - 1));
            if (!valid_name(name)) {
                error(n, "bad link name '" + name + "'");
                return;
            }
            if (!trim(s.substr(close + 1)).empty()) {
                error(n, "a link {" + name + "} must end its line");
                return;
            }
            line.link = name;
            break;
        }
        std::size_t end = line.text.find_last_not_of(' ');
        line.text.resize(end == std::string::npos ? 0 : end + 1);
        if (line.text.size() > kMaxShown) {
            error(n, "line is " + std::to_string(line.text.size()) + " characters long; at most " +
                         std::to_string(kMaxShown) + " fit the help window");
            return;
        }
        int index = static_cast<int>(lines_.size());
        for (auto& [name, t] : targets_)
            if (t.line_index < 0) t.line_index = index;
        lines_.push_back(line);
    }

    std::string file_;
    std::vector<HelpLine> lines_;
    std::map<std::string, Target> targets_;
    int errors_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // makehelp SOURCE OUTPUT writes the binary help file; with --text, the same text as a
    // plain document (the manual shipped as qz.doc).
    const bool text = argc == 4 && std::string(argv[1]) == "--text";
    if (argc != 3 && !text) {
        std::fprintf(stderr, "usage: makehelp [--text] SOURCE OUTPUT\n");
        return 2;
    }
    const char* source = argv[argc - 2];
    const char* output = argv[argc - 1];
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "makehelp: can't open %s\n", source);
        return 1;
    }
    Compiler compiler(source);
    std::string s;
    int n = 0;
    while (std::getline(in, s)) compiler.add_source_line(s, ++n);
    compiler.finish(n);
    std::remove(output);
    if (compiler.errors()) {
        std::fprintf(stderr, "makehelp: %d error(s); %s not written\n", compiler.errors(), output);
        return 1;
    }
    std::string out = text ? compiler.document() : compiler.binary();
    std::ofstream file(output, std::ios::binary);
    if (!file.write(out.data(), static_cast<std::streamsize>(out.size())) || !file.flush()) {
        std::fprintf(stderr, "makehelp: error writing %s\n", output);
        std::remove(output);
        return 1;
    }
    return 0;
}
