// Text output of pixel values: the ascii list, the value box (abox) and the line dump (aline)
// with their stack forms, and the ASCII image format (".asc"), written by convert and read by
// open and convert.
#include "formats/ascii.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats/conversion.h"
#include "images/plane.h"

namespace {

// Longest row line of an ASCII image, line end not counted.
constexpr int kMaxAsciiLine = 512;

// The dumps are DOS text files: every line ends in CR LF.
constexpr const char* kDumpLineEnd = "\r\n";

int clamp(long long v, int hi) { return static_cast<int>(std::clamp<long long>(v, 0, hi)); }

// The endpoints of a line dump, in image coordinates.
struct LineEnds {
    int x1, y1, x2, y2;
};

// Dumps every plane of a native file, each after its "image N" line: the values of the whole
// plane, or the samples along `line` when it is given.
Error dump_stack(const std::string& native_path, const std::string& output_path, const LineEnds* line) {
    Conversion c(native_path, output_path);
    if (Error e = c.open_source()) return e;
    ImageHeader h;
    if (Error e = c.read_native_header(&h)) return e;
    OwnedPlane plane(h);
    if (!plane) return ErrorCode::kOutOfMemory;
    if (Error e = c.open_output("wb")) return e;
    for (int p = 0; p < h.plane_count; ++p) {
        std::fprintf(c.out.get(), "image %d%s", p, kDumpLineEnd);
        if (Error e = c.read_native_plane(h, plane.get(), p)) return e;
        Error e = line ? dump_line_values(h, *plane.get(), c.out.get(), line->x1, line->y1, line->x2, line->y2)
                       : dump_frame_values(h, *plane.get(), c.out.get());
        if (e) return {ErrorCode::kErrorWriting, output_path};
    }
    return c.finish();
}

// Parses an unsigned decimal number of at most 65535 at *p, moving *p past it.
bool parse_value(const char** p, unsigned* value) {
    const char* s = *p;
    if (*s < '0' || *s > '9') return false;
    unsigned v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + static_cast<unsigned>(*s - '0');
        if (v > 65535) return false;
        ++s;
    }
    *p = s;
    *value = v;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The one number of a size line ("2", " 2 "), or 0 when the line holds anything else.
unsigned parse_size_line(const char* s) {
    while (is_blank(*s)) ++s;
    unsigned v = 0;
    if (!parse_value(&s, &v)) return 0;
    while (is_blank(*s)) ++s;
    return *s == '\0' ? v : 0;
}

// One row of an ASCII image, read straight from the file: exactly `width` values separated by
// blanks or commas, then the line end (LF or CR LF). A row line is as long as its values make
// it (the writer gives up to six characters a value). A file that ends right after a digit
// may have been cut inside its last number, and is refused; one that ends after the blank
// that follows each value merely lacks its last line end.
bool parse_row(std::FILE* f, std::uint16_t* row, int width) {
    auto separator = [](int c) { return c == ' ' || c == '\t' || c == ','; };
    int n = 0;
    int c = std::getc(f);
    for (;;) {
        while (separator(c)) c = std::getc(f);
        if (c == '\r') {
            c = std::getc(f);
            if (c != '\n') return false;
        }
        if (c == '\n') return n == width;
        // Only a separator can stand between the last value and the end of the file here.
        if (c == EOF) return n == width;
        if (c < '0' || c > '9' || n == width) return false;
        unsigned v = 0;
        while (c >= '0' && c <= '9') {
            v = v * 10 + static_cast<unsigned>(c - '0');
            if (v > 65535) return false;
            c = std::getc(f);
        }
        if (c == EOF) return false;
        if (!separator(c) && c != '\r' && c != '\n') return false;
        row[n++] = static_cast<std::uint16_t>(v);
    }
}

struct AsciiReader : Conversion {
    using Conversion::Conversion;

    Error run() {
        if (Error e = open_source()) return e;
        const Error invalid{ErrorCode::kInvalidData, source_path};

        char line[kMaxAsciiLine + 1];
        unsigned size[2];  // height, then width
        for (unsigned& s : size) {
            if (read_text_line(src.get(), line, kMaxAsciiLine) != TextLine::kLine) return invalid;
            s = parse_size_line(line);
            if (s == 0) return invalid;
        }
        ImageHeader h;
        h.height = static_cast<std::uint16_t>(size[0]);
        h.width = static_cast<std::uint16_t>(size[1]);
        h.plane_count = 1;
        h.palette_count = 0;
        OwnedPlane plane(h);
        if (!plane) return ErrorCode::kOutOfMemory;

        unsigned lo = 65535, hi = 0;
        for (int y = 0; y < h.height; ++y) {
            std::uint16_t* row = plane.row(y);
            if (!parse_row(src.get(), row, h.width)) return invalid;
            for (int x = 0; x < h.width; ++x) {
                lo = std::min<unsigned>(lo, row[x]);
                hi = std::max<unsigned>(hi, row[x]);
            }
        }
        h.min_value = static_cast<std::uint16_t>(lo);
        h.max_value = static_cast<std::uint16_t>(hi);
        if (Error e = open_output("wb")) return e;
        return finish_native(&h, plane.get());
    }
};

struct AsciiWriter : Conversion {
    using Conversion::Conversion;

