/*
 * Drives ImageTable through loading, copying, frame selection, undo, taking over a written file
 * and closing, on small native files that are written into a scratch directory per test. The
 * fixture sets a memory budget and notes the allocated bytes and blocks before it builds the
 * table, then compares them once the table is gone, so a block left behind fails the test. An
 * index is only a position: closing an image, or moving it to the undo slot, shifts the later ones
 * down, so the meaning of 0 or 1 depends on the calls made before. The table's operations return
 * an Error that tests true on failure, which is why success is written as ASSERT_FALSE.
 */
#include "images/table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/memory.h"
#include "images/native.h"
#include "platform/dos/dos.h"
#include "platform/dos/faults.h"
#include "native_file.h"

namespace fs = std::filesystem;

namespace {

// Writes a native file with the program's own writers: planes[p][y][x].
void write_image(const fs::path& path, const std::vector<std::vector<std::vector<int>>>& planes, int max_value,
                 bool frames = false, bool fourier = false, int palette_count = 0) {
    // Width and height come from the first plane and its first row, so planes needs at least one
    // plane with one row, and the other planes are expected to have the same shape.
    ImageHeader h;
    h.height = static_cast<std::uint16_t>(planes[0].size());
    h.width = static_cast<std::uint16_t>(planes[0][0].size());
    h.plane_count = static_cast<std::uint16_t>(planes.size());
    h.max_value = static_cast<std::uint16_t>(max_value);
    h.has_frame_headers = frames;
    h.is_fourier = fourier;
    h.palette_count = static_cast<std::uint16_t>(palette_count);
    // Each frame header has a range of its own: 10, 20, ...
    std::vector<FrameHeader> frame_headers;
    // Without frames the condition fails at once and the writer gets an empty list of frame
    // headers.
    for (std::size_t i = 0; frames && i < planes.size(); ++i) {
        frame_headers.push_back(frame_header_from(h));
        frame_headers.back().max_value = static_cast<std::uint16_t>(10 * (i + 1));
    }
    write_native_file(path.string(), h, pixels_of(planes), frame_headers);
}

// Reading the directory opens a descriptor that is listed too, so the number is one higher than
// what was open before the call. Only the difference between two calls means something.
int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

std::vector<std::vector<int>> filled(int w, int h, int v) {
    return std::vector<std::vector<int>>(static_cast<std::size_t>(h), std::vector<int>(static_cast<std::size_t>(w), v));
}

// The order in SetUp and TearDown carries the leak check: budget reset, baseline, table built;
// then table destroyed, baseline compared. A table built before the baseline would hide its own
// allocations from the check.
class TableTest : public ::testing::Test {
protected:
    fs::path dir;
    long long bytes_at_start = 0;
    int blocks_at_start = 0;
    std::unique_ptr<ImageTable> images;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("qz_table_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that ended before TearDown leaves its directory behind, and the name is the same
        // on the next run, so old files are cleared first.
        fs::remove_all(dir);
        fs::create_directories(dir);
        mem_reset_for_tests(64 << 20);
        bytes_at_start = bytes_allocated();
        blocks_at_start = block_count();
        images = std::make_unique<ImageTable>();
    }
    void TearDown() override {
        // The table gives back every image it holds, the one in the undo slot included.
        images.reset();
        EXPECT_EQ(bytes_allocated(), bytes_at_start) << "every block returned";
        EXPECT_EQ(block_count(), blocks_at_start);
        fs::remove_all(dir);
    }
    ImageTable& table() { return *images; }
    // Loads a native file the way the front end does once it has resolved the name.
    Error load(const std::string& path) { return table().load(path, path.c_str()); }
    // The default image is 4 wide and 3 high, so its last pixel is at(3, 2). The returned path is
    // what load() takes and what the table is expected to report.
    std::string make(const char* name, int w = 4, int h = 3, int value = 7) {
        fs::path p = dir / name;
        write_image(p, {filled(w, h, value)}, 200);
        return p.string();
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int i = 0; i < table().count(); ++i) out.push_back(table()[i]->name);
        return out;
    }
};

