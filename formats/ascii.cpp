// Text output of pixel values: the ascii list, the value box (abox) and the line dump (aline)
// with their stack forms, and the ASCII image format (".asc"), written by convert and read by
// open and convert.
#include "formats/ascii.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/errors.h"
#include "app/macros.h"
#include "app/options.h"
#include "formats/convert_io.h"
#include "images/table.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/pointer.h"
#include "ui/screen.h"

namespace {

constexpr int kEsc = -1;
constexpr int kKeyHandedBack = -2;
constexpr int kNoWindow = -3;

// Longest row line of an ASCII image, line end not counted.
constexpr int kMaxAsciiLine = 512;
constexpr int kOutputNameWidth = 40;

// The dumps are DOS text files: every line ends in CR LF.
constexpr const char* kDumpLineEnd = "\r\n";

void record(const char* command, int index) {
    char line[16 + kMaxImageName];
    if (index < 0) {
        std::snprintf(line, sizeof line, "%s", command);
    } else {
        std::snprintf(line, sizeof line, "%s %s", command, image_name(index));
    }
    record_line(line);
}

bool valid_index(int index) { return index >= 0 && index < image_count && image_table[index]; }

// Asks for the output file name. 0 with the name in buffer (kOutputNameWidth + 1 bytes), -1
// when the user gave none, 1000 for a click outside the box.
int ask_output_name(char* buffer) {
    buffer[0] = '\0';
    show_status("Enter name of desired output file");
    int r = ask_text(3, 4, kOutputNameWidth, kAttrBox, buffer, "Output file");
    clear_status();
    if (r == kClick) return kClick;
    if (r == kEsc || buffer[0] == '\0') return -1;
    return 0;
}

int clamp(long long v, int hi) { return static_cast<int>(std::clamp<long long>(v, 0, hi)); }

void put_sample(std::FILE* out, const PixelPlane& p, long long x, long long y) {
    const int cx = clamp(x, p.width - 1);
    const int cy = clamp(y, p.height - 1);
    std::fprintf(out, "(%d,%d) %u%s", cx, cy, static_cast<unsigned>(p.rows[cy][cx]), kDumpLineEnd);
}

// The endpoints of a line dump, in image coordinates.
struct LineEnds {
    int x1, y1, x2, y2;
};

// Dumps every plane of a native file, each after its "image N" line: the values of the whole
// plane, or the samples along `line` when it is given.
int dump_stack(const char* native_path, const char* output_path, const LineEnds* line) {
    read_error = write_error = 0;
    FileHandle src = open_data_file(native_path, "rb");
    if (!src) return report_error(kCantOpen, native_path);
    OutputFile out(output_path);
    if (!out.open("wb")) return report_error(kCantOpen, output_path);
    ImageHeader h;
    if (int code = read_header(&h, src.get())) {
        out.discard();
        return report_error(code, native_path);
    }
    if (h.width == 0 || h.height == 0) {
        out.discard();
        return report_error(kInvalidData, native_path);
    }
    PlaneOwner plane(h);
    if (!plane) {
        out.discard();
        return report_error(kOutOfMemory);
    }
    for (int p = 0; p < h.plane_count; ++p) {
        std::fprintf(out.get(), "image %d%s", p, kDumpLineEnd);
        if (read_plane(h, plane.get(), p, src.get()) != 0) {
            out.discard();
            return report_error(kOutOfMemory);
        }
        if (read_error) {
            out.discard();
            return report_error(kErrorReading, native_path);
        }
        int code = line ? dump_line_values(h, *plane.get(), out.get(), line->x1, line->y1, line->x2, line->y2)
                        : dump_frame_values(h, *plane.get(), out.get());
        if (code != 0) {
            out.discard();
            return report_error(kErrorWriting, output_path);
        }
    }
    if (!out.finish()) return report_error(kErrorWriting, output_path);
    return 0;
}

// Writes the current frame of image `index` to `file`: its values, or the line samples.
int dump_current_frame(int index, const char* file, const LineEnds* line) {
    const ImageRecord& r = *image_table[index];
    if (options.stack) return line ? dump_stack_line(r.path, file, line->x1, line->y1, line->x2, line->y2)
                                   : dump_stack_values(r.path, file);
    OutputFile out(file);
    if (!out.open("wb")) return report_error(kCantOpen, file);
    int code = line ? dump_line_values(r.header, r.pixels, out.get(), line->x1, line->y1, line->x2, line->y2)
                    : dump_frame_values(r.header, r.pixels, out.get());
    if (code != 0 || !out.finish()) return report_error(kErrorWriting, file);
    return 0;
}

// The two clicks of aline: each must lie on image `index`. 0 with the image coordinates in
// `line`, -1 when the user gave up (anything but a click) or a click missed (reported).
int ask_endpoints(int index, LineEnds* line) {
    show_status("First endpoint of line");
    int k = wait_click();
    clear_status();
    if (k != kClick) return -1;
    if (image_at_click(&line->x1, &line->y1) != index) {
        report_error(kTwoDifferentImages);
        return -1;
    }
    const int anchor_x = click_x;
    const int anchor_y = click_y;
    show_status("Second endpoint of line");
    k = drag_line(anchor_x, anchor_y);
    erase_drag_line();
    clear_status();
    if (k != kClick) return -1;
    if (image_at_click(&line->x2, &line->y2) != index) {
        report_error(kTwoDifferentImages);
        return -1;
    }
    return 0;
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

// One row of an ASCII image: exactly `width` values separated by blanks or commas.
bool parse_row(const char* s, std::uint16_t* row, int width) {
    auto separator = [](char c) { return is_blank(c) || c == ','; };
    int n = 0;
    for (;;) {
        while (separator(*s)) ++s;
        if (*s == '\0') break;
        unsigned v = 0;
        if (n == width || !parse_value(&s, &v)) return false;
        if (*s != '\0' && !separator(*s)) return false;
        row[n++] = static_cast<std::uint16_t>(v);
    }
    return n == width;
}

struct AsciiReader : Conversion {
    using Conversion::Conversion;

    Failure run() {
        if (Failure f = open_files("wb"); f.code) return f;
        const Failure invalid{kInvalidData, source_path};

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
        PlaneOwner plane(h);
        if (!plane) return {kOutOfMemory, nullptr};

        unsigned lo = 65535, hi = 0;
        for (int y = 0; y < h.height; ++y) {
            if (read_text_line(src.get(), line, kMaxAsciiLine) != TextLine::kLine) return invalid;
            std::uint16_t* row = plane.row(y);
            if (!parse_row(line, row, h.width)) return invalid;
            for (int x = 0; x < h.width; ++x) {
                lo = std::min<unsigned>(lo, row[x]);
                hi = std::max<unsigned>(hi, row[x]);
            }
        }
        h.min_value = static_cast<std::uint16_t>(lo);
        h.max_value = static_cast<std::uint16_t>(hi);
        return finish_native(&h, plane.get());
    }

};

struct AsciiWriter : Conversion {
    using Conversion::Conversion;

    Failure run() {
        if (Failure f = open_files("wb"); f.code) return f;
        ImageHeader h;
        if (Failure f = read_native_header(&h); f.code) return f;
        PlaneOwner plane(h);
        if (!plane) return {kOutOfMemory, nullptr};
        if (read_plane(h, plane.get(), 0, src.get()) != 0) return {kOutOfMemory, nullptr};
        if (read_error) return {kErrorReading, source_path};

        // Byte for byte: each line ends in a single line feed.
        std::FILE* f = out.get();
        std::fprintf(f, "%d\n%d\n", h.height, h.width);
        for (int y = 0; y < h.height; ++y) {
            const std::uint16_t* row = plane.row(y);
            for (int x = 0; x < h.width; ++x) std::fprintf(f, "%u ", static_cast<unsigned>(row[x]));
            std::fputc('\n', f);
        }
        if (!out.finish()) return {kErrorWriting, target_path};
        return {};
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

int dump_frame_values(const ImageHeader& h, const PixelPlane& p, std::FILE* out) {
    const int width = std::min<int>(h.width, p.width);
    const int height = std::min<int>(h.height, p.height);
    for (int y = 0; y < height && width > 0; ++y) {
        const std::uint16_t* row = p.rows[y];
        for (int x = 0; x < width - 1; ++x) std::fprintf(out, "%u,", static_cast<unsigned>(row[x]));
        std::fprintf(out, "%u%s", static_cast<unsigned>(row[width - 1]), kDumpLineEnd);
    }
    return std::ferror(out) ? kErrorWriting : 0;
}

int dump_line_values(const ImageHeader& h, const PixelPlane& p, std::FILE* out, int x1, int y1, int x2, int y2) {
    if (x1 == x2 && y1 == y2) return 0;
    PixelPlane plane = p;
    plane.width = std::min<int>(h.width, p.width);
    plane.height = std::min<int>(h.height, p.height);
    if (plane.width <= 0 || plane.height <= 0) return 0;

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
    if (ady > adx) {
        const long long from = std::max<long long>(std::min(y1, y2), 0);
        const long long to = std::min<long long>(std::max(y1, y2), plane.height - 1);
        for (long long y = from; y <= to; ++y) {
            const Wide x = dx == 0 ? Wide{x1} : ((Wide{y} - b) * dx) / dy;
            put_sample(out, plane, clamp_wide(x), y);
        }
    } else {
        const long long from = std::max<long long>(std::min(x1, x2), 0);
        const long long to = std::min<long long>(std::max(x1, x2), plane.width - 1);
        for (long long x = from; x <= to; ++x) {
            const Wide y = (dy * x) / dx + b;
            put_sample(out, plane, x, clamp_wide(y));
        }
    }
    return std::ferror(out) ? kErrorWriting : 0;
}

int dump_stack_values(const char* native_path, const char* output_path) {
    return dump_stack(native_path, output_path, nullptr);
}

int dump_stack_line(const char* native_path, const char* output_path, int x1, int y1, int x2, int y2) {
    const LineEnds line{x1, y1, x2, y2};
    return dump_stack(native_path, output_path, &line);
}

int write_ascii(const char* native_path, const char* ascii_path) {
    AsciiWriter writer{native_path, ascii_path};
    return run_converter(writer);
}

int read_ascii(const char* ascii_path, const char* native_path) {
    AsciiReader reader{ascii_path, native_path};
    return run_converter(reader);
}

int cmd_ascii(int index) {
    static const char* const items[] = {"Image", "Line", nullptr};
    MenuDesc menu;
    menu.items = items;
    menu.width = 5;
    menu.x = 2;
    menu.y = 2;
    menu.rows = 2;
    int key = 0;
    int r = pull_down_menu(&menu, menu_bar_keys, &key, 0);
    switch (r) {
        case 0: return cmd_abox(index, nullptr);
        case 1: return cmd_aline(index, nullptr, -1, -1, -1, -1);
        case kEsc: return 0;
        case kKeyHandedBack: return key;
        case kNoWindow: report_error(kOutOfMemory); return 0;
        default: return r;  // a click outside the list
    }
}

namespace {

// The image and the output name of a dump, asked for when missing. Returns -1 when both are
// known, else what the front end returns (0 for none or Esc, 1000 for a click elsewhere).
int ask_image_and_output(int* index, const char** file, char* name) {
    if (*index < 0) *index = choose_image("Select image for ascii output");
    if (!valid_index(*index)) return 0;
    if (!*file || !**file) {
        int r = ask_output_name(name);
        if (r != 0) return r == kClick ? kClick : 0;
        *file = name;
    }
    return -1;
}

}  // namespace

int cmd_abox(int index, const char* file) {
    record("abox", index);
    char name[kOutputNameWidth + 1];
    if (int r = ask_image_and_output(&index, &file, name); r >= 0) return r;
    (void)dump_current_frame(index, file, nullptr);
    return 0;
}

int cmd_aline(int index, const char* file, int x1, int y1, int x2, int y2) {
    record("aline", index);
    char name[kOutputNameWidth + 1];
    if (int r = ask_image_and_output(&index, &file, name); r >= 0) return r;
    LineEnds line{x1, y1, x2, y2};
    if (x1 == -1 || y1 == -1 || x2 == -1 || y2 == -1) {
        if (ask_endpoints(index, &line) != 0) return 0;
    }
    (void)dump_current_frame(index, file, &line);
    return 0;
}