    Error run() {
        if (Error e = open_source()) return e;
        ImageHeader h;
        if (Error e = read_native_header(&h)) return e;
        OwnedPlane plane(h);
        if (!plane) return ErrorCode::kOutOfMemory;
        if (Error e = read_native_plane(h, plane.get(), 0)) return e;
        if (Error e = open_output("wb")) return e;

        // Byte for byte: each line ends in a single line feed.
        std::FILE* f = out.get();
        std::fprintf(f, "%d\n%d\n", h.height, h.width);
        for (int y = 0; y < h.height; ++y) {
            const std::uint16_t* row = plane.row(y);
            for (int x = 0; x < h.width; ++x) std::fprintf(f, "%u ", static_cast<unsigned>(row[x]));
            std::fputc('\n', f);
        }
        return finish();
    }
};

}  // namespace

TextLine read_text_line(std::FILE* f, char* buf, int max_chars) {
    int n = 0;
    bool any = false;
    bool too_long = false;
    for (int c; (c = std::getc(f)) != EOF;) {
        any = true;
        if (c == '\n') break;
        if (c == '\r') {
            int next = std::getc(f);
            if (next == '\n' || next == EOF) break;
            std::ungetc(next, f);
        }
        if (n < max_chars) {
            buf[n++] = static_cast<char>(c);
        } else {
            too_long = true;
        }
    }
    buf[n] = '\0';
    if (!any) return TextLine::kEnd;
    return too_long ? TextLine::kTooLong : TextLine::kLine;
}

Error dump_frame_values(const ImageHeader& h, const PixelPlane& p, std::FILE* out) {
    const int width = std::min<int>(h.width, p.width);
    const int height = std::min<int>(h.height, p.height);
    for (int y = 0; y < height && width > 0; ++y) {
        for (int x = 0; x < width - 1; ++x) std::fprintf(out, "%u,", p.at(x, y));
        std::fprintf(out, "%u%s", p.at(width - 1, y), kDumpLineEnd);
    }
    return std::ferror(out) ? Error(ErrorCode::kErrorWriting) : ok();
}

void line_samples(const ImageHeader& h, const PixelPlane& p, int x1, int y1, int x2, int y2,
                  const std::function<void(int x, int y, unsigned value)>& sample) {
    if (x1 == x2 && y1 == y2) return;
    PixelPlane plane = p;
    plane.width = std::min<int>(h.width, p.width);
    plane.height = std::min<int>(h.height, p.height);
    if (plane.width <= 0 || plane.height <= 0) return;

    // 128-bit intermediates: endpoints typed with a command may be any int, and the products
    // of the line equation must not overflow. Division truncates toward zero.
    using Wide = __int128;
    const Wide dx = Wide{x2} - x1;
    const Wide dy = Wide{y2} - y1;
    const Wide b = dx != 0 ? Wide{y1} - (Wide{x1} * dy) / dx : 0;
    const Wide adx = dx < 0 ? -dx : dx;
    const Wide ady = dy < 0 ? -dy : dy;
    // The walk runs over the part of the driving coordinate's range that lies in the image;
    // samples whose other coordinate falls outside are clamped to the edge.
    auto clamp_wide = [](Wide v) { return static_cast<long long>(std::clamp<Wide>(v, -1, 1LL << 40)); };
    auto put = [&](long long x, long long y) {
        const int cx = clamp(x, plane.width - 1);
        const int cy = clamp(y, plane.height - 1);
        sample(cx, cy, plane.at(cx, cy));
    };
    if (ady > adx) {
        const long long from = std::max<long long>(std::min(y1, y2), 0);
        const long long to = std::min<long long>(std::max(y1, y2), plane.height - 1);
        for (long long y = from; y <= to; ++y) {
            const Wide x = dx == 0 ? Wide{x1} : ((Wide{y} - b) * dx) / dy;
            put(clamp_wide(x), y);
        }
    } else {
        const long long from = std::max<long long>(std::min(x1, x2), 0);
        const long long to = std::min<long long>(std::max(x1, x2), plane.width - 1);
        for (long long x = from; x <= to; ++x) {
            const Wide y = (dy * x) / dx + b;
            put(x, clamp_wide(y));
        }
    }
}

Error dump_line_values(const ImageHeader& h, const PixelPlane& p, std::FILE* out, int x1, int y1, int x2, int y2) {
    line_samples(h, p, x1, y1, x2, y2, [out](int x, int y, unsigned value) {
        std::fprintf(out, "(%d,%d) %u%s", x, y, value, kDumpLineEnd);
    });
    return std::ferror(out) ? Error(ErrorCode::kErrorWriting) : ok();
}

Error dump_stack_values(const std::string& native_path, const std::string& output_path) {
    return dump_stack(native_path, output_path, nullptr);
}

Error dump_stack_line(const std::string& native_path, const std::string& output_path, int x1, int y1, int x2,
                      int y2) {
    const LineEnds line{x1, y1, x2, y2};
    return dump_stack(native_path, output_path, &line);
}

Error write_ascii_image(const HeldImage& image, const std::string& ascii_path) {
    return run_writer_from<AsciiWriter>(image, ascii_path);
}

Error read_ascii_image(const std::string& ascii_path, HeldImage* image) {
    return run_reader_into<AsciiReader>(ascii_path, image);
}

Error write_ascii(const std::string& native_path, const std::string& ascii_path) {
    AsciiWriter writer{native_path, ascii_path};
    return run_converter(writer);
}

Error read_ascii(const std::string& ascii_path, const std::string& native_path) {
    AsciiReader reader{ascii_path, native_path};
    return run_converter(reader);
}

