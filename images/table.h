// The image table: every open image as an ImageRecord, in order of opening (newest last), the
// one-level undo slot, and the operations that load, copy, close and swap images. Nothing here
// draws or reports: the layers above show what changed and turn an Error into a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/error.h"
#include "images/native.h"
#include "images/plane.h"

// The byte rows that hold an image's pixels mapped to screen palette indices, for an image
// whose values need mapping (a range wider than its palette, or one that reaches the interface
// colours); null when it needs none or the budget is short. One block, freed with
// free_display_rows.
std::uint8_t** alloc_display_rows(const ImageHeader& h);
void free_display_rows(std::uint8_t** rows);

constexpr int kMaxImages = 64;
constexpr int kMaxImagePath = 260;
constexpr int kMaxImageName = 63;

struct ImageRecord {
    char path[kMaxImagePath + 1] = {};  // backing native file as passed to load_image
    char name[kMaxImageName + 1] = {};  // shown in titles, menus and commands
    std::string file_path;              // the file opened for `file` (path resolved when loaded)
    int id = 0;
    std::FILE* file = nullptr;  // backing file opened for reading; null for an in-memory copy
    ImageHeader header;
    FrameHeader frame_header;
    PixelPlane pixels;
    PixelPlane pixels_imag;                 // second plane of a Fourier image
    std::uint8_t** display_rows = nullptr;  // the pixels as palette indices (when they need mapping)
    int display_max = 0;
    int display_min = 0;
    int temporary = 0;
    int needs_saving = 0;
    int current_plane = 0;
    int parent_id = -1;
    int shown = 0;
    // The plane is allocated (the budget holds it) but not read yet: a run that shows nothing
    // reads a single frame's pixels from the file only when something first needs them
    // (ImageTable::read_unread), and an operation that can run from file to file never does.
    int pixels_unread = 0;
    int own_palette = 0;
    char title_note[32] = {};  // shown after the name in the window's title (a histogram's bin width)
    int win_x0 = 0, win_y0 = 0, win_x1 = 0, win_y1 = 0;
    int scroll_x = 0, scroll_y = 0;
    // The values the display spreads over its colours (the pixels stay as they are): the
    // frame's own range from the header (kHeaderRange), range_low..range_high (kFixedRange), or
    // the current frame's smallest and largest pixel (kAutoRange); values beyond a chosen range
    // show as its first or last colour.
    enum DisplayRange { kHeaderRange, kFixedRange, kAutoRange };
    DisplayRange display_range = kHeaderRange;
    int range_low = 0, range_high = 0;
};

// The values that decide the display of the current frame: the frame header's when the file
// has frame headers, else the image header's.
int frame_min_value(const ImageRecord& r);
int frame_max_value(const ImageRecord& r);
int frame_palette_count(const ImageRecord& r);
const PaletteEntry* frame_palette(const ImageRecord& r);

// Work that only the user can keep: an image marked as needing saving that lives in memory or
// in a temporary file, both of which go when the image is closed.
inline bool is_unsaved(const ImageRecord& r) { return r.needs_saving && (r.temporary || !r.file); }

// What the layers above hear when an image leaves the table (closed, or taken into the undo
// slot): the entries after `index` have just moved down one place.
class TableListener {
public:
    virtual ~TableListener() = default;
    virtual void image_removed(int index) = 0;
};

class ImageTable {
public:
    ImageTable() = default;
    // Closes every image and the one in the undo slot (temporary files are deleted).
    ~ImageTable();
    ImageTable(const ImageTable&) = delete;
    ImageTable& operator=(const ImageTable&) = delete;

    int count() const { return count_; }
    // The record at index, or null outside the table.
    ImageRecord* operator[](int index) const { return valid(index) ? records_[index] : nullptr; }
    bool valid(int index) const { return index >= 0 && index < count_; }
    ImageRecord* newest() const { return count_ ? records_[count_ - 1] : nullptr; }
    const ImageRecord* undo_record() const { return undo_; }
    int undo_result_id() const { return undo_result_id_; }
    void set_listener(TableListener* listener) { listener_ = listener; }