TEST_F(TableTest, load_image_appends_a_record_backed_by_its_file) {
    std::string path = dir / "Moon.i";
    // 300 does not fit in a byte (its low byte alone is 44), so reading it back proves that both
    // bytes of a pixel are stored. The literal is indexed [y][x] while at() takes x first: 300 is
    // at(2, 1).
    write_image(path, {{{1, 2, 3}, {4, 5, 300}}}, 300, false, false, 2);
    ASSERT_FALSE(load(path));
    ASSERT_EQ(table().count(), 1);
    const ImageRecord& r = *table()[0];
    EXPECT_EQ(table().newest(), &r);
    EXPECT_STREQ(r.name, "Moon");
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(r.file_path, path);
    EXPECT_EQ(r.parent_id, -1);
    EXPECT_NE(r.file, nullptr);
    EXPECT_EQ(r.header.width, 3);
    EXPECT_EQ(r.header.height, 2);
    EXPECT_EQ(r.pixels.at(2, 1), 300);
    EXPECT_EQ(r.pixels.at(0, 0), 1);
    EXPECT_EQ(r.needs_saving, 1);
    EXPECT_EQ(r.temporary, 0);
    EXPECT_EQ(r.own_palette, 1);
    EXPECT_EQ(table().find_by_name("Moon"), 0);
    EXPECT_EQ(table().find_by_name("moon"), -1) << "names are compared exactly";
    EXPECT_EQ(table().find_by_name(nullptr), -1);
    EXPECT_EQ(table().find_by_id(r.id), 0);
    EXPECT_STREQ(table().name(0), "Moon");
    EXPECT_STREQ(table().name(1), "");
    EXPECT_STREQ(table().name(-1), "");
    EXPECT_EQ(table()[1], nullptr);
    EXPECT_EQ(table()[-1], nullptr);

    // Every record gets an id of its own.
    ASSERT_FALSE(load(path));
    // r is still read after a second load, so a record has to stay at its address while others are
    // appended. The same file loaded twice gives two records, told apart by id and not by name.
    EXPECT_NE(table()[1]->id, r.id);
    EXPECT_EQ(table().find_by_id(table()[1]->id), 1);
    EXPECT_EQ(table().find_by_id(r.id), 0);
}

TEST_F(TableTest, copies_are_numbered_after_their_base) {
    std::string moon = make("moon.i");
    ASSERT_FALSE(load(moon));
    ASSERT_FALSE(table().copy(0, false));
    ASSERT_FALSE(table().copy(0, false));
    EXPECT_EQ(names(), (std::vector<std::string>{"moon", "moon.01", "moon.02"}));
    // A copy points back to its source by id, which survives the shifting of indexes. It keeps the
    // source's path but has no open file, as its pixels live in memory only.
    EXPECT_EQ(table()[1]->parent_id, table()[0]->id);
    EXPECT_EQ(table()[1]->file, nullptr);
    EXPECT_STREQ(table()[1]->path, moon.c_str());
    EXPECT_EQ(table()[2]->pixels.at(3, 2), 7);

    // The second close(0) hits moon.01, which moved down when moon was closed.
    table().close(0);
    table().close(0);
    ASSERT_EQ(names(), (std::vector<std::string>{"moon.02"}));
    ASSERT_FALSE(table().copy(0, false));
    EXPECT_STREQ(table().name(1), "moon.03") << "a copy of moon.02 alone is moon.03";

    std::strcpy(table()[0]->name, "moon.99");
    std::strcpy(table()[1]->name, "moon.01");
    // The highest number for the base is 99, and the one after it starts again at 01. The result
    // equals the name image 1 already has, so a copy name is not guaranteed to be unique.
    EXPECT_EQ(table().next_copy_name(1, false), "moon.01") << "after moon.99 the numbers wrap";
    EXPECT_EQ(table().count(), 2) << "next_copy_name copies nothing";

    const struct {
        const char* name;
        const char* copy;
    } cases[] = {{"a.b", "a.b.01"}, {"abc.de", "abc.01"}, {"MOON", "MOON.03"}, {"x.5z", "x.06"}};
    // Image 1 is moon.02 in each round. In "a.b" the dot is not third from the end, so the whole
    // name is the base; in "abc.de" it is, so ".de" is replaced, and having no number it counts as
    // 0. "MOON" gets 03 because bases match moon.02 without regard to case, unlike find_by_name.
    // In "x.5z" the digits stop at z, so 5 gives 06.
    for (const auto& c : cases) {
        std::strcpy(table()[0]->name, c.name);
        std::strcpy(table()[1]->name, "moon.02");
        EXPECT_EQ(table().next_copy_name(0, false), c.copy) << c.name;
    }
    EXPECT_EQ(table().next_copy_name(2, false), "") << "no image, no name";
}

