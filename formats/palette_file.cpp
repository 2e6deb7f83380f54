#include "formats/palette_file.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos.h"

namespace {

constexpr int kPaletteLine = 80;  // characters of a line that count

// Reads the next line that is not a comment into `line` (at most kPaletteLine characters; the
// rest of a longer line is skipped, so it never turns into a line of its own). False at the end.
bool next_palette_line(std::FILE* f, char* line) {
    for (;;) {
        int n = 0;
        int c;
        bool any = false;
        while ((c = std::fgetc(f)) != EOF) {
            any = true;
            if (c == '\n') break;
            if (n < kPaletteLine) line[n++] = static_cast<char>(c);
        }
        if (!any) return false;
        while (n > 0 && line[n - 1] == '\r') --n;
        line[n] = 0;
        if (line[0] != '#') return true;
    }
}

bool is_palette_separator(char c) {
    return c == ' ' || c == ';' || c == ':' || c == '/' || c == ',' || c == '.' || c == '\t';
}

// Splits a colour line into numbers; returns how many (at most `max`) were found before the
// first word that is not a decimal number.
int palette_numbers(const char* line, long* out, int max) {
    int count = 0;
    const char* p = line;
    while (*p && count < max) {
        while (*p && is_palette_separator(*p)) ++p;
        if (!*p) break;
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p || (*end && !is_palette_separator(*end))) break;
        out[count++] = v;
        p = end;
    }
    return count;
}

int clamp_component(long v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v); }

}  // namespace

Error read_palette_file(const std::string& path, PaletteFile* out) {
    *out = PaletteFile{};
    FileHandle f = dos_open(path, "r");
    if (!f) return {ErrorCode::kCantOpen, path};
    char line[kPaletteLine + 1];
    if (!next_palette_line(f.get(), line)) return ok();
    long count_value = 0;
    if (palette_numbers(line, &count_value, 1) != 1 || count_value < 1) {
        out->ending = PaletteFile::kBadCount;
        return ok();
    }
    out->count = count_value > 256 ? 256 : static_cast<int>(count_value);
    for (int c = 0; c < out->count; ++c) {
        if (!next_palette_line(f.get(), line)) {
            out->ending = PaletteFile::kMissingLine;
            return ok();
        }
        long rgb[3];
        if (palette_numbers(line, rgb, 3) < 3) {
            out->ending = PaletteFile::kShortLine;
            return ok();
        }
        for (int k = 0; k < 3; ++k) out->rgb[c][k] = clamp_component(rgb[k]);
        out->read = c + 1;
    }
    out->ending = PaletteFile::kComplete;
    return ok();
}
