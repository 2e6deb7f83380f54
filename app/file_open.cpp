#include "app/file_open.h"

#include <cstdio>

#include "app/app.h"
#include "app/errors.h"
#include "app/display_range.h"
#include "app/file_types.h"
#include "app/front_ends.h"
#include "app/macros.h"
#include "app/data_files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "formats/kernel_files.h"
#include "formats/palette_file.h"
#include "platform/dos/dos.h"
#include "ui/dialogs.h"
#include "ui/image_window.h"
#include "ui/palette.h"
#include "ui/status.h"

namespace {

// The file-type menu lists the types in another order than their numbers.
const char* const kFileTypeItems[] = {"QZ image",   "BMP image",   "GIF image", "PCX image", "TIFF image",
                                      "JPEG image", "Ascii image", "PNG image", nullptr};
const int kFileTypeOfItem[] = {kTypeNative, kTypeBmp, kTypeGif, kTypePcx, kTypeTiff, kTypeJpeg, kTypeAscii, kTypePng};

// Puts what a palette file held into the image range (as far as the file could be read).
// kInvalidData when the file had no usable count or ended before its last colour; a short
// colour line ends the colours quietly.
Error apply_palette_file(View& v, const PaletteFile& file) {
    erase_palette_bar(v);
    if (file.ending == PaletteFile::kNoCount) return ErrorCode::kInvalidData;
    if (file.ending == PaletteFile::kBadCount) {
        // Without a usable count nothing is changed.
        draw_palette_bar(v);
        return ErrorCode::kInvalidData;
    }
    ScreenPalette& p = v.palette;
    const int n = file.count;
    if (n < 251) {
        p.display_first = 5;
        p.display_last = n + 4;
        set_ui_colours(v);
    } else {
        p.display_first = 0;
        p.display_last = n - 1;
    }
    for (int c = 0; c < file.read; ++c)
        set_palette_entry(v, p.display_first + c, file.rgb[c][0], file.rgb[c][1], file.rgb[c][2]);
    if (file.ending == PaletteFile::kMissingLine) return ErrorCode::kInvalidData;
    if (file.ending == PaletteFile::kShortLine) return ok();
    p.owner = -2;
    draw_palette_bar(v);
    return ok();
}

void open_palette_file(App& app, const std::string& file) {
    const std::string path = data_path(app.options, file);
    PaletteFile palette;
    // A file that cannot be opened changes no colour.
    if (!path.empty() && !read_palette_file(path, &palette)) {
        if (Error e = apply_palette_file(app.view, palette)) report_error(app, e.code, file);
    }
    // The index range may have moved: every image is mapped again, and the shown ones that use
    // the shared palette are drawn in the new colours.
    for (int i = 0; i < app.images.count(); ++i) map_to_display(app.view, i);
    for (int i = 0; i < app.images.count(); ++i)
        if (app.images[i]->shown && !app.images[i]->own_palette) show_image(app.view, i);
}

// The held kernel is dropped first; a file that is missing or malformed leaves none, and only
// bad dimensions and a lack of memory are reported.
void open_kernel_file(App& app, const std::string& file) {
    app.kernel.reset();
    KernelTable read;
    switch (read_kernel_file(data_path(app.options, file), &read)) {
        case KernelFile::kRead: {
            MemBlock<KernelTable> kernel(1);
            if (!kernel) {
                report_error(app, ErrorCode::kOutOfMemory);
                return;
            }
            *kernel.get() = read;
            app.kernel = std::move(kernel);
            break;
        }
        case KernelFile::kBadDimensions: report_error(app, ErrorCode::kInvalidKernelDimensions); break;
        default: break;
    }
}

// A file that cannot be opened leaves the held filter; one without a function line drops it.
void open_filter_file(App& app, const std::string& file) {
    std::string function;
    Error e = read_filter_file(data_path(app.options, file), &function);
    if (e.is(ErrorCode::kCantOpen)) {
        report_error(app, ErrorCode::kCantOpen, file);
        return;
    }
    app.transfer_function.clear();
    if (e) {
        report_error(app, e.code, file);
        return;
    }
    app.transfer_function = function;
}

// A foreign image: decoded into the next working native file of its type, which becomes a
// temporary image named after the foreign file. The working file is claimed first (a name a file
// already has is passed over), so that neither the decoding nor closing the image can take a
// file of the user's or of another qz in the same directory; a reader that fails has written
// nothing, and the claim is given back.
void open_foreign(App& app, int type, const std::string& file) {
    const std::string prefix = type_temp_prefix(type);
    const auto name_of = [&prefix](int n) { return prefix + std::to_string(n) + ".i"; };
    const int number = claim_working_file(app.options, name_of, app.temp_counter[type] + 1);
    if (number < 0) {
        report_error(app, Error(ErrorCode::kCantOpen, name_of(app.temp_counter[type] + 1)));
        return;
    }
    app.temp_counter[type] = number;
    const std::string temp = name_of(number);
    show_status(app.view, ("decoding " + base_name(file) + "...").c_str());
    Error e = read_foreign(app, type, file, temp.c_str());
    if (e) {
        release_data_file(app.options, temp);
        report_error(app, e);
        clear_status(app.view);
        return;
    }
    clear_status(app.view);
    if (!load_working_image(app, temp.c_str(), file.c_str())) return;
    ImageRecord* r = app.images.newest();
    r->temporary = 1;
    r->needs_saving = 0;
    std::snprintf(r->name, sizeof r->name, "%s", split_path(file).name.c_str());
    if (type == kTypeTiff || type == kTypePng) range_narrow_image(app, app.images.count() - 1);
    show_image(app.view, app.images.count() - 1);
}

}  // namespace