TEST_F(TableTest, long_names_keep_room_for_the_copy_suffix) {
    std::string long_name(70, 'n');
    std::string path = make((long_name + ".i").c_str());
    ASSERT_FALSE(load(path));
    // The 70 letters are cut to kMaxImageName. A copy gives up three more for the suffix, and the
    // second copy reaches .02 only if the shortened base is recognised in the first copy's name.
    EXPECT_EQ(std::strlen(table().name(0)), static_cast<std::size_t>(kMaxImageName));
    ASSERT_FALSE(table().copy(0, false));
    ASSERT_FALSE(table().copy(0, false));
    EXPECT_EQ(table().name(1), std::string(kMaxImageName - 3, 'n') + ".01");
    EXPECT_EQ(table().name(2), std::string(kMaxImageName - 3, 'n') + ".02");
}

TEST_F(TableTest, sixty_fifth_image_is_refused) {
    std::string moon = make("moon.i");
    for (int i = 0; i < kMaxImages; ++i) ASSERT_FALSE(load(moon)) << i;
    // Taken once the table is full, so a record or plane that a refused load or copy left
    // allocated would show in the last comparison.
    long long bytes = bytes_allocated();
    EXPECT_EQ(load(moon).code, ErrorCode::kTooManyImages);
    EXPECT_EQ(table().copy(0, false).code, ErrorCode::kTooManyImages);
    EXPECT_EQ(table().count(), kMaxImages);
    EXPECT_EQ(bytes_allocated(), bytes);
}

TEST_F(TableTest, undo_twice_swaps_back_with_the_restored_image_last) {
    std::string path = make("moon.i");
    std::string other = make("sun.i");
    ASSERT_FALSE(load(other));
    ASSERT_FALSE(load(path));
    ASSERT_FALSE(table().copy(1, false));
    // Backups off: the held image counts in the naming.
    table().set_undo(1, 2);
    // set_undo(1, 2) took moon out of the list into the slot and remembered the id of image 2,
    // moon.01, as the result that replaced it. That image is now at index 1, which is why the
    // result is kept as an id.
    EXPECT_EQ(names(), (std::vector<std::string>{"sun", "moon.01"}));
    ASSERT_NE(table().undo_record(), nullptr);
    EXPECT_STREQ(table().undo_record()->name, "moon");
    EXPECT_EQ(table().undo_result_id(), table()[1]->id);
    EXPECT_EQ(table().next_copy_name(1, true), "moon.02") << "the held image counts while backups are off";

    // Undo exchanges the two: the held image is appended to the list and the result takes its
    // place in the slot. A second undo therefore works as a redo.
    ASSERT_FALSE(table().undo());
    EXPECT_EQ(names(), (std::vector<std::string>{"sun", "moon"}));
    EXPECT_STREQ(table().undo_record()->name, "moon.01");
    ASSERT_FALSE(table().undo());
    EXPECT_EQ(names(), (std::vector<std::string>{"sun", "moon.01"}));
    EXPECT_STREQ(table().undo_record()->name, "moon");

    // A new replacement closes the held image.
    ASSERT_FALSE(table().copy(1, true));
    table().set_undo(1, 2);
    // Before the call the list was sun, moon.01, moon.02 with moon held. moon.01 goes into the
    // slot, which has room for one image, so moon is released.
    EXPECT_EQ(names(), (std::vector<std::string>{"sun", "moon.02"}));
    EXPECT_STREQ(table().undo_record()->name, "moon.01");
}

