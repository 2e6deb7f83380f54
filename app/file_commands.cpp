#include "app/file_commands.h"

#include <string>

#include "app/app.h"
#include "app/errors.h"
#include "app/file_open.h"
#include "app/file_save.h"
#include "app/file_types.h"
#include "app/front_ends.h"
#include "app/image_lists.h"
#include "app/macros.h"
#include "app/data_files.h"
#include "app/program_exit.h"
#include "app/text_output.h"
#include "base/paths.h"
#include "formats/conversion.h"
#include "platform/dos/dos.h"
#include "ui/dialogs.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/status.h"

namespace {

// The native intermediate between two foreign formats: "_cnvtmp!#.$$$", or "_cnvtmp!#.$01" ...
// when another qz in the same directory holds that name.
std::string convert_work_name(int n) {
    char name[16];
    if (n == 0) return "_cnvtmp!#.$$$";
    std::snprintf(name, sizeof name, "_cnvtmp!#.$%02d", n % 100);
    return name;
}

// Converts between two foreign formats with the pixels held in memory between the reader and
// the writer, where the source's reader can finish into memory; *done is false (and nothing
// written) where it cannot, or where the memory budget could not hold the image, and the
// conversion goes through a native file instead.
Error convert_in_memory(App& app, int from, int to, const char* source, const char* target, bool* done) {
    *done = false;
    HeldImage image;
    Error e = read_foreign_image(app, from, source, &image);
    if (out_of_memory(e)) return ok();
    if (e) {
        *done = true;
        return e;
    }
    if (!image.held()) return ok();
    e = write_foreign_image(app, to, image, target);
    if (out_of_memory(e)) return ok();
    *done = true;
    return e;
}

// The same through a native intermediate beside the target, where the run must be able to
// write anyway (a bare target and its intermediate lie in the data directory). It goes before
// any error is shown, since a fatal error does not come back here; one that stays behind is
// *left.
Error convert_through_file(App& app, int from, int to, const char* source, const char* target, Error* left) {
    const SplitPath t = split_path(target);
    const std::string beside = t.drive + t.dir;
    const auto work_name = [&beside](int n) { return beside + convert_work_name(n); };
    const int number = claim_working_file(app.options, work_name, 0);
    if (number < 0) return Error(ErrorCode::kCantOpen, target);
    const std::string work = work_name(number);
    Error result = read_foreign(app, from, source, work);
    if (!result) result = write_foreign(app, to, work, target);
    *left = delete_working_file(app, work);
    return as_error_of_target(result, work, target);
}

const char* const kTargetItems[] = {"QZ", "GIF", "BMP", "PCX", "TIFF", "JPEG", "Ascii", "PNG", nullptr};

}  // namespace

int file_menu(App& app) {
    static const char* const items[] = {"Open", "Close",  "Save",      "save As", "coNvert",
                                        "ascIi", "Run",   "DOS shell", "Quit",    nullptr};
    const MenuResult r = run_menu(app, items, 9, 2, 2, 9, nullptr, true);
    if (!r.chosen()) return r.next_key();  // a menu that cannot open reports nothing
    switch (r.item) {
        case 0: return cmd_open(app, nullptr);
        case 1: return cmd_close(app, -1);
        case 2: return cmd_save(app, -1);
        case 3: return cmd_save_as(app, -1, nullptr);
        case 4: return cmd_convert(app, nullptr, -1);
        case 5: return cmd_ascii(app, -1);
        case 6: return cmd_run(app, nullptr);
        case 7: return cmd_shell(app);
        case 8: quit(app); return 0;
        default: return 0;
    }
}

int cmd_convert(App& app, const char* source, int type) {
    std::string chosen;
    if (!source) {
        const Asked<int> from = ask_file_type(app, "Select file type from which to convert");
        if (!from.answered()) return from.next_key();
        if (!select_file_of_type(app, *from, &chosen)) return 0;
        source = chosen.c_str();
    }
    if (type < 0 || type >= kFileTypeCount) {
        const MenuResult r = run_menu(app, kTargetItems, 5, 4, 4, kFileTypeCount, "Select file type to which to convert", false);
        if (!r.chosen() || r.item >= kFileTypeCount) return menu_exit(app, r);
        type = r.item;  // the target menu lists the types in the order of their numbers
    }
    const std::string from = source;
    const std::string to = with_extension(from, type_extension(type));
    record_line(app, "convert %s %s", from.c_str(), type_command_word(type));
    show_status(app.view, ("Converting " + from + " => " + to + "...").c_str());
    (void)convert_file(app, from.c_str(), to.c_str());
    clear_status(app.view);
    return 0;
}

ErrorCode convert_file(App& app, const char* source, const char* target) {
    const int from = file_type_of(source);
    const int to = file_type_of(target);
    Error refused;
    if (from < 0)
        refused = Error(ErrorCode::kUnknownFileTypeName, source);
    else if (to < 0)
        refused = Error(ErrorCode::kUnknownFileTypeName, target);
    else if (from == to)
        refused = Error(ErrorCode::kSameType, source, target);
    if (refused) {
        report_error(app, refused);
        return refused.code;
    }

    // A native file on either side is read or written directly: a native target is replaced
    // by the reader itself, whole or not at all.
    Error result;
    Error left;
    if (from == kTypeNative) {
        result = write_foreign(app, to, source, target);
    } else if (to == kTypeNative) {
        result = read_foreign(app, from, source, target);
    } else {
        // Between two foreign formats the pixels pass in memory where the reader allows.
        bool done = false;
        result = convert_in_memory(app, from, to, source, target, &done);
        if (!done) result = convert_through_file(app, from, to, source, target, &left);
    }
    if (result) report_error(app, result);
    if (left) report_error(app, left);
    return result ? result.code : left.code;
}

int cmd_run(App& app, const char* line_in) {
    std::string line;
    if (line_in) {
        line = line_in;
    } else {
        char buffer[41] = "";
        show_status(app.view, "Enter the command line to run");
        const Entry r = ask_text(3, 6, 40, kAttrBox, buffer, "Command line");
        clear_status(app.view);
        if (r == Entry::kCancelled) return 0;
        if (r == Entry::kClicked) return kClick;
        line = buffer;
    }
    record_text(app, "run " + line);
    // Without a redirection the program's output would write over the graphics screen.
    if (line.find('>') == std::string::npos) line += " > nul";
    const int status = dos_system(line);
    // Nobody watches a batch run: a program that failed is an error there, with its status
    // (-1 when it could not be run or was killed). Interactively the user sees what it did.
    if (status != 0 && app.batch.on) report_error(app, ErrorCode::kCommandFailed, std::to_string(status));
    return 0;
}

int cmd_shell(App& app) {
    if (app.batch.on) refuse_in_batch(app, "shell");
    switch_to_text_screen();
    (void)dos_shell();
    restore_graphics_screen(app.view);
    return 0;
}

void quit(App& app) {
    bool unsaved = false;
    for (int i = 0; i < app.images.count(); ++i)
        if (is_unsaved(*app.images[i])) unsaved = true;
    if (unsaved && !app.asking_to_quit) {
        app.asking_to_quit = true;
        const bool yes = ask_yes_no(app, "unsaved image(s).  quit?");
        app.asking_to_quit = false;
        if (!yes) return;
    }
    throw ProgramExit{0};
}