    // Loads the native file `file` (already resolved) into a new record appended to the table.
    // `path` is what the record keeps as its path, and its name part the image's name.
    // With defer_read, an image of one plane (not a Fourier image) gets its plane from the
    // budget as always but reads no pixels yet (pixels_unread); a file too short to hold them is
    // refused as the read would refuse it.
    Error load(const std::string& file, const char* path, bool defer_read = false);
    // Reads the pixels of image `index` when they are unread; kErrorReading naming its path when
    // the file no longer gives them whole.
    [[nodiscard]] Error read_unread(int index);
    // Appends an in-memory copy of the current frame of image `index`, named by the copy
    // rule; with count_undo_slot the image in the undo slot takes part in the naming. The copy
    // exists nowhere else, so it needs saving whatever its source.
    // A copy that an operation makes its result in gets neither its first `planes_written`
    // planes (0: none, 1: the first, 2: both planes of a Fourier image), which the operation
    // writes whole, nor display rows: reshape makes them, of the result's size, so the source's
    // pixels are not copied only to be overwritten and the budget never holds a plane of the
    // source's size that the result does not need. Unread pixels of the source are read first.
    Error copy(int index, bool count_undo_slot, int planes_written = 0);
    // An operation's result made from the copy at `index`, in two steps. reshape gives it the
    // result's header h (one plane): its display rows go, its frame header takes h's size, and
    // when the size changes its planes (both of a Fourier image) are made anew, of h's size, as
    // are the planes the copy was made without; a header without a palette leaves it no palette
    // of its own. The first plane it makes is narrow (one byte a pixel) when `narrow` is asked
    // and the image is not a Fourier image, else wide. kOutOfMemory when the planes cannot be
    // had (the copy is then to be closed).
    [[nodiscard]] Error reshape(int index, const ImageHeader& h, bool narrow = false);
    // Once its planes hold the result: the frame header takes the header's range when the
    // operation measured it, and the display rows are made again.
    void finish_result(int index, bool range_measured);
    // The name a copy of image `index` would get.
    std::string next_copy_name(int index, bool count_undo_slot) const;
    // Releases image `index`: its file closed (deleted when temporary), its memory freed.
    void close(int index);
    // Releases the image held in the undo slot, as close does.
    void drop_undo();
    // The files of temporary images that could not be deleted when their images were released
    // (closed, or pushed out of the undo slot), oldest first; taking them empties the list.
    std::vector<std::string> take_undeleted();
    // Reads frame `frame` of a stack into the record. Nothing changes for an in-memory copy or
    // a frame outside the stack. A frame that cannot be read whole is kErrorReading naming the
    // image's path, and the record keeps the frame it held.
    [[nodiscard]] Error select_frame(int index, int frame);
    // Takes image `old_index` into the undo slot (closing the image held there before) and
    // remembers `new_index` as the image that replaced it. Without keep_pixels (nothing can
    // ever undo: a batch run) the held image gives its planes and display rows back at once;
    // it keeps its name, which later copies are numbered after, and its file.
    void set_undo(int old_index, int new_index, bool keep_pixels = true);
    // Brings the held image back as the newest entry and holds the one that replaced it in
    // its place (the caller hides that one first). kNothingToUndo when nothing is held (or
    // the held image gave its pixels back), kTooManyImages when the table has no room for the
    // held image.
    Error undo();
    // Image `index` has just been written whole from memory into the native file `file`
    // (resolved), whose header is h: the file holds its values exactly (one-byte storage keeps
    // each pixel's low byte, and so does the image then). Appends the record that loading the
    // file as `path` would append, its planes taken over from image `index` instead of read
    // back; image `index` keeps no planes and is to be closed next. kCantOpen when the file
    // cannot be opened or `path` is too long, kNotValidImage for a header no load would take,
    // kUnknownError when the file holds more than one frame or frame headers or the image's
    // planes are not the header's size, kTooManyImages or
    // kOutOfMemory when there is no room for the record: nothing changes then, and the caller
    // loads the file instead.
    [[nodiscard]] Error adopt_written(int index, const std::string& file, const char* path, const ImageHeader& h);

    int find_by_id(int id) const;
    int find_by_name(const char* name) const;
    const char* name(int index) const { return valid(index) ? records_[index]->name : ""; }

private:
    ImageRecord* new_record();
    void remove(int index);
    void append(ImageRecord* r) { records_[count_++] = r; }

    ImageRecord* records_[kMaxImages] = {};
    int count_ = 0;
    ImageRecord* undo_ = nullptr;
    int undo_result_id_ = -1;
    int next_id_ = 0;
    TableListener* listener_ = nullptr;
    std::vector<std::string> undeleted_;
};