TEST_F(TableTest, undo_without_a_held_image_does_nothing) {
    EXPECT_EQ(table().undo().code, ErrorCode::kNothingToUndo);
    EXPECT_EQ(table().count(), 0);
    EXPECT_EQ(table().undo_record(), nullptr);
}

TEST_F(TableTest, select_frame_reads_the_plane_and_its_frame_header) {
    fs::path stack = dir / "stack.i";
    write_image(stack, {filled(3, 2, 1), filled(3, 2, 2), filled(3, 2, 3)}, 200, true);
    ASSERT_FALSE(load(stack));
    ImageRecord& r = *table()[0];
    // Frame headers were written with maxima 10, 20 and 30, so the value tells which one is
    // loaded. The file header's own 200 must stay untouched by a frame change.
    EXPECT_EQ(frame_max_value(r), 10);
    EXPECT_FALSE(table().select_frame(0, 2));
    EXPECT_EQ(r.current_plane, 2);
    EXPECT_EQ(r.pixels.at(2, 1), 3);
    EXPECT_EQ(frame_max_value(r), 30);
    EXPECT_EQ(r.header.max_value, 200);

    // A frame number out of range is not an error: the call reports success and keeps the current
    // frame, so a caller has to look at current_plane to see whether anything moved.
    for (int beyond : {3, 99, -1}) {
        EXPECT_FALSE(table().select_frame(0, beyond)) << beyond;
        EXPECT_EQ(r.current_plane, 2) << beyond;
        EXPECT_EQ(r.pixels.at(0, 0), 3) << beyond;
    }
    ASSERT_FALSE(table().copy(0, false));
    ImageRecord& copy = *table()[1];
    // The copy takes the frame on show, plane 2 with its maximum of 30, and becomes a one-plane
    // image whose current plane is 0.
    EXPECT_EQ(copy.header.plane_count, 1);
    EXPECT_EQ(frame_max_value(copy), 30);
    EXPECT_FALSE(table().select_frame(1, 0)) << "an in-memory copy has no other frames";
    EXPECT_EQ(copy.pixels.at(0, 0), 3);
    EXPECT_EQ(copy.current_plane, 0);
}

TEST_F(TableTest, a_frame_the_file_does_not_hold_whole_is_an_error_and_the_image_keeps_its_frame) {
    fs::path stack = dir / "short.i";
    write_image(stack, {filled(3, 2, 1), filled(3, 2, 2), filled(3, 2, 3)}, 200, true);
    fs::resize_file(stack, fs::file_size(stack) - 2);  // the last frame is cut short
    // The load succeeds although the file is short, since the missing bytes belong to the last
    // frame. The damage shows only when that frame is selected.
    ASSERT_FALSE(load(stack));
    ImageRecord& r = *table()[0];
    ASSERT_FALSE(table().select_frame(0, 1));
    const Error e = table().select_frame(0, 2);
    EXPECT_EQ(e.code, ErrorCode::kErrorReading);
    EXPECT_EQ(e.text, stack.string());
    // Plane number, pixels and frame header have to go back together: a maximum of 30 beside the
    // pixels of frame 1 would mean a half-finished change.
    EXPECT_EQ(r.current_plane, 1);
    EXPECT_EQ(r.pixels.at(2, 1), 2) << "the frame held before is held again";
    EXPECT_EQ(frame_max_value(r), 20);
}

TEST_F(TableTest, a_copy_needs_saving_whatever_its_source) {
    ASSERT_FALSE(load(make("photo.i")));
    table()[0]->temporary = 1;
    table()[0]->needs_saving = 0;  // as a decoded foreign file is opened
    EXPECT_FALSE(is_unsaved(*table()[0]));
    ASSERT_FALSE(table().copy(0, false));
    EXPECT_EQ(table()[1]->needs_saving, 1);
    EXPECT_TRUE(is_unsaved(*table()[1]));
}

