// The help viewer: a page of 20 fixed-length lines from "qz.hlp" in a framed window, scrolled
// with the cursor keys; a click on a line that carries a link shows the linked line at the top.
//
// The file is read whole into one block and checked once against its own size before anything
// is shown, so that no count, link or text in it can make the viewer read outside the block.
#include "app/help.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/errors.h"
#include "base/bytes.h"
#include "base/memory.h"
#include "platform/dos/dos.h"
#include "platform/display.h"
#include "ui/pointer.h"
#include "ui/text.h"

namespace {

constexpr const char* kHelpFileName = "qz.hlp";
constexpr int kAttrHelpText = 0x00ff;  // black on white
constexpr int kAttrHelpLink = 0x04ff;  // blue on white
constexpr int kHeaderBytes = 4;

// The window with its double frame; the text fills the 59 x 20 cells inside it.
constexpr int kWindowX1 = 8, kWindowY1 = 4, kWindowX2 = 68, kWindowY2 = 25;
constexpr int kTextColumn = kWindowX1 + 1;
constexpr int kFirstRow = kWindowY1 + 1;
constexpr int kLastRow = kFirstRow + kHelpPageRows - 1;
constexpr int kLastColumn = kWindowX2 - 1;
constexpr int kWheelLines = 3;  // lines one turn of the mouse wheel scrolls

std::int32_t read_int32(const std::uint8_t* p) { return static_cast<std::int32_t>(get_le32(p)); }

// The file image and the viewer's position in it. `last` (H) has been checked: every line
// 0 ... last lies wholly inside the block.
struct HelpView {
    const std::uint8_t* data = nullptr;
    long long last = 0;
    long long top = 0;  // the line shown in the first row

    const std::uint8_t* line(long long i) const { return data + kHeaderBytes + i * kHelpLineBytes; }
    // Whether the line carries a link (its field is not -1), even one that names no line.
    bool has_link(long long i) const { return read_int32(line(i)) != -1; }
    // The line a click on line i jumps to, or -1; a link that names no line of the file
    // leads nowhere.
    long long link(long long i) const {
        std::int32_t target = read_int32(line(i));
        return target >= 0 && target <= last ? target : -1;
    }
};

// The file must hold H and every line up to H.
bool check_help_file(const std::uint8_t* data, long long size, long long* last) {
    if (size < kHeaderBytes) return false;
    long long h = read_int32(data);
    if (h < 0) return false;
    if ((size - kHeaderBytes) / kHelpLineBytes < h + 1) return false;
    *last = h;
    return true;
}

FileHandle open_help_file() {
    FileHandle f = dos_open(kHelpFileName, "rb");
    if (!f) f = dos_open(program_directory() + kHelpFileName, "rb");
    return f;
}

// Reads the whole file into a block.
Error load_help_file(MemBlock<std::uint8_t>* block, long long* last) {
    FileHandle f = open_help_file();
    if (!f) return {ErrorCode::kCantOpen, kHelpFileName};
    long long size = -1;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) size = std::ftell(f.get());
    if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return {ErrorCode::kErrorReading, kHelpFileName};
    if (size < kHeaderBytes) return {ErrorCode::kInvalidData, kHelpFileName};
    MemBlock<std::uint8_t> data(static_cast<std::size_t>(size));
    if (!data) return ErrorCode::kOutOfMemory;
    if (std::fread(data.get(), 1, data.size(), f.get()) != data.size()) return {ErrorCode::kErrorReading, kHelpFileName};
    f.reset();
    if (!check_help_file(data.get(), size, last)) return {ErrorCode::kInvalidData, kHelpFileName};
    *block = std::move(data);
    return ok();
}

// Writes line `index` into the given row; a line beyond the last one leaves the row empty.
void write_line(TextWindow* w, const HelpView& v, long long index, int row) {
    if (index < 0 || index > v.last) return;
    // The text ends at its zero or after 59 characters, whichever comes first; control
    // characters would move the cursor inside the window, so they are shown as spaces.
    char text[kHelpTextShown + 1];
    const std::uint8_t* src = v.line(index) + 4;
    int n = 0;
    for (; n < kHelpTextShown && src[n]; ++n) text[n] = src[n] < 0x20 ? ' ' : static_cast<char>(src[n]);
    text[n] = 0;
    goto_cell(kTextColumn, row);
    w->attr = v.has_link(index) ? kAttrHelpLink : kAttrHelpText;
    window_puts(text, w);
    w->attr = kAttrHelpText;
}

void draw_page(TextWindow* w, const HelpView& v) {
    clear_window_inside(w);
    for (int r = 0; r < kHelpPageRows && v.top + r <= v.last; ++r) write_line(w, v, v.top + r, kFirstRow + r);
}

// The line under the last click, or -1 when the click is not on a text line inside the frame.
long long clicked_line(const HelpView& v) {
    int column = click_x() / kCellWidth + 1;
    int row = click_y() / kCellHeight + 1;
    if (column < kTextColumn || column > kLastColumn || row < kFirstRow || row > kLastRow) return -1;
    long long index = v.top + (row - kFirstRow);
    return index <= v.last ? index : -1;
}

}  // namespace

void help(App& app) {
    MemBlock<std::uint8_t> block;
    HelpView view;
    if (Error e = load_help_file(&block, &view.last)) {
        report_error(app, e);
        return;
    }
    view.data = block.get();

    TextWindow w(kFrameDouble, kAttrHelpText, kWindowX1, kWindowY1, kWindowX2, kWindowY2);
    if (!open_window(&w)) {
        report_error(app, ErrorCode::kOutOfMemory);
        return;
    }
    draw_page(&w, view);

    for (;;) {
        int key = wait_click();
        if (key == KEY_ESC) break;
        // A turn of the wheel scrolls three lines, as the arrow keys scroll one.
        const int steps = key == KEY_WHEEL_UP || key == KEY_WHEEL_DOWN ? kWheelLines : 1;
        if (key == KEY_WHEEL_UP) key = KEY_UP;
        if (key == KEY_WHEEL_DOWN) key = KEY_DOWN;
        for (int step = 0; step < steps; ++step) switch (key) {
        case KEY_UP:
            if (view.top > 0) {
                --view.top;
                scroll_window(&w, kScrollDown);
                write_line(&w, view, view.top, kFirstRow);
            }
            break;
        case KEY_DOWN:
            if (view.top < view.last) {
                ++view.top;
                scroll_window(&w, kScrollUp);
                write_line(&w, view, view.top + kHelpPageRows - 1, kLastRow);
            }
            break;
        case KEY_PGUP:
            if (view.top > 0) {
                view.top = view.top > kHelpPageRows ? view.top - kHelpPageRows : 0;
                draw_page(&w, view);
            }
            break;
        case KEY_PGDN:
            if (view.top + kHelpPageRows < view.last) {
                view.top += kHelpPageRows;
                draw_page(&w, view);
            }
            break;
        case kClick: {
            long long index = clicked_line(view);
            long long target = index >= 0 ? view.link(index) : -1;
            if (target >= 0) {
                view.top = target;
                draw_page(&w, view);
            }
            break;
        }
        default: break;
        }
    }
    close_window(&w);
}
