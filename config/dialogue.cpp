#include "config/dialogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/strings.h"
#include "config/probe.h"
#include "config/record.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos/dos.h"
#include "platform/user_dirs.h"
#include "ui/console_surface.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace {

constexpr int kMessageRow = kConsoleRows;

// The yes/no box, frame included.
constexpr int kYesNoLeft = 15, kYesNoTop = 9, kYesNoRight = 65, kYesNoBottom = 15;

const char* const kResolutionNames[kResolutionCount + 1] = {"640 x 480", "800 x 600", "1024 x 768", nullptr};

// The driver list shows the table's display names in table order.
const char* const* driver_names() {
    static const char* names[kDriverCount + 1] = {};
    if (!names[0]) {
        for (int i = 0; i < kDriverCount; ++i) names[i] = kDriverTable[i].display_name;
    }
    return names;
}

// Wipes the message row and writes a last message there.
ConfigEnding finish(int code, const char* text) {
    goto_cell(1, kMessageRow);
    for (int x = 1; x <= kConsoleColumns; ++x) put_char(' ', kConsoleTextAttr);
    goto_cell(1, kMessageRow);
    put_text(text, kConsoleTextAttr);
    return {code, text};
}

ConfigEnding not_configured(int code) { return finish(code, "QZ not configured."); }

// A list box of the dialogue in the box colours, with the highlight bar black on grey; the
// chosen index, or -1 when it was left.
int choose(const char* const* items, int x, int y, int width, int rows) {
    ListDesc list;
    list.items = items;
    list.x = x;
    list.y = y;
    list.width = width;
    list.rows = rows;
    list.attr_normal = kConsoleBoxAttr;
    list.attr_highlight = kConsoleHighlightAttr;
    const MenuResult result = choose_from_list(list);
    return result.chosen() ? result.item : -1;
}

// The directory entry box with a default text; false after Esc. A default longer than the box
// would be cut short without a sign, so the box then starts empty.
bool ask_directory(const char* title, const std::string& default_text, std::string* out) {
    char buffer[kDirectoryBoxWidth + 1] = "";
    if (default_text.size() <= static_cast<std::size_t>(kDirectoryBoxWidth))
        std::snprintf(buffer, sizeof buffer, "%s", default_text.c_str());
    if (ask_text(10, 8, kDirectoryBoxWidth, kConsoleBoxAttr, buffer, title) == Entry::kCancelled) return false;
    *out = buffer;
    return true;
}

// The video driver: the probe's proposal when the user takes it, else one from the list.
// Empty with *ending set when the user gives up.
std::string choose_driver(int proposal, ConfigEnding* ending) {
    bool from_list = true;
    if (proposal >= 0) {
        show_message("Do you wish to use the detected video driver or choose a different one?");
        const std::string question =
            upper_copy(kDriverTable[proposal].display_name) + " video card detected -- is this OK?";
        const YesNo answer = ask_y_or_n(question.c_str());
        if (answer == YesNo::kEscape) {
            *ending = not_configured(kNotConfigured);
            return "";
        }
        from_list = answer == YesNo::kNo;
    } else {
        show_message("Can't identify the video card");
        const YesNo answer = ask_y_or_n("Do you wish to choose a driver from the list?");
        if (answer == YesNo::kEscape) {
            *ending = not_configured(kNotConfigured);
            return "";
        }
        if (answer == YesNo::kNo) {
            *ending = finish(kNotConfigured, "No video driver selected.  QZ not configured.");
            return "";
        }
    }
    if (!from_list) return kDriverTable[proposal].file_name;
    show_message("Choose a video driver");
    const int chosen = choose(driver_names(), 10, 3, 21, 15);
    if (chosen < 0) {
        *ending = not_configured(kDriverListLeft);
        return "";
    }
    return kDriverTable[chosen].file_name;
}

}  // namespace

void show_message(const char* text, int width) {
    char row[kConsoleColumns + 1];
    std::snprintf(row, sizeof row, "%-*s", std::min(width, kConsoleColumns), text);
    goto_cell(1, kMessageRow);
    put_text(row, kConsoleTextAttr);
}