TEST_F(TableTest, fourier_image_holds_two_planes_per_frame) {
    fs::path ft = dir / "ft.i";
    write_image(ft, {filled(2, 2, 1), filled(2, 2, 2), filled(2, 2, 3), filled(2, 2, 4)}, 200, false, true);
    ASSERT_FALSE(load(ft));
    ImageRecord& r = *table()[0];
    ASSERT_TRUE(r.pixels_imag);
    EXPECT_EQ(r.pixels_imag.at(0, 0), 2);
    EXPECT_FALSE(table().select_frame(0, 1));
    // select_frame counts frames while current_plane counts planes: frame 1 starts at plane 1 * 2
    // = 2, with its real part there and its imaginary part in plane 3. Frame 2 would start at
    // plane 4 of a file that has planes 0 to 3, so it changes nothing.
    EXPECT_EQ(r.current_plane, 2);
    EXPECT_EQ(r.pixels.at(1, 1), 3);
    EXPECT_EQ(r.pixels_imag.at(1, 1), 4);
    EXPECT_FALSE(table().select_frame(0, 2));
    EXPECT_EQ(r.current_plane, 2);
    ASSERT_FALSE(table().copy(0, false));
    EXPECT_EQ(table()[1]->pixels_imag.at(1, 0), 4);
}

// Writes image `index` whole from memory, as save as does: one frame, no frame headers.
ImageHeader write_from_memory(const ImageRecord& r, const std::string& path) {
    // Works on a copy of the header, so the record keeps its own. The header goes to write_header
    // by pointer and is returned afterwards, so a field changed there reaches adopt_written as
    // well.
    ImageHeader h = r.header;
    h.has_frame_headers = 0;
    h.plane_count = h.is_fourier ? 2 : 1;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(f) << path;
    if (!f) return h;
    EXPECT_FALSE(write_header(&h, f));
    EXPECT_FALSE(write_plane(h, &r.pixels, 0, f));
    if (h.is_fourier) {
        EXPECT_FALSE(write_plane(h, &r.pixels_imag, 1, f));
    }
    std::fclose(f);
    return h;
}

