#include "app/file_save.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/errors.h"
#include "app/file_open.h"
#include "app/file_types.h"
#include "app/front_ends.h"
#include "app/image_lists.h"
#include "app/macros.h"
#include "app/data_files.h"
#include "base/memory.h"
#include "base/paths.h"
#include "formats/conversion.h"
#include "images/native.h"
#include "images/table.h"
#include "platform/dos/dos.h"
#include "processing/stacks.h"
#include "ui/dialogs.h"
#include "ui/image_window.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/status.h"

namespace {

// What save_image_as gives back besides 0 and the click code: a failure, already reported.
constexpr int kSaveFailed = -1;

// The native copy that a foreign format is written from: "_$$$save.i", or, when that name is
// taken (another qz in the same directory, or an image the user opened from it), "_$$$work.i",
// "_$$$sv02.i" ...
std::string save_work_name(int n) {
    if (n == 0) return "_$$$save.i";
    if (n == 1) return "_$$$work.i";
    char name[16];
    std::snprintf(name, sizeof name, "_$$$sv%02d.i", n % 100);
    return name;
}

// Why image r's path does not hold it any more (moved, replaced, or unreadable for the
// moment), naming the path; ok when the path opens and holds an image of its size.
Error path_holds_image(const App& app, const ImageRecord& r) {
    FileHandle f = open_data_file(app.options, r.path, "rb");
    if (!f) return {ErrorCode::kCantOpen, r.path};
    ImageHeader h;
    if (Error e = read_header(&h, f.get())) return {e.code, r.path};
    if (h.width != r.header.width || h.height != r.header.height) return {ErrorCode::kCantOpen, r.path};
    return ok();
}

bool can_save_in_place(const App& app, const ImageRecord& r) { return !path_holds_image(app, r); }

// The backing file of image r when a writer may read it as the image's native source: one
// frame (no frame headers) whose file holds exactly the header the image has, so that the copy
// of it a foreign save would make first is what the writer reads anyway. Empty otherwise.
std::string backing_as_source(const App& app, const ImageRecord& r) {
    if (!r.file || r.header.has_frame_headers) return {};
    const std::string path = r.file_path.empty() ? data_path(app.options, r.path) : r.file_path;
    FileHandle f = path.empty() ? FileHandle() : dos_open(path, "rb");
    ImageHeader h;
    if (!f || read_header(&h, f.get()) || !same_header(h, r.header)) return {};
    return path;
}

// Where a save of image r takes its pixels from: its backing file, every frame of it, or memory,
// the one frame held, for an image without a file or whose path holds it no more. A stack is
// never saved as its current frame: when its file cannot be read again the save fails. An
// image whose pixels were never read is its backing file as it stands (the handle keeps the
// file it was loaded from, whatever has taken its name since).
Error save_from_memory(const App& app, const ImageRecord& r, bool* from_memory) {
    *from_memory = true;
    if (!r.file) return ok();
    if (r.pixels_unread) {
        *from_memory = false;
        return ok();
    }
    const Error e = path_holds_image(app, r);
    const int frames = frame_count(r.header);
    if (e && frames > 1) return e;
    *from_memory = static_cast<bool>(e);
    return ok();
}

// The buffer a copy of the backing file moves its planes through.
constexpr std::size_t kCopyBufferBytes = 1 << 20;

// Writes image r as the native file `target` (resolved in the data directory), which is
// replaced whole or not at all: from memory (one frame, two planes for a Fourier image) or as
// a copy of the backing file with all its frames, whose stored pixels are moved as they stand
// through a buffer. The buffer is reserved before the file is created. Errors name the target,
// or the backing file for a failed read. `written`, when given, receives the header the file
// holds.
Error write_native_file(const App& app, const ImageRecord& r, bool from_memory, const std::string& target,
                        ImageHeader* written = nullptr) {
    const std::string path = data_path(app.options, target.c_str());
    if (path.empty()) return {ErrorCode::kCantOpen, target};
    MemBlock<std::uint8_t> buffer;
    if (!from_memory) {
        buffer = MemBlock<std::uint8_t>(std::min(kCopyBufferBytes, std::max<std::size_t>(1, plane_bytes(r.header))));
        if (!buffer) return ErrorCode::kOutOfMemory;
    }
    ReplaceFile out;
    if (!out.open(path, "wb")) return {ErrorCode::kCantOpen, target};

    Error failure;
    auto note = [&failure](Error e, ErrorCode as) {
        if (e && !failure) failure = e.is(ErrorCode::kOutOfMemory) ? Error(ErrorCode::kOutOfMemory) : Error(as);
    };
    ImageHeader h = r.header;
    if (from_memory) {
        h.has_frame_headers = 0;
        h.plane_count = static_cast<std::uint16_t>(planes_per_frame(h));
        note(write_header(&h, out.get()), ErrorCode::kErrorWriting);
        if (!failure) note(write_plane(h, &r.pixels, 0, out.get()), ErrorCode::kErrorWriting);
        if (!failure && h.is_fourier) note(write_plane(h, &r.pixels_imag, 1, out.get()), ErrorCode::kErrorWriting);
    } else {
        note(write_header(&h, out.get()), ErrorCode::kErrorWriting);
        for (int p = 0; p < h.plane_count && !failure; ++p) {
            if (h.has_frame_headers) {
                FrameHeader fh;
                note(read_frame_header(h, &fh, p, r.file), ErrorCode::kErrorReading);
                if (!failure) note(write_frame_header(h, &fh, p, out.get()), ErrorCode::kErrorWriting);
            }
            if (!failure) {
                const Error e = copy_plane_bytes(h, p, r.file, out.get(), buffer.get(), buffer.size());
                note(e, e.is(ErrorCode::kErrorReading) ? ErrorCode::kErrorReading : ErrorCode::kErrorWriting);
            }
        }
    }
    if (!failure && !out.commit()) failure = ErrorCode::kErrorWriting;
    if (!failure) {
        if (written) *written = h;
        return ok();
    }
    if (failure.is(ErrorCode::kErrorReading)) return {ErrorCode::kErrorReading, r.path};
    if (failure.is(ErrorCode::kErrorWriting)) return {ErrorCode::kErrorWriting, target};
    return failure;
}

// Writes the frame image r holds in memory as the foreign file `target` of the given type
// straight from its planes, as the format's writer would write it from the native copy that
// write_native_file makes. *done is false (nothing written) where the planes cannot stand for
// that copy.
Error write_foreign_from_memory(const App& app, const ImageRecord& r, int type, const std::string& target, bool* done) {
    ImageHeader h = r.header;
    h.has_frame_headers = 0;
    h.plane_count = static_cast<std::uint16_t>(planes_per_frame(h));
    HeldImage image;
    *done = image.borrow(h, &r.pixels, h.is_fourier ? &r.pixels_imag : nullptr);
    if (!*done) return ok();
    return write_foreign_image(app, type, image, target);
}

bool reload_and_show(App& app, const std::string& target) {
    if (!load_image(app, target)) return false;
    show_image(app.view, app.images.count() - 1);
    return true;
}

// Image `index`, just written whole from memory as the native file `target` with the header
// `written`, becomes the image that loading the file would give (named after it, backed by it,
// the newest entry) without reading back the values it already holds. False, with nothing
// changed, where the table cannot take it over so (see ImageTable::adopt_written): the file is
// loaded then.
bool show_as_written(App& app, int index, const std::string& target, const ImageHeader& written) {
    // The file as load_image would resolve the name.
    const SplitPath s = split_path(target);
    const std::string file = s.drive.empty() && s.dir.empty() ? data_path(app.options, target) : target;
    if (file.empty() || app.images.adopt_written(index, file, target.c_str(), written)) return false;
    close_image(app.view, index);
    report_left_working_files(app);
    // Where a load would have said "loading ..." and cleared it again.
    clear_status(app.view);
    show_image(app.view, app.images.count() - 1);
    return true;
}

// What a save front end hands back: only the click that left the name box. A failure has been
// reported where it happened, and its code must not reach the main loop, which would take it
// for a key (error 12 is Ctrl-L).
int save_result(int r) { return r == kClick ? kClick : 0; }

bool goes_in_place(const App& app, int i) { return can_save_in_place(app, *app.images[i]) && !app.images[i]->temporary; }

int save_default_way(App& app, int i) {
    return save_result(goes_in_place(app, i) ? save_in_place(app, i) : save_image_as(app, i, nullptr, true));
}

// Saves one image the default way, recording the line that repeats it.
int save_one(App& app, int i) {
    record_line(app, goes_in_place(app, i) ? "save %s" : "save as %s", app.images.name(i));
    return save_default_way(app, i);
}

std::vector<int> all_images(const App& app) {
    std::vector<int> all;
    for (int i = 0; i < app.images.count(); ++i) all.push_back(i);
    return all;
}

// Saving the image backed by a temporary file (an opened foreign file, a stack result): that
// file itself becomes the saved one, and the image is loaded from it under its new name. A new
// target takes the file by a rename; an existing target is replaced by a copy, which keeps its
// permission bits and refuses a file the user may not write, and so is a target the rename
// cannot reach (another file system). Until the target is complete the image stays as it was.
int save_by_moving_backing_file(App& app, int index, const std::string& target) {
    ImageRecord* r = app.images[index];
    const std::string backing = r->file_path.empty() ? data_path(app.options, r->path) : r->file_path;
    const std::string to = data_path(app.options, target.c_str());
    if (backing.empty() || to.empty()) {
        report_error(app, ErrorCode::kCantOpen, target);
        return kSaveFailed;
    }
    const bool in_place = same_file(backing, to);
    if (in_place && dos_keep_working(backing) != 0) {
        report_error(app, ErrorCode::kErrorWriting, target);
        return kSaveFailed;
    }
    if (in_place || (dos_file_size(to) < 0 && dos_replace(backing, to) == 0)) {
        // The file itself is the saved one now: closing the image must not delete it.
        r->temporary = 0;
    } else if (Error e = write_native_file(app, *r, false, target)) {
        report_error(app, e);
        return kSaveFailed;
    }
    // After a copy the image is still temporary: closing it deletes the file it came from.
    close_image(app.view, index);
    report_left_working_files(app);
    return reload_and_show(app, target) ? 0 : kSaveFailed;
}

}  // namespace