YesNo ask_y_or_n(const char* question) {
    const int length = static_cast<int>(std::strlen(question));
    const int column = (kYesNoLeft + kYesNoRight - length) / 2;
    // A question longer than the inside of the box ("CHIPS & TECHNOLOGIES video card ...")
    // widens it, so that no letter is left on the screen when the box closes.
    TextWindow box(kFrameDouble, kConsoleBoxAttr, std::min(kYesNoLeft, column - 1), kYesNoTop,
                   std::max(kYesNoRight, column + length), kYesNoBottom);
    const bool opened = open_window(&box) != nullptr;
    goto_cell(column, kYesNoTop + 2);
    put_text(question, kConsoleBoxAttr);
    goto_cell(38, kYesNoTop + 4);
    put_text("y or n", kConsoleBoxAttr);
    console_show_cursor(false);
    YesNo answer = YesNo::kEscape;
    for (;;) {
        const int key = read_key();
        if (key == KEY_ESC) break;
        if (key > 0 && key < 0x100) {
            const char c = to_lower_ascii(static_cast<char>(key));
            if (c == 'y' || c == 'n') {
                answer = c == 'y' ? YesNo::kYes : YesNo::kNo;
                break;
            }
        }
    }
    if (opened) close_window(&box);
    return answer;
}

ConfigEnding run_configuration(ConfigRecord record, int proposal, const char* program_dir) {
    clear_text_console();
    goto_cell(32, 1);
    put_text("QZ Configuration", kConsoleTextAttr);
    goto_cell(32, 2);
    put_text("================", kConsoleTextAttr);

    ConfigEnding ending;
    record.driver = choose_driver(proposal, &ending);
    if (record.driver.empty()) return ending;

    if (program_dir) {
        record.program_dir = program_dir;
    } else {
        show_message("Enter the directory in which QZ and associated files can be found");
        // The programs are where this one was installed: that is the answer to offer.
        if (!ask_directory("QZ directory", lower_copy(dos_path_of_host(program_directory())), &record.program_dir))
            return not_configured(kDirectoryLeft);
    }

    show_message("What screen resolution do you wish to use?", 74);
    const int resolution = choose(kResolutionNames, 20, 7, 10, kResolutionCount);
    if (resolution < 0) return not_configured(kResolutionListLeft);
    record.resolution = resolution;

    show_message("Enter a directory in which to place the virtual memory swap files");
    if (!ask_directory("Virtual memory directory", record.program_dir, &record.swap_dir))
        return not_configured(kDirectoryLeft);
    // The swap directory may exist already, or be on a drive that cannot take it: either way
    // the run-time environment says so when it needs it.
    (void)dos_mkdir(record.swap_dir);

    // qz.cfg goes into the program directory or nowhere: written anywhere else, the starter
    // would never find it.
    if (dos_chdir(record.program_dir) != 0) return finish(kConfigFileNotCreated, "Can't open 'qz.cfg'.  QZ not configured.");
    // A program directory the user may not write (a package's, installed by root) leaves the
    // user's own configuration directory, where the starter looks in that case.
    std::string target = "qz.cfg";
    const std::string user_dir = directory_writable(".") ? std::string() : user_config_dir();
    if (!user_dir.empty()) {
        if (!make_user_dir(user_dir)) return finish(kConfigFileNotCreated, "Can't open 'qz.cfg'.  QZ not configured.");
        target = dos_path_of_host(user_dir) + "\\qz.cfg";
    }
    const Error written = write_config_file(target, record);
    if (written.code == ErrorCode::kErrorWriting)
        return finish(kConfigFileNotCreated, "Error writing 'qz.cfg'.  QZ not configured.");
    if (written) return finish(kConfigFileNotCreated, "Can't open 'qz.cfg'.  QZ not configured.");
    const std::string done = user_dir.empty() ? "QZ configured." : "QZ configured in " + user_dir + "/qz.cfg.";
    return finish(kConfigured, done.c_str());
}