// Each case makes the same image twice from one file, once by adopt_written, which moves the
// planes over from memory, and once by a plain load. The two records are then compared field by
// field, so a rule that loading applies and adopting leaves out shows as a difference.
TEST_F(TableTest, an_image_taken_over_by_the_file_it_was_written_to_is_the_image_loading_that_file_gives) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::vector<int>>> planes;
        int max_value;
        bool frames, fourier;
        int palette_count;
        std::function<void(ImageRecord&)> change;  // what the copy holds besides its source's pixels
    };
    const auto none = [](ImageRecord&) {};
    const std::vector<Case> cases = {
        {"one-byte grey", {{{1, 2, 3}, {4, 5, 6}}}, 200, false, false, 0, none},
        {"two-byte with a palette", {{{1, 2, 3}, {4, 5, 3000}}}, 3000, false, false, 2, none},
        {"fourier", {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}}, 200, false, true, 0, none},
        {"frame of a stack", {{{1, 2}, {3, 4}}, {{9, 8}, {7, 6}}}, 200, true, false, 3,
         [](ImageRecord& r) { EXPECT_EQ(r.frame_header.max_value, 20); }},
        {"a held value above the one-byte range", {{{1, 2, 3}}}, 200, false, false, 0,
         [](ImageRecord& r) {
             // Held wide, as an operation's result may be.
             PixelPlane wide = alloc_plane(r.header);
             // The values are copied before the old plane is freed. The record then owns the new
             // one, so it is not freed here; closing the record or moving its planes settles that.
             copy_plane_values(r.pixels, &wide);
             free_plane(&r.pixels);
             r.pixels = wide;
             // 0x1234 is 4660, while the header's maximum of 200 stays as it was. The test does
             // not say what the pixel becomes, only that adopting and loading agree on it.
             r.pixels.rows[0][1] = 0x1234;
         }},
        {"more palette entries than a palette holds", {{{1, 2, 3}}}, 200, false, false, 0,
         [](ImageRecord& r) { r.header.palette_count = 300; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path source = dir / ("source" + std::to_string(n) + ".i");
        const std::string out = (dir / ("out" + std::to_string(n++) + ".i")).string();
        write_image(source, c.planes, c.max_value, c.frames, c.fourier, c.palette_count);
        ASSERT_FALSE(load(source.string()));
        // Selecting frame 1 before copying makes the copy hold the second plane, 9 8 7 6, and the
        // frame header with maximum 20.
        if (c.frames) {
            ASSERT_FALSE(table().select_frame(0, 1));
        }
        ASSERT_FALSE(table().copy(0, false));
        c.change(*table()[1]);
        const ImageHeader written = write_from_memory(*table()[1], out);
        ASSERT_FALSE(table().adopt_written(1, out, out.c_str(), written));
        ASSERT_EQ(table().count(), 3);
        EXPECT_FALSE(table()[1]->pixels) << "the planes moved over";
        // Records are now source, emptied copy, adopted image. Closing the copy moves the adopted
        // image to index 1, and the load that follows lands at index 2.
        table().close(1);
        ASSERT_FALSE(load(out));
        const ImageRecord& taken = *table()[1];
        const ImageRecord& loaded = *table()[2];
        // memcmp covers every byte of the header, so fields that no other line here names are
        // compared as well.
        EXPECT_EQ(std::memcmp(&taken.header, &loaded.header, sizeof(ImageHeader)), 0);
        EXPECT_EQ(std::memcmp(&taken.frame_header, &loaded.frame_header, sizeof(FrameHeader)), 0);
        EXPECT_STREQ(taken.name, loaded.name);
        EXPECT_STREQ(taken.path, loaded.path);
        EXPECT_EQ(taken.file_path, loaded.file_path);
        EXPECT_NE(taken.file, nullptr);
        // Adopting uses up one id, as a load does, and the load came directly after it.
        EXPECT_EQ(taken.id, loaded.id - 1);
        EXPECT_EQ(taken.parent_id, loaded.parent_id);
        EXPECT_EQ(taken.needs_saving, loaded.needs_saving);
        EXPECT_EQ(taken.temporary, loaded.temporary);
        EXPECT_EQ(taken.own_palette, loaded.own_palette);
        EXPECT_EQ(taken.current_plane, loaded.current_plane);
        EXPECT_EQ(taken.display_rows != nullptr, loaded.display_rows != nullptr);
        const auto values = [](const PixelPlane& p) {
            std::vector<int> v;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) v.push_back(static_cast<int>(p.at(x, y)));
            return v;
        };
        EXPECT_EQ(values(taken.pixels), values(loaded.pixels));
        EXPECT_EQ(taken.pixels.narrow(), loaded.pixels.narrow()) << "held in the form a load holds it";
        EXPECT_EQ(values(taken.pixels_imag), values(loaded.pixels_imag));
        while (table().count() > 0) table().close(0);
    }
}

TEST_F(TableTest, an_image_the_written_file_does_not_hold_as_it_is_is_left_as_it_was) {
    // A stack of two frames, planes of another size, a file that is not there, a path too long:
    // nothing changes, and the caller loads the file instead.
    fs::path stack = dir / "stack.i";
    write_image(stack, {filled(2, 2, 1), filled(2, 2, 2)}, 200);
    ASSERT_FALSE(load(stack.string()));
    const std::string out = (dir / "out.i").string();
    // one_frame describes frame 0 as held and as written to out. Each refusal below departs from
    // that in one respect, so its error code can be put down to that one.
    const ImageHeader one_frame = write_from_memory(*table()[0], out);
    ImageHeader two_frames = one_frame;
    two_frames.plane_count = 2;
    ImageHeader wider = one_frame;
    wider.width = 3;
    const std::string long_path(kMaxImagePath + 1, 'x');
    struct Refusal {
        const char* what;
        std::string file;
        std::string path;
        ImageHeader h;
        ErrorCode code;
    } refusals[] = {{"two frames", out, out, two_frames, ErrorCode::kUnknownError},
                    {"another size", out, out, wider, ErrorCode::kUnknownError},
                    {"no file", out + "x", out + "x", one_frame, ErrorCode::kCantOpen},
                    {"too long a path", out, long_path, one_frame, ErrorCode::kCantOpen}};
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // Both kinds of refusal, a header that does not match the planes and a file or path that
        // cannot be used, have to come before any plane is moved. The checks after it look for a
        // record added or pixels lost.
        EXPECT_EQ(table().adopt_written(0, r.file, r.path.c_str(), r.h).code, r.code);
        EXPECT_EQ(table().count(), 1);
        EXPECT_TRUE(table()[0]->pixels);
        EXPECT_EQ(table()[0]->pixels.at(1, 1), 1);
    }
}