int cmd_save(App& app, int index) {
    if (index >= 0) {
        if (index >= app.images.count()) return 0;
        record_line(app, can_save_in_place(app, *app.images[index]) ? "save %s" : "save as %s", app.images.name(index));
        return save_default_way(app, index);
    }
    int result = 0;
    const ImageList list{all_images(app), 2, "Select an image to save", false};
    auto one = [&](int i, bool by_click) {
        // One image of a list chosen by name is saved as cmd_save(i) would; a clicked one or the
        // only one records its default way first.
        result = by_click || list.candidates.size() == 1 ? save_one(app, i) : cmd_save(app, i);
    };
    auto all = [&app] {
        record_line(app, "save all");
        for_each_image_by_id(app, [&app](int i) { (void)save_default_way(app, i); });
    };
    int r = choose_images(app, list, one, all);
    return r ? r : result;
}

int save_in_place(App& app, int index) {
    if (index < 0 || index >= app.images.count()) return 0;
    const std::string path = app.images[index]->path;
    return save_image_as(app, index, path.c_str(), true);
}

int cmd_save_as(App& app, int index, const char* file) {
    auto save_one_as = [&app, file](int i) {
        if (file)
            record_line(app, "save as %s %s", app.images.name(i), file);
        else
            record_line(app, "save as %s", app.images.name(i));
        return save_result(save_image_as(app, i, file, true));
    };
    if (index >= 0) return index < app.images.count() ? save_one_as(index) : 0;
    int result = 0;
    const ImageList list{all_images(app), 2, "Select an image to save as", false};
    auto all = [&app] {
        record_line(app, "save as all");
        for_each_image_by_id(app, [&app](int i) { (void)save_image_as(app, i, nullptr, true); });
    };
    int r = choose_images(app, list, [&](int i, bool) { result = save_one_as(i); }, all);
    return r ? r : result;
}

