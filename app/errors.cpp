// The error reporter and the small message facilities: the status line, the "WARNING!"
// yes/no box and the overwrite question.
#include "app/errors.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/macros.h"
#include "app/main_loop.h"
#include "base/paths.h"
#include "base/strings.h"
#include "formats/jpeg.h"
#include "base/memory.h"
#include "images/table.h"
#include "platform/dos/dos.h"
#include "platform/display.h"
#include "ui/image_window.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace {

constexpr int kMessageCut = 40;   // longest message shown in the error box
constexpr int kQuestionCut = 34;  // longest question shown in the warning box
constexpr int kStatusSpaces = 89;
constexpr int kAttrStatus = 0xff00;

// How the %s of a message is filled.
enum class Arg { kNone, kBase, kExtension, kUnchanged, kTwoBases };

struct Message {
    ErrorCode code;
    const char* text;
    Arg arg;
};

const Message kMessages[] = {
    {1, "out of memory", Arg::kNone},
    {2, "can't open %s", Arg::kBase},
    {3, "invalid data in %s", Arg::kBase},
    {4, "images not compatible", Arg::kNone},
    {10, "overflow. image too big", Arg::kNone},
    {11, "error writing %s", Arg::kBase},
    {12, "error reading %s", Arg::kBase},
    {20, "%s is not a valid BMP file", Arg::kBase},
    {21, "%s is not a valid GIF file", Arg::kBase},
    {22, "%s is not a valid PCX file", Arg::kBase},
    {23, "%s is not a valid TIFF file", Arg::kBase},
    {24, "can't decompress %s", Arg::kBase},
    {25, "bits per pixel not 8 or 16 in %s", Arg::kBase},
    {26, "%s is and RGB (24 bit) image", Arg::kBase},
    {28, "unexpected end of file", Arg::kNone},
    {100, "unknown error", Arg::kNone},
    {101, "%s is not a valid image", Arg::kBase},
    {102, "%s is compressed", Arg::kBase},
    {103, "%s is newer version image", Arg::kBase},
    {1000, "no kernel loaded", Arg::kNone},
    {1001, "is a fourier transform", Arg::kNone},
    {1002, "not a fourier transform", Arg::kNone},
    {1003, "no filter loaded", Arg::kNone},
    {1004, "inappropriate scale factor", Arg::kNone},
    {1005, "maximum equals minimum", Arg::kNone},
    {1006, "can't find transfer function", Arg::kNone},
    {1007, "too many images open", Arg::kNone},
    {1008, "%s is not a valid image", Arg::kBase},
    {1009, "no previos roi defined", Arg::kNone},
    {1010, "must select an image", Arg::kNone},
    {1011, "two different images", Arg::kNone},
    {1012, "supply min and max values", Arg::kNone},
    {1013, "must give an image name", Arg::kNone},
    {1014, "previous roi won't fit", Arg::kNone},
    {1015, "nothing to undo", Arg::kNone},
    {1016, "bad image number", Arg::kNone},
    {1017, "%s is not an image stack", Arg::kUnchanged},
    {1018, "constant out of range", Arg::kNone},
    {1019, "%s: no such image", Arg::kUnchanged},
    {1020, "syntax error", Arg::kNone},
    {1021, "%s: unknown command", Arg::kUnchanged},
    {1022, "%s: no such option", Arg::kUnchanged},
    {1023, "invalid operation. %s is an FT", Arg::kBase},
    {1024, "invalid operation. %s not an FT", Arg::kBase},
    {1025, "can't save kernel. none loaded", Arg::kNone},
    {1026, "invalid kernel dimensions", Arg::kNone},
    {1027, "error decompressing JPEG file", Arg::kNone},
    {1028, "error compressing JPEG file", Arg::kNone},
    {1029, "out of memory", Arg::kNone},
    {1030, "can't save %s. use 'convert'", Arg::kExtension},
    {1031, "%s is unknown file type", Arg::kExtension},
    {1032, "%s. unknown file type", Arg::kBase},
    {1033, "%s and %s are of same type", Arg::kTwoBases},
};

const Message kUnknown = {100, "unknown error", Arg::kNone};

const Message& message_of(ErrorCode code) {
    for (const auto& m : kMessages)
        if (m.code == code) return m;
    return kUnknown;
}

std::string extension_of(const char* text) {
    std::string ext = split_path(text ? text : "").ext;
    if (!ext.empty()) ext.erase(0, 1);
    return upper_copy(ext);
}

// Writes text at row y of a box, centred between its edges. A text wider than the inside of
// the box (a long message with its macro line number) is cut at the frame, so that nothing is
// left on the screen when the box closes.
void centred(const TextWindow& box, int y, const char* text) {
    int inside = box.x2 - box.x1 - 1;
    int n = std::min(static_cast<int>(std::strlen(text)), inside);
    goto_cell(std::max((box.x1 + box.x2 - n) / 2, box.x1 + 1), y);
    for (int i = 0; i < n; ++i) put_char(static_cast<unsigned char>(text[i]), box.attr);
}

