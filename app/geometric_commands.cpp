/*
 * Runs the scale, rotate, mirror and zoom commands: settle the image, ask for missing values,
 * record a macro line, then apply the operation. Scale, rotate and mirror let choose_target settle
 * the index and go through apply_to_targets, so they can run without naming one image. Zoom works
 * on a single image and gets it together with its corners. Recording comes after the questions, so
 * the line holds the values actually used.
 */
#include "app/geometric_commands.h"

#include "app/app.h"
#include "app/errors.h"
#include "app/front_ends.h"
#include "app/macros.h"
#include "app/operation.h"
#include "base/tokenize.h"
#include "ui/dialogs.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/status.h"

namespace {

constexpr int kScaleTextWidth = 30;

// The four factors from the entry box. No answer when the box was left with Esc or the factors
// are unusable (reported); the click code when it was left with a click.
Asked<ScaleFactor> ask_scale_factor(App& app) {
    char text[kScaleTextWidth + 1] = "";
    show_status(app.view, "Enter multiplier and divisor for X and Y dimensions");
    const Entry r = ask_text(22, 4, kScaleTextWidth, kAttrBox, text, "Xnum Xdenom Ynum Ydenom");
    clear_status(app.view);
    if (r == Entry::kCancelled) return Asked<ScaleFactor>::cancelled();
    if (r == Entry::kClicked) return Asked<ScaleFactor>::key(kClick);
    char* words[5];
    // Spaces, commas, semicolons and colons all separate, so "1:2, 1:2" gives the four words 1, 2,
    // 1 and 2. Fewer than four words are refused.
    if (tokenize(text, words, 4, " ,;:\n", "", "", false) < 4) {
        report_error(app, ErrorCode::kBadScaleFactor);
        return Asked<ScaleFactor>::cancelled();
    }
    // A word that is no number becomes 0 here; judging the values is left to valid_scale_factor in
    // cmd_scale.
    return ScaleFactor{decimal(words[0]), decimal(words[1]), decimal(words[2]), decimal(words[3])};
}

// "90  Degrees", "180 Degrees", "270 Degrees"; without a choice, what the menu hands back.
Asked<int> ask_degrees(App& app) {
    static const char* const items[] = {"90  Degrees", "180 Degrees", "270 Degrees", nullptr};
    const MenuResult r = run_menu(app, items, 11, 22, 4, 3, "Rotate by how many degrees?", false);
    if (!r.chosen()) return Asked<int>::key(menu_exit(app, r));
    // Items count from 0, so the second one gives 90 * (1 + 1) = 180.
    return 90 * (r.item + 1);
}

bool quarter_turns(int degrees) { return degrees == 90 || degrees == 180 || degrees == 270; }

}  // namespace

int cmd_scale(App& app, int xnum, int xdenom, int ynum, int ydenom, int index) {
    if (!choose_target(app, &index)) return 0;
    ScaleFactor f{xnum, xdenom, ynum, ydenom};
    // A single -1 is enough to ask for all four factors, and the answer replaces those that were
    // given.
    if (xnum == -1 || xdenom == -1 || ynum == -1 || ydenom == -1) {
        const Asked<ScaleFactor> asked = ask_scale_factor(app);
        if (!asked.answered()) return asked.next_key();
        f = *asked;
    }
    // Tests factors from the caller and from the box alike, and before recording, so that a
    // refused factor never reaches the macro.
    if (!valid_scale_factor(f)) {
        report_error(app, ErrorCode::kBadScaleFactor);
        return 0;
    }
    // A negative index has no image name to look up, so the line is then recorded without one.
    if (index >= 0)
        record_line(app, "scale %d %d %d %d %s", f.xnum, f.xdenom, f.ynum, f.ydenom, app.images.name(index));
    else
        record_line(app, "scale %d %d %d %d", f.xnum, f.xdenom, f.ynum, f.ydenom);
    OperationArgs a;
    a.factor = f;
    apply_to_targets(app, kScaleOperation, index, a);
    return 0;
}

int cmd_rotate(App& app, int degrees, int index) {
    if (!choose_target(app, &index)) return 0;
    // Any angle other than 90, 180 or 270 opens the menu, so 0, 45 and 360 all lead to the
    // question instead of an error.
    if (!quarter_turns(degrees)) {
        const Asked<int> asked = ask_degrees(app);
        if (!asked.answered()) return asked.next_key();
        degrees = *asked;
    }
    if (index >= 0)
        record_line(app, "rotate %d %s", degrees, app.images.name(index));
    else
        record_line(app, "rotate %d", degrees);
    OperationArgs a;
    a.degrees = degrees;
    apply_to_targets(app, kRotateOperation, index, a);
    return 0;
}

int cmd_mirror(App& app, int index) {
    if (!choose_target(app, &index)) return 0;
    if (index >= 0)
        record_line(app, "mirror %s", app.images.name(index));
    else
        record_line(app, "mirror");
    // Mirroring has no settings, so the default arguments are passed.
    apply_to_targets(app, kMirrorOperation, index, OperationArgs{});
    return 0;
}

int cmd_zoom(App& app, int index, int x1, int y1, int x2, int y2) {
    OperationArgs a;
    a.rect = {x1, y1, x2, y2};
    // One missing coordinate asks for both corners. ask_corners can also set the index, which is
    // why the index is tested only afterwards.
    if (x1 == -1 || y1 == -1 || x2 == -1 || y2 == -1) {
        if (!ask_corners(app, "First corner", "Second corner", &index, &a.rect)) return 0;
    }
    // Must precede the recording, which looks up the image's name by this index. A negative index
    // ends here too, as zoom has no form without an image.
    if (!app.images.valid(index)) return 0;
    record_line(app, "zoom %s %d %d %d %d", app.images.name(index), a.rect.x1, a.rect.y1, a.rect.x2, a.rect.y2);
    (void)apply_operation(app, kZoomOperation, index, a);
    return 0;
}