// Resident bytes of this process, as the kernel counts them.
long long resident_bytes() {
    // The first two numbers in statm are the total and the resident size, both in pages. The
    // product is in bytes where a page is 4096 bytes.
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

TEST_F(TableTest, display_rows_take_no_memory_until_they_are_written) {
    // A batch run never maps its images for the screen: their display rows (a byte per
    // pixel) must not cost memory. 32 MiB of rows, of which what is written is resident.
    ImageHeader h;
    h.width = 8192;
    h.height = 4096;
    h.max_value = 255;
    // 8192 * 4096 rows of bytes are 33554432 bytes. Resident memory is measured before any row is
    // touched, as reading or writing one may bring its page in; the 12 MiB limit leaves room for
    // the row pointers and for whatever else the process does meanwhile.
    const long long before = resident_bytes();
    std::uint8_t** rows = alloc_display_rows(h);
    ASSERT_NE(rows, nullptr);
    EXPECT_LT(resident_bytes() - before, 12ll << 20);
    EXPECT_EQ(rows[0][0] | rows[2048][100] | rows[4095][8191], 0) << "the rows start as zeros";
    // The last byte of the last row, so the write also proves that the rows reach their full
    // extent.
    rows[4095][8191] = 7;
    EXPECT_EQ(rows[4095][8191], 7);
    free_display_rows(rows);
}

TEST_F(TableTest, closing_deletes_only_temporary_files) {
    std::string user = make("user.i");
    std::string temp = make("_tmp1.i");
    ASSERT_FALSE(load(user));
    ASSERT_FALSE(load(temp));
    // The flag is set by hand, and image 1 is closed first so that the user's file keeps index 0.
    table()[1]->temporary = 1;
    table().close(1);
    EXPECT_FALSE(fs::exists(temp));
    table().close(0);
    EXPECT_TRUE(fs::exists(user));
    EXPECT_EQ(table().count(), 0);
}

TEST_F(TableTest, temporary_files_that_stay_behind_are_listed_once) {
    // Released by a close, by a push out of the undo slot and by dropping the slot; the one
    // whose delete fails stays and is listed, one that is gone already is not.
    std::string a = make("_tmp1.i"), b = make("_tmp2.i"), c = make("_tmp3.i"), d = make("_tmp4.i");
    for (const std::string& f : {a, b, c, d}) {
        ASSERT_FALSE(load(f));
        table().newest()->temporary = 1;
    }
    // The fault strikes the first delete from here on and is then used up. It has to be armed
    // again for c, and d is deleted normally at the end.
    fault_arm(FileOp::remove, 1);
    table().close(0);  // a: its delete fails
    EXPECT_TRUE(fs::exists(a));
    table().set_undo(0, 1);  // b into the slot
    // Deleted behind the table's back, so releasing b finds no file. Nothing stayed behind, so b
    // must not be listed.
    fs::remove(b);
    table().set_undo(0, 1);  // c into the slot, b (gone already) released
    fault_arm(FileOp::remove, 1);
    table().drop_undo();  // c: its delete fails
    EXPECT_EQ(table().undo_record(), nullptr);
    // Taking the list also empties it, which the next line relies on.
    EXPECT_EQ(table().take_undeleted(), (std::vector<std::string>{a, c}));
    EXPECT_TRUE(table().take_undeleted().empty());
    table().close(0);
    EXPECT_FALSE(fs::exists(d));
    EXPECT_TRUE(table().take_undeleted().empty());
}

TEST_F(TableTest, bad_files_are_refused_and_leave_the_table_and_budget_unchanged) {
    std::string good = make("good.i");
    ASSERT_FALSE(load(good));
    // The baseline includes the good image with its open file, so the comparisons in the loop see
    // only what a refused load leaves behind.
    const long long bytes = bytes_allocated();
    const int blocks = block_count();
    const int descriptors = open_descriptors();

    std::string truncated = make("short.i", 20, 20);
    // 20 * 20 one-byte pixels need 400 bytes and 150 remain. The header is whole, so the failure
    // comes while the pixels are read, after memory may have been taken for them.
    fs::resize_file(truncated, kImageHeaderSize + 150);
    fs::path garbage = dir / "garbage.i";
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before it is loaded.
    std::ofstream(garbage) << std::string(3000, 'x');
    fs::path empty = dir / "empty.i";
    std::ofstream(empty).flush();
    std::string too_long = (dir / (std::string(kMaxImagePath, 'l') + ".i")).string();
    fs::path odd_fourier = dir / "odd_ft.i";
    write_image(odd_fourier, {filled(2, 2, 1), filled(2, 2, 2), filled(2, 2, 3)}, 200, false, true);
    const struct {
        std::string path;
        ErrorCode code;
    } refused[] = {
        {truncated, ErrorCode::kErrorReading},
        {garbage.string(), ErrorCode::kNotValidImage},
        {empty.string(), ErrorCode::kNotValidImage},
        {(dir / "missing.i").string(), ErrorCode::kCantOpen},
        {too_long, ErrorCode::kCantOpen},
        {odd_fourier.string(), ErrorCode::kNotValidImage},  // a frame is a real and an imaginary plane
    };
    for (const auto& c : refused) {
        const Error e = load(c.path);
        EXPECT_EQ(e.code, c.code) << c.path;
        EXPECT_EQ(e.text, c.path) << "the error names the file";
        EXPECT_EQ(names(), (std::vector<std::string>{"good"})) << c.path;
        EXPECT_EQ(bytes_allocated(), bytes) << c.path;
        EXPECT_EQ(block_count(), blocks) << c.path;
        EXPECT_EQ(open_descriptors(), descriptors) << c.path << ": the file is closed again";
    }
    // A good file loads after all of them: no failure lingers in the table.
    ASSERT_FALSE(load(good));
    EXPECT_EQ(names(), (std::vector<std::string>{"good", "good"}));
    EXPECT_TRUE(fs::exists(truncated)) << "a refused user file is kept";
}

TEST_F(TableTest, memory_shortage_refuses_the_load_and_the_copy) {
    // The plane (1 MB of one-byte pixels) cannot fit, while the record and the row pointers can.
    std::string big = make("big.i", 1000, 1000);
    const long long saved_limit = memory_limit();
    const long long bytes_before = bytes_allocated();
    // Leaves 524288 bytes, enough for 1000 row pointers but not for a plane of 1000000 bytes. The
    // load thus fails midway and has to give back what it had already taken.
    set_memory_limit(bytes_allocated() + (1 << 19));
    EXPECT_EQ(load(big).code, ErrorCode::kOutOfMemory);
    EXPECT_EQ(table().count(), 0);
    EXPECT_EQ(bytes_allocated(), bytes_before);
    // One byte more than the budget has left is refused, which pins the limit to the exact byte.
    EXPECT_EQ(mem_alloc(static_cast<std::size_t>(memory_limit() - bytes_allocated() + 1)), nullptr);
    set_memory_limit(saved_limit);

    ASSERT_FALSE(load(big));
    long long bytes = bytes_allocated();
    // The limit is set again from the present total, as the loaded image now counts in it. The
    // copy gets the same 524288 bytes to fail in, and the source must remain the only image.
    set_memory_limit(bytes_allocated() + (1 << 19));
    EXPECT_EQ(table().copy(0, false).code, ErrorCode::kOutOfMemory);
    EXPECT_EQ(table().count(), 1);
    EXPECT_EQ(bytes_allocated(), bytes);
    set_memory_limit(saved_limit);
}

}  // namespace