int save_image_as(App& app, int index, const char* target_in, bool reload) {
    if (index < 0 || index >= app.images.count()) return 0;
    std::string target;
    if (target_in) {
        target = target_in;
    } else {
        char title[kMaxImageName + 24];
        std::snprintf(title, sizeof title, "%s - Save As (*.i)", app.images.name(index));
        char buffer[41] = "";
        const Entry r = ask_text(3, 4, 40, kAttrBox, buffer, title);
        if (r == Entry::kCancelled) return 0;
        if (r == Entry::kClicked) return kClick;
        target = buffer;
        if (target.empty()) return 0;
    }

    ImageRecord* r = app.images[index];
    const int type = file_type_of(target);
    if (type < 0 && split_path(target).ext.size() > 1) {
        // An extension that names no format QZ writes: a native file under another name would
        // not be the file the user asked for.
        report_error(app, ErrorCode::kUnknownFileTypeName, target);
        return kSaveFailed;
    }
    if (type > kTypeNative) {
        // A foreign format: the format's writer straight from the planes of an image held in
        // memory; else a native copy first, made beside the target (where the run must be able
        // to write anyway), then the writer from it. The working file goes before the error is
        // shown, since a fatal error does not come back here.
        bool from_memory = true;
        if (Error e = save_from_memory(app, *r, &from_memory)) {
            report_error(app, e);
            return kSaveFailed;
        }
        if (from_memory) {
            bool done = false;
            if (Error e = write_foreign_from_memory(app, *r, type, target, &done); done) {
                if (e) report_error(app, e);
                return e ? kSaveFailed : 0;
            }
        }
        // An image its file holds as it is (opened and unchanged) is written from that file.
        if (const std::string backing = from_memory ? std::string() : backing_as_source(app, *r); !backing.empty()) {
            const Error e = write_foreign(app, type, backing, target);
            if (e) report_error(app, e);
            return e ? kSaveFailed : 0;
        }
        const SplitPath t = split_path(target);
        const std::string beside = t.drive + t.dir;
        const auto work_name = [&beside](int n) { return beside + save_work_name(n); };
        const int number = claim_working_file(app.options, work_name, 0);
        const std::string work = work_name(number < 0 ? 0 : number);
        Error e = number < 0 ? Error(ErrorCode::kCantOpen, work) : write_native_file(app, *r, from_memory, work);
        if (!e) e = write_foreign(app, type, work, target);
        e = as_error_of_target(e, work, target);
        const Error left = number >= 0 ? delete_working_file(app, work) : ok();
        if (e) report_error(app, e);
        if (left) report_error(app, left);
        return e || left ? kSaveFailed : 0;
    }

    target = with_extension(target, ".i");
    if (data_file_exists(app.options, target.c_str()) && !ask_overwrite(app, target.c_str())) return 0;

    bool from_memory = true;
    if (Error e = save_from_memory(app, *r, &from_memory)) {
        report_error(app, e);
        return kSaveFailed;
    }
    if (!from_memory && r->temporary && reload) return save_by_moving_backing_file(app, index, target);
    ImageHeader written;
    if (Error e = write_native_file(app, *r, from_memory, target, &written)) {
        report_error(app, e);
        return kSaveFailed;
    }
    if (!reload) return 0;
    // Written from memory, the file holds what the image holds; a copy of the backing file
    // holds the file's frames, which the image may not (a stack shows its current one).
    if (from_memory && show_as_written(app, index, target, written)) return 0;
    close_image(app.view, index);
    report_left_working_files(app);
    return reload_and_show(app, target) ? 0 : kSaveFailed;
}
