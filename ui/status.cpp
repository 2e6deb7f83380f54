#include "ui/status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/display.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace {

constexpr int kQuestionCut = 34;  // longest question shown in the warning box
constexpr int kStatusSpaces = 89;
constexpr int kAttrStatus = 0xff00;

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
    const int x1 = (text_columns() - width) / 2;
    const int y1 = (text_rows() - 6) / 2 - 2;
    *box = TextWindow(kFrameDouble, kAttrBox, x1, y1, x1 + width, y1 + 7, kAttrBox);
    if (!open_window(box)) return false;
    draw_bitmap((box->x1 + 1) * kCellWidth, box->y1 * kCellHeight - 3, bitmap);
    centred(*box, box->y1 + 2, head);
    centred(*box, box->y1 + 4, text);
    centred(*box, box->y1 + 6, prompt);
    return true;
}

// The status line lies inside the main frame; text is cut at the frame's inner edge.
void status_write(int column, const char* text) {
    TextWindow frame(kFrameDouble, kAttrStatus, 1, 2, text_columns(), text_rows() - 1);
    goto_cell(column, status_row());
    window_puts(text, &frame);
}

}  // namespace

void show_status(const View& v, const char* text) {
    if (v.full_screen) return;
    clear_status(v);
    status_write(3, text ? text : "");
}

void clear_status(const View& v) {
    if (v.full_screen) return;
    static const std::string spaces(kStatusSpaces, ' ');
    status_write(2, spaces.c_str());
}

bool show_error_box(const char* message) {
    TextWindow box;
    if (!open_message_box(&box, 44, 0, "ERROR!", message, "[press any key]")) return false;
    wait_click();
    close_window(&box);
    return true;
}

bool show_message_box(const char* head, const char* message) {
    TextWindow box;
    if (!open_message_box(&box, 70, -1, head, message, "[press any key]")) return false;
    wait_click();
    close_window(&box);
    return true;
}

Answer ask_yes_no_box(const char* question) {
    char text[kQuestionCut + 1];
    std::snprintf(text, sizeof text, "%s", question ? question : "");
    TextWindow box;
    if (!open_message_box(&box, 36, 4, "WARNING!", text, "[y or n]")) return Answer::kNoWindow;
    Answer answer;
    for (;;) {
        int k = read_key();
        if (k == 'y' || k == 'Y') {
            answer = Answer::kYes;
            break;
        }
        if (k == 'n' || k == 'N') {
            answer = Answer::kNo;
            break;
        }
    }
    close_window(&box);
    return answer;
}
