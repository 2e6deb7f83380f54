// A small text-screen program for the tests of the text console: a title, a double-framed
// white-on-blue window, an entry box with a default text, a list to choose from, a beep and a
// wait of three seconds, then a last key. After the console is closed it prints
//   text RESULT TEXT
//   list RESULT ITEM
//   waited SECONDS
// and ends with 0 when both were answered, 1 when the entry box was left with Esc, 2 when the
// list was, 3 when the console cannot be opened.
//
// Usage: console_probe [DEFAULT-TEXT]
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/display.h"
#include "ui/console_surface.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace {

// Row 25 is the message row: each message is padded so that it wipes the one before.
void message(const char* text) {
    char row[81];
    std::snprintf(row, sizeof row, "%-73s", text);
    goto_cell(1, kConsoleRows);
    put_text(row, kConsoleTextAttr);
}

// The program itself; main turns an end of the input into the exit it calls for.
int run(int argc, char** argv) {
    if (!console_open()) return 3;
    use_text_console();
    clear_text_console();
    goto_cell(32, 1);
    put_text("QZ Console Probe", kConsoleTextAttr);
    goto_cell(32, 2);
    put_text("================", kConsoleTextAttr);

    TextWindow window;
    window.style = kFrameDouble;
    window.attr = kConsoleBoxAttr;
    window.x1 = 3;
    window.y1 = 4;
    window.x2 = 79;
    window.y2 = 22;
    open_window(&window);
    goto_cell(5, 5);
    window_puts("Probe window", &window);

    char text[81] = "c:\\qz";
    if (argc > 1) std::snprintf(text, sizeof text, "%s", argv[1]);
    message("Enter the directory");
    const Entry entry = ask_text(10, 8, 65, kConsoleBoxAttr, text, "QZ directory");
    const int text_result = entry == Entry::kAccepted ? 0 : entry == Entry::kCancelled ? -1 : 1000;

    static const char* const kItems[] = {"ATI", "CHIPS & TECHNOLOGIES", "ET4000", "GENOA", "OAK",
                                         "TSENG 4K", "VESA", "VGA", nullptr};
    int list_result = -1;
    long long waited = 0;
    if (text_result != -1) {
        message("Choose a video driver");
        ListDesc list;
        list.items = kItems;
        list.x = 20;
        list.y = 12;
        list.width = 21;
        list.rows = 5;
        list.attr_normal = kConsoleBoxAttr;
        list.attr_highlight = kConsoleHighlightAttr;
        const MenuResult chosen = choose_from_list(list);
        list_result = chosen.chosen() ? chosen.item : chosen.kind == MenuResult::kCancelled ? -1 : -3;
        if (list_result >= 0) {
            console_beep(500, 100);
            message("Waiting three seconds");
            long long start = clock_seconds();
            delay_ms(3000);
            waited = clock_seconds() - start;
            message("Done: press a key");
            read_key();
        }
    }
    close_window(&window);
    console_close();

    std::printf("text %d %s\n", text_result, text_result == -1 ? "-" : text);
    std::printf("list %d %s\n", list_result, list_result >= 0 ? kItems[list_result] : "-");
    std::printf("waited %lld\n", waited);
    if (text_result == -1) return 1;
    return list_result >= 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const InputEnded& e) {
        console_close();
        return input_ended_exit(e);
    }
}
