#include "app/region_commands.h"

#include "app/app.h"
#include "app/errors.h"
#include "app/front_ends.h"
#include "app/image_lists.h"
#include "app/macros.h"
#include "app/operation.h"
#include "ui/image_chooser.h"
#include "ui/image_window.h"
#include "ui/pointer.h"
#include "ui/status.h"

namespace {

// The click that places the pasted image: it must fall on the background, which is put on the
// screen first. False when the user gave up or clicked elsewhere (reported).
bool ask_paste_position(App& app, int background, int* x, int* y) {
    if (!app.images[background]->shown) show_image(app.view, background);
    show_status(app.view, "Paste where in image? (click on upper left hand corner)");
    const int k = wait_click();
    clear_status(app.view);
    if (k != kClick) return false;
    if (image_at_click(app.view, x, y) != background) {
        report_error(app, ErrorCode::kTwoDifferentImages);
        return false;
    }
    return true;
}

// The paste mode's letter; without a choice, what the menu hands back.
Asked<int> ask_paste_mode(App& app) {
    static const char* const items[] = {"COPY", "OR", "AND", "XOR", "Background", nullptr};
    static const char letters[] = {kPasteCopy, kPasteOr, kPasteAnd, kPasteXor, kPasteBackground};
    const MenuResult r = run_menu(app, items, 10, 31, 4, 5, "How should it be combined with the background image?",
                                  false);
    if (!r.chosen()) return Asked<int>::key(menu_exit(app, r));
    return letters[r.item];
}

}  // namespace

int cmd_greyscale(App& app, int index) {
    if (!choose_target(app, &index)) return 0;
    if (index >= 0)
        record_line(app, "greyscale %s", app.images.name(index));
    else
        record_line(app, "greyscale");
    apply_to_targets(app, kGreyscaleOperation, index, OperationArgs{});
    return 0;
}

int cmd_cut(App& app, int index, int x1, int y1, int x2, int y2) {
    OperationArgs a;
    a.rect = {x1, y1, x2, y2};
    if (x1 == -1 || y1 == -1 || x2 == -1 || y2 == -1) {
        if (!any_image_shown(app)) return 0;
        if (!ask_corners(app, "First corner (click on one corner of the region to cut)",
                         "Second corner (click on the opposite corner of the region)", &index, &a.rect))
            return 0;
    }
    if (!app.images.valid(index)) return 0;
    record_line(app, "cut %s %d %d %d %d", app.images.name(index), a.rect.x1, a.rect.y1, a.rect.x2, a.rect.y2);
    (void)apply_operation(app, kCutOperation, index, a);
    return 0;
}

int cmd_paste(App& app, int background, int pasted, int x, int y, int mode) {
    if (pasted < 0 && (pasted = choose_image(app.view, "Paste what image?")) < 0) return 0;
    if (background < 0 && (background = choose_image(app.view, "Paste into what image?")) < 0) return 0;
    if (!app.images.valid(background) || !app.images.valid(pasted)) return 0;
    if ((x == -1 || y == -1) && !ask_paste_position(app, background, &x, &y)) return 0;
    if (mode == -1) {
        const Asked<int> asked = ask_paste_mode(app);
        if (!asked.answered()) return asked.next_key();
        mode = *asked;
    }
    const ImageRecord& bg = *app.images[background];
    const ImageRecord& fg = *app.images[pasted];
    if (bg.header.is_fourier && !fg.header.is_fourier) {
        report_error(app, ErrorCode::kIsAnFt, bg.name);
        return 0;
    }
    if (fg.header.is_fourier && !bg.header.is_fourier) {
        report_error(app, ErrorCode::kIsAnFt, fg.name);
        return 0;
    }
    record_line(app, "paste %s %s %d %d %c", fg.name, bg.name, x, y, static_cast<char>(mode));
    // A stack pass reads the pasted image from its file: an image that lives only in memory has
    // none (its path still names the file it was copied from).
    if (app.options.stack && bg.file && !fg.file) {
        report_error(app, ErrorCode::kNotAStack, fg.name);
        return 0;
    }
    OperationArgs a;
    a.other = &fg;
    a.x = x;
    a.y = y;
    a.mode = static_cast<char>(mode);
    (void)apply_operation(app, kPasteOperation, background, a);
    return 0;
}