// A centred message box of the given width (three text rows and a picture). The box is open
// when this returns true.
bool open_message_box(TextWindow* box, int width, int bitmap, const char* head, const char* text,
                      const char* prompt) {
    box->style = kFrameDouble;
    box->attr = kAttrBox;
    box->attr2 = kAttrBox;
    box->x1 = (text_columns - width) / 2;
    box->y1 = (text_rows - 6) / 2 - 2;
    box->x2 = box->x1 + width;
    box->y2 = box->y1 + 7;
    if (!open_window(box)) return false;
    draw_bitmap((box->x1 + 1) * 8, box->y1 * 16 - 3, bitmap);
    centred(*box, box->y1 + 2, head);
    centred(*box, box->y1 + 4, text);
    centred(*box, box->y1 + 6, prompt);
    return true;
}

// The status line lies inside the main frame; text is cut at the frame's inner edge.
void status_write(int column, const char* text) {
    TextWindow frame;
    frame.style = kFrameDouble;
    frame.attr = kAttrStatus;
    frame.x1 = 1;
    frame.y1 = 2;
    frame.x2 = text_columns;
    frame.y2 = text_rows - 1;
    goto_cell(column, status_row());
    window_puts(text, &frame);
}

}  // namespace

bool is_fatal_error(ErrorCode c) { return c == 28 || c == 1027 || c == 1028 || c == 1029; }

const char* error_message(ErrorCode code, const char* text1, const char* text2, char* out, int out_size) {
    if (!out || out_size <= 0) return out;
    const Message& m = message_of(code);
    switch (m.arg) {
    case Arg::kNone:
        std::snprintf(out, out_size, "%s", m.text);
        break;
    case Arg::kBase:
        std::snprintf(out, out_size, m.text, base_name(text1).c_str());
        break;
    case Arg::kExtension:
        std::snprintf(out, out_size, m.text, extension_of(text1).c_str());
        break;
    case Arg::kUnchanged:
        std::snprintf(out, out_size, m.text, text1 ? text1 : "");
        break;
    case Arg::kTwoBases: {
        std::snprintf(out, out_size, m.text, base_name(text1).c_str(), base_name(text2).c_str());
        break;
    }
    }
    return out;
}

const char* error_box_text(ErrorCode code, const char* text1, const char* text2, char* out, int out_size) {
    if (!out || out_size <= 0) return out;
    char message[2 * kMaxDosPath + 64];
    error_message(code, text1, text2, message, sizeof message);
    message[kMessageCut] = 0;
    if (macro_running)
        std::snprintf(out, out_size, "%s in line %d", message, macro_line);
    else
        std::snprintf(out, out_size, "%s", message);
    return out;
}

ErrorCode report_error(ErrorCode code, const char* text1, const char* text2) {
    read_error = 0;
    write_error = 0;
    char text[kMessageCut + 32];
    error_box_text(code, text1, text2, text, sizeof text);
    clear_status();
    TextWindow box;
    if (open_message_box(&box, 44, 0, "ERROR!", text, "[press any key]")) {
        wait_click();
        close_window(&box);
    } else {
        quit();
    }
    if (!is_fatal_error(code)) return code;
    if (code != kUnexpectedEof) {
        jpeg_close_files();
        mem_release_to_mark();
    }
    if (!full_screen) draw_blank_command_line();
    throw FatalError{code};
}

void show_status(const char* text) {
    if (full_screen) return;
    clear_status();
    status_write(3, text ? text : "");
}

void clear_status() {
    if (full_screen) return;
    static const std::string spaces(kStatusSpaces, ' ');
    status_write(2, spaces.c_str());
}

int ask_yes_no(const char* question) {
    char text[kQuestionCut + 1];
    std::snprintf(text, sizeof text, "%s", question ? question : "");
    TextWindow box;
    if (!open_message_box(&box, 36, 4, "WARNING!", text, "[y or n]")) {
        // No memory for the box: the program ends (quit asks nothing when it is already asking).
        quit();
        return 0;
    }
    int answer;
    for (;;) {
        int k = read_key();
        if (k == 'y' || k == 'Y') {
            answer = 1;
            break;
        }
        if (k == 'n' || k == 'N') {
            answer = 0;
            break;
        }
    }
    close_window(&box);
    return answer;
}

int ask_overwrite(const char* name) {
    char text[kMaxDosPath + 32];
    std::snprintf(text, sizeof text, "%s exists.  overwrite?", name ? name : "");
    return ask_yes_no(text);
}