Asked<int> ask_file_type(App& app, const char* prompt) {
    const MenuResult r = run_menu(app, kFileTypeItems, 11, 4, 4, kFileTypeCount, prompt, false);
    if (r.chosen() && r.item < kFileTypeCount) return kFileTypeOfItem[r.item];
    return Asked<int>::key(menu_exit(app, r));
}

bool select_file_of_type(App& app, int type, std::string* path) {
    std::string pattern = std::string("*") + type_extension(type);
    const std::string resolved = data_path(app.options, pattern);
    if (!resolved.empty()) pattern = resolved;
    FileDesc desc;
    desc.pattern = pattern.c_str();
    desc.prompt = "Filename";
    desc.x = 4;
    desc.y = 4;
    desc.rows = 10;
    show_status(app.view, "Select file");
    const FileChoice r = choose_file(desc, path, true);
    clear_status(app.view);
    if (r == FileChoice::kNoMemory) report_error(app, ErrorCode::kOutOfMemory);
    return r == FileChoice::kChosen;
}

int cmd_open(App& app, const char* name) {
    std::string chosen;
    if (!name) {
        const Asked<int> type = ask_file_type(app, "Select file type to load");
        if (!type.answered()) return type.next_key();
        if (!select_file_of_type(app, *type, &chosen)) return 0;
        name = chosen.c_str();
    }
    record_line(app, "open %s", name);
    const std::string file = find_data_file(app.options, name);
    const std::string ext = split_path(file).ext;
    const int type = file_type_of(file);

    if (type == kTypeNative) {
        if (load_image(app, file)) show_image(app.view, app.images.count() - 1);
    } else if (type > 0) {
        open_foreign(app, type, file);
    } else if (str_icmp(ext.c_str(), ".pal") == 0) {
        open_palette_file(app, file);
    } else if (str_icmp(ext.c_str(), ".krn") == 0) {
        open_kernel_file(app, file);
    } else if (str_icmp(ext.c_str(), ".flt") == 0) {
        open_filter_file(app, file);
    } else {
        report_error(app, ErrorCode::kUnknownFileType, file);
    }
    return 0;
}

void report_left_working_files(App& app) {
    for (const std::string& file : app.images.take_undeleted()) report_error(app, ErrorCode::kErrorWriting, file);
}
