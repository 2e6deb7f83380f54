#include "app/analysis_commands.h"

#include "app/app.h"
#include "app/errors.h"
#include "app/front_ends.h"
#include "app/macros.h"
#include "app/operation.h"
#include "processing/projection.h"
#include "ui/image_chooser.h"
#include "ui/status.h"

namespace {

// The menu of the kinds, in the order of ProjectionKind.
constexpr const char* kKindItems[] = {"maXimum", "mInimum", "Mean", "Sum", "standard Deviation", nullptr};

}  // namespace

int cmd_project(App& app, int index, int kind) {
    if (index < 0) index = choose_image(app.view, "Image stack to project");
    if (!app.images.valid(index)) return 0;
    if (kind < 0) {
        const MenuResult r = run_menu(app, kKindItems, 20, 40, 8, 5, "Projection of the frames", false);
        if (!r.chosen()) return menu_exit(app, r);
        kind = r.item;
    }
    if (kind > static_cast<int>(ProjectionKind::kSd)) return 0;
    const ImageRecord& s = *app.images[index];
    if (!s.file) {
        report_error(app, ErrorCode::kNotAStack, s.name);
        return 0;
    }
    if (s.header.is_fourier) {
        report_error(app, ErrorCode::kIsAnFt, s.name);
        return 0;
    }
    OperationArgs a;
    a.projection = static_cast<ProjectionKind>(kind);
    bool saturated = false;
    a.saturated = &saturated;
    record_line(app, "project %s %s", s.name, projection_word(a.projection));
    if (apply_operation(app, kProjectOperation, index, a) && saturated)
        show_status(app.view, "sum saturated at 65535");
    return 0;
}
