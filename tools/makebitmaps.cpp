// Build-time tool: compiles the readable picture source (data/bitmaps.txt) into the binary
// "bitmaps" file that qz reads at start-up.
//
// Source lines:
//   # comment                     ignored (also blank lines between pictures)
//   colour C N                    character C stands for palette index N (0..255)
//   bitmap N WIDTH HEIGHT         starts picture N; HEIGHT lines of WIDTH characters follow
// Pictures must be numbered 0, 1, 2, ... without gaps.
//
// Output (little-endian): magic 0x061c, count, then per picture width, height and the
// width x height palette indices row by row from the top.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, what.c_str());
    std::exit(1);
}

void put16(std::string& out, int v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: makebitmaps SOURCE.txt OUTPUT\n");
        return 2;
    }
    std::string src = argv[1];
    std::ifstream in(src);
    if (!in) {
        std::fprintf(stderr, "makebitmaps: cannot read %s\n", src.c_str());
        return 1;
    }
    std::map<char, int> colours;
    std::vector<Picture> pictures;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "colour") {
            std::string ch;
            int index = -1;
            if (!(words >> ch >> index) || ch.size() != 1 || index < 0 || index > 255)
                fail(src, number, "expected: colour CHARACTER INDEX");
            colours[ch[0]] = index;
        } else if (word == "bitmap") {
            int n = -1;
            Picture p;
            if (!(words >> n >> p.width >> p.height) || p.width < 1 || p.height < 1 || p.width > 1024 || p.height > 768)
                fail(src, number, "expected: bitmap NUMBER WIDTH HEIGHT");
            if (n != static_cast<int>(pictures.size())) fail(src, number, "pictures must be numbered 0, 1, 2, ...");
            for (int row = 0; row < p.height; ++row) {
                if (!std::getline(in, line)) fail(src, number, "picture ends early");
                ++number;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (static_cast<int>(line.size()) != p.width) fail(src, number, "row has the wrong width");
                for (char c : line) {
                    auto it = colours.find(c);
                    if (it == colours.end()) fail(src, number, std::string("no colour for '") + c + "'");
                    p.pixels.push_back(static_cast<unsigned char>(it->second));
                }
            }
            pictures.push_back(std::move(p));
        } else {
            fail(src, number, "unknown line");
        }
    }
    std::string out;
    put16(out, 0x061c);
    put16(out, static_cast<int>(pictures.size()));
    for (const Picture& p : pictures) {
        put16(out, p.width);
        put16(out, p.height);
        out.append(reinterpret_cast<const char*>(p.pixels.data()), p.pixels.size());
    }
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "makebitmaps: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
