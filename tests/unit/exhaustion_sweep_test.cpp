// Memory exhaustion and read faults at every point: each operation is run once to count its
// blocks (or its reads), then again with the n-th block refused (and, separately, every block
// from the n-th on, as when the budget runs out), or with the n-th read failing (EIO) or coming
// up short, for every n. After each run the program must have said "out of memory" (or "error
// reading %s") or have done exactly what the undisturbed run did; either way every block is
// given back, the image table and the files of the data directory are as they were (or as the
// undisturbed run left them), and no temporary file is left.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/errors.h"
#include "app/file_commands.h"
#include "app/help.h"
#include "app/program_exit.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/table.h"
#include "platform/display.h"
#include "platform/dos/faults.h"
#include "native_file.h"
#include "scratch_app.h"
#include "ui/image_window.h"
#include "ui/screen.h"

namespace fs = std::filesystem;

namespace {

// A TIFF that only libtiff reads: 16-bit grey and alpha, LZW with the predictor, in strips of
// 4 rows; or 8-bit grey, Deflate, in tiles of 16 x 16.
void put_library_tiff(const fs::path& p, bool tiled) {
    TIFF* t = TIFFOpen(p.c_str(), "w");
    ASSERT_TRUE(t);
    const std::uint32_t width = 21, height = 11;
    const std::uint16_t bits = tiled ? 8 : 16, samples = tiled ? 1 : 2;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (samples == 2) {
        const std::uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, alpha);
    }
    TIFFSetField(t, TIFFTAG_COMPRESSION, tiled ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_LZW);
    if (!tiled) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * samples * bits / 8);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * samples * bits / 8;
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        std::vector<std::uint8_t> tile(16 * 16);
        for (std::uint32_t tx = 0; tx < width; tx += 16) {
            for (std::uint32_t y = 0; y < 16; ++y)
                for (std::uint32_t x = 0; x < 16; ++x)
                    tile[y * 16 + x] = y < height && tx + x < width ? rows[y * row_bytes + tx + x] : 0;
            ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, 0, 0, 0), 0);
        }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
        for (std::uint32_t y = 0; y < height; ++y) ASSERT_EQ(TIFFWriteScanline(t, &rows[y * row_bytes], y, 0), 1);
    }
    TIFFClose(t);
}

// An RGB TIFF of 300 colours (the quantiser's whole path), LZW, in strips of 3 rows.
void put_rgb_tiff(const fs::path& p) {
    TIFF* t = TIFFOpen(p.c_str(), "w");
    ASSERT_TRUE(t);
    const std::uint32_t width = 20, height = 15;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3);
    std::vector<std::uint8_t> row(width * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x * 12);
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 17);
            row[3 * x + 2] = static_cast<std::uint8_t>((x * y * 5) % 256);
        }
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
    TIFFClose(t);
}

// A run-length compressed 8-bit bitmap of 6 x 3 pixels and 4 colours: a run, pixels as they
// are, a move, and the end code.
void put_rle_bmp(const fs::path& p) {
    const std::uint8_t data[] = {4, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 2, 0, 2, 3, 0, 0, 6, 2, 0, 1};
    std::string b(14 + 40 + 16, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i)); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size() + sizeof data));
    put32(10, static_cast<std::uint32_t>(b.size()));
    put32(14, 40);
    put32(18, 6);
    put32(22, 3);
    put32(26, 1 | (8 << 16));
    put32(30, 1);
    put32(34, sizeof data);
    put32(46, 4);
    for (int i = 0; i < 4; ++i) put32(54 + 4 * i, 0x405060u * static_cast<std::uint32_t>(i));
    b.append(reinterpret_cast<const char*>(data), sizeof data);
    std::ofstream(p, std::ios::binary) << b;
}

// A native image with a 16-colour palette, `planes` planes (frame headers for a stack).
void put_native(const fs::path& p, int width, int height, int planes, int max_value = 15) {
    ImageHeader h;
    h.width = static_cast<std::uint16_t>(width);
    h.height = static_cast<std::uint16_t>(height);
    h.plane_count = static_cast<std::uint16_t>(planes);
    h.max_value = static_cast<std::uint16_t>(max_value);
    h.palette_count = 16;
    h.has_frame_headers = planes > 1;
    for (int i = 0; i < 16; ++i) h.palette[i] = {std::uint16_t(16 * i), std::uint16_t(255 - 16 * i), std::uint16_t(i)};
    write_native_file(p.string(), h, [&](int k, int x, int y) { return (x * 3 + y * 5 + k) % (max_value + 1); });
}

// The data directory's files and what they hold.
using Files = std::map<std::string, std::string>;

// What a run left: the table's images (name and size), the files, the budget.
struct Outcome {
    std::vector<std::string> images;
    Files files;
    long long bytes = 0;
    int blocks = 0;
    bool operator==(const Outcome&) const = default;
};

struct Step {
    const char* what;
    std::function<void(App&)> prepare;  // images opened before the count starts
    std::function<void(App&)> run;
    // The file whose reads fail in the read sweep (the working file it makes is read too).
    std::string read_file = "";
    // A split writes one file per frame: those finished before the fault stay, each whole.
    bool finished_outputs_stay = false;
};

// The files after a failed run: those of before, unchanged, and (when finished outputs stay)
// files the undisturbed run made, each exactly as it made them.
bool files_as_allowed(const Files& after, const Files& before, const Files& undisturbed, bool finished_outputs_stay) {
    for (const auto& [name, bytes] : before)
        if (!after.count(name) || after.at(name) != bytes) return false;
    for (const auto& [name, bytes] : after) {
        if (before.count(name)) continue;
        if (!finished_outputs_stay || !undisturbed.count(name) || undisturbed.at(name) != bytes) return false;
    }
    return true;
}

// Tally of one sweep, printed as one line for the notes.
struct Tally {
    int points = 0;      // runs with a fault armed that struck
    int reported = 0;    // ... that ended with the error
    int absorbed = 0;    // ... that the operation got over, doing what it does undisturbed
};

class Sweep : public ScratchAppTest {
protected:
    void SetUp() override {
        start_scratch_app("sweep", "Esc", 60000, 64 << 20);
        if (HasFatalFailure()) return;
        put_native(data / "moon.i", 12, 9, 1);
        put_native(data / "wide.i", 7, 6, 1, 1023);
        put_native(data / "stack.i", 6, 5, 3);
        for (const char* foreign : {"moon.gif", "moon.bmp", "moon.pcx", "moon.tif", "moon.jpg", "moon.asc", "stack.tif", "moon.png",
                                    "wide.png"}) {
            const std::string name = foreign;
            const std::string from = name.rfind("stack", 0) == 0 ? "stack.i" : name.rfind("wide", 0) == 0 ? "wide.i" : "moon.i";
            ASSERT_EQ(convert_file(*app, from.c_str(), foreign), ErrorCode::kNone) << foreign;
        }
        put_library_tiff(data / "alpha.tif", false);
        put_rle_bmp(data / "rle.bmp");
        put_rgb_tiff(data / "rgb.tif");
        put_library_tiff(data / "tiled.tif", true);
        {
            // A 24-bit bitmap of 300 colours, which opens through the quantiser.
            std::string bmp(54, '\0');
            const int w = 20, h = 15;
            const std::uint32_t fields[] = {54, 40, w, h};
            bmp[0] = 'B';
            bmp[1] = 'M';
            std::memcpy(&bmp[10], &fields[0], 4);
            std::memcpy(&bmp[14], &fields[1], 4);
            std::memcpy(&bmp[18], &fields[2], 4);
            std::memcpy(&bmp[22], &fields[3], 4);
            bmp[26] = 1;
            bmp[28] = 24;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) bmp += {char((x * y) % 256), char(y * 17), char(x * 12)};
            std::ofstream(data / "photo.bmp", std::ios::binary) << bmp;
        }
        {
            // A help file of 30 lines, the fifth linking to the twentieth.
            std::string help(4 + 64 * 30, '\0');
            help[0] = 29;
            for (int i = 0; i < 30; ++i) {
                const std::int32_t link = i == 4 ? 19 : -1;
                std::memcpy(&help[4 + 64 * i], &link, 4);
                const std::string text = "help line " + std::to_string(i);
                std::memcpy(&help[8 + 64 * i], text.data(), text.size());
            }
            std::ofstream(data / "qz.hlp", std::ios::binary) << help;
        }
        (void)box_shown();
        pristine = files();
    }
    // The error box the program showed last (when it was the last thing it waited in), or "".
    // Every wait is dumped, so an interactive step (the help viewer) dumps its own screen.
    std::string box_shown() {
        const std::string text = box_text();
        return text.find("ERROR!") != std::string::npos ? text : "";
    }
    Files files() const {
        Files f;
        for (const auto& e : fs::directory_iterator(data)) f[e.path().filename().string()] = bytes_of(e.path());
        return f;
    }
    Outcome outcome() const {
        Outcome o;
        for (int i = 0; i < app->images.count(); ++i) {
            const ImageRecord* r = app->images[i];
            o.images.push_back(std::string(r->name) + " " + std::to_string(r->header.width) + "x" +
                               std::to_string(r->header.height) + "x" + std::to_string(r->header.plane_count));
        }
        o.files = files();
        o.bytes = bytes_allocated();
        o.blocks = block_count();
        return o;
    }
    // Back to the state before a step: no image open, the data directory as it was made.
    void reset() {
        while (app->images.count() > 0) close_image(app->view, 0);
        app->options.stack = 0;
        // Working and result files are numbered afresh, so that every run names them alike.
        for (int& c : app->temp_counter) c = 0;
        for (int& c : app->result_counter) c = 0;
        for (const auto& e : fs::directory_iterator(data))
            if (!pristine.count(e.path().filename().string())) fs::remove_all(e.path());
        for (const auto& [name, bytes] : pristine)
            if (bytes_of(data / name) != bytes) std::ofstream(data / name, std::ios::binary | std::ios::trunc) << bytes;
        (void)box_shown();
    }
    // Runs the step with the fault `arm` sets up; a fatal error or the end a box without
    // memory brings is caught as the main loop and qz_main would.
    // Returns what the program said on standard error.
    std::string attempt(const Step& s, const std::function<void()>& arm) {
        testing::internal::CaptureStderr();
        arm();
        try {
            s.run(*app);
        } catch (const FatalError&) {
        } catch (const ProgramExit&) {
        }
        mem_fail_at(0);
        fault_disarm();
        return testing::internal::GetCapturedStderr();
    }

    // Sweeps one kind of fault over every point of every step.
    //   count:  the operations of the kind so far (allocations or reads)
    //   arm(n, variant): arms the n-th from now (variant 0 or 1: the two forms of the fault)
    // A fault struck when the run went as far as the n-th operation.
    void sweep(const std::vector<Step>& steps, const char* kind, const std::function<long long()>& count,
               const std::function<void(long long, int)>& arm, bool reading) {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            reset();
            s.prepare(*app);
            (void)box_shown();
            const Outcome before = outcome();
            const long long first = count();
            attempt(s, [] {});
            const long long points = count() - first;
            ASSERT_EQ(box_shown(), "") << "the undisturbed run showed a box";
            const Outcome undisturbed = outcome();
            ASSERT_GT(points, 0) << "nothing to sweep";
            // A failed read names the file it was reading: the step's file, or a working file
            // made from it.
            const std::string message = reading ? "error reading " : "out of memory";
            Tally tally;
            const int parts_before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
            for (long long n = 1; n <= points; ++n) {
                for (int variant = 0; variant < 2; ++variant) {
                    reset();
                    s.prepare(*app);
                    (void)box_shown();
                    ASSERT_EQ(outcome(), before);
                    long long at_arm = 0;
                    const std::string said = attempt(s, [&] {
                        at_arm = count();
                        arm(n, variant);
                    });
                    if (count() - at_arm < n) continue;
                    ++tally.points;
                    // When not even the box can be had, the message goes to standard error
                    // and the program ends.
                    const std::string box = box_shown() + said;
                    const Outcome after = outcome();
                    const std::string where = std::string(kind) + " " + std::to_string(n) + (variant ? " (second form)" : "");
                    // An operation may get over a shortage where what failed was optional
                    // (the display rows of an image): its result is then what it always is.
                    if (box.empty() && after.images == undisturbed.images && after.files == undisturbed.files) {
                        ++tally.absorbed;
                        continue;
                    }
                    // A read that fails is an error reading that file; one that comes up
                    // short looks like a file cut off there, which each format reports its way.
                    if (!reading || variant == 0)
                        EXPECT_NE(box.find(message), std::string::npos) << where << ": the box said\n" << box;
                    else
                        EXPECT_NE(box, "") << where << ": a short read went unreported";
                    EXPECT_EQ(after.images, before.images) << where << ": the image table changed";
                    EXPECT_EQ(after.bytes, before.bytes) << where << ": blocks were not given back";
                    EXPECT_EQ(after.blocks, before.blocks) << where;
                    EXPECT_TRUE(files_as_allowed(after.files, before.files, undisturbed.files, s.finished_outputs_stay))
                        << where << ": the data directory changed";
                    ++tally.reported;
                }
            }
            std::printf("sweep %-8s %-44s %5d points: %5d reported, %5d absorbed; left on disk and in memory: %s\n", kind,
                        s.what, tally.points, tally.reported, tally.absorbed,
                        parts_before == ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count()
                            ? "nothing"
                            : "SEE FAILURES");

            EXPECT_GT(tally.reported, 0) << "no fault reached the error";
        }
    }

    Files pristine;
};

void command(App& app, const char* line) {
    char text[200];
    std::snprintf(text, sizeof text, "%s", line);
    (void)run_command(app, text);
}

std::function<void(App&)> commands(std::vector<const char*> lines) {
    return [lines](App& app) {
        for (const char* line : lines) command(app, line);
    };
}

const std::function<void(App&)> nothing = [](App&) {};

// The steps that read files, with the file whose read fails.
std::vector<Step> reading_steps() {
    return {
        {"open a native image", nothing, commands({"open moon.i"}), "error reading moon.i"},
        {"open a GIF", nothing, commands({"open moon.gif"}), "moon.gif"},
        {"open a BMP", nothing, commands({"open moon.bmp"}), "error reading moon.bmp"},
        {"open a run-length BMP", nothing, commands({"open rle.bmp"}), "error reading rle.bmp"},
        {"open a true-colour BMP", nothing, commands({"open photo.bmp"}), "error reading photo.bmp"},
        {"open a PCX", nothing, commands({"open moon.pcx"}), "error reading moon.pcx"},
        {"open a TIFF", nothing, commands({"open moon.tif"}), "error reading moon.tif"},
        {"open a TIFF stack", nothing, commands({"open stack.tif"}), "error reading stack.tif"},
        {"open an LZW TIFF of grey and alpha", nothing, commands({"open alpha.tif"}), "alpha.tif"},
        {"open a tiled Deflate TIFF", nothing, commands({"open tiled.tif"}), "tiled.tif"},
        {"open an RGB TIFF", nothing, commands({"open rgb.tif"}), "rgb.tif"},
        {"open a JPEG", nothing, commands({"open moon.jpg"}), "moon.jpg"},
        {"open an ASCII image", nothing, commands({"open moon.asc"}), "moon.asc"},
        {"open a PNG", nothing, commands({"open moon.png"}), "error reading moon.png"},
        {"open a 16-bit PNG", nothing, commands({"open wide.png"}), "error reading wide.png"},
        {"convert to GIF", nothing, commands({"convert moon.i out.gif"}), "error reading moon.i"},
        {"convert to BMP", nothing, commands({"convert moon.i out.bmp"}), "error reading moon.i"},
        {"convert to PCX", nothing, commands({"convert moon.i out.pcx"}), "error reading moon.i"},
        {"convert to TIFF", nothing, commands({"convert stack.i out.tif"}), "error reading stack.i"},
        {"convert to JPEG", nothing, commands({"convert wide.i out.jpg"}), "wide.i"},
        {"convert to ASCII", nothing, commands({"convert moon.i out.asc"}), "error reading moon.i"},
        {"convert to PNG", nothing, commands({"convert wide.i out.png"}), "error reading wide.i"},
        {"stack pass: scale", commands({"set stack", "open stack.i"}), commands({"scale 2 1 1 1 stack"}), "error reading stack.i"},
        {"stack pass: rotate", commands({"set stack", "open stack.i"}), commands({"rotate 90 stack"}), "error reading stack.i"},
        {"stack pass: mirror", commands({"set stack", "open stack.i"}), commands({"mirror stack"}), "error reading stack.i"},
        {"stack pass: greyscale", commands({"set stack", "open stack.i"}), commands({"greyscale stack"}), "error reading stack.i"},
        {"stack pass: cut", commands({"set stack", "open stack.i"}), commands({"cut stack 1 1 4 3"}), "error reading stack.i"},
        {"stack pass: zoom", commands({"set stack", "open stack.i"}), commands({"zoom stack 0 0 2 2"}), "error reading stack.i"},
        {"stack file: tile", commands({"open stack.i"}), commands({"tile stack"}), "stack.i"},
        {"stack file: insert", commands({"open stack.i", "open moon.i"}), commands({"insert stack moon 2"}), "stack.i"},
        {"stack file: delete", commands({"open stack.i"}), commands({"delete stack 2"}), "stack.i"},
        {"stack file: split", commands({"open stack.i"}), commands({"split stack"}), "stack.i", true},
        {"stack file: project max", commands({"open stack.i"}), commands({"project stack max"}), "stack.i"},
        {"stack file: project sd", commands({"open stack.i"}), commands({"project stack sd"}), "stack.i"},
        {"stack file: histogram", commands({"set stack", "open stack.i"}), commands({"histogram stack"}), "stack.i"},
    };
}

}  // namespace

TEST_F(Sweep, every_block_refused_in_turn_gives_out_of_memory_and_leaves_everything_as_it_was) {
    std::vector<Step> steps = reading_steps();
    const std::vector<Step> more = {
        {"scale", commands({"open moon.i"}), commands({"scale 2 1 1 2 moon"})},
        {"rotate", commands({"open moon.i"}), commands({"rotate 90 moon"})},
        {"mirror", commands({"open moon.i"}), commands({"mirror moon"})},
        {"zoom", commands({"open moon.i"}), commands({"zoom moon 1 1 6 5"})},
        {"greyscale", commands({"open moon.i"}), commands({"greyscale moon"})},
        {"cut", commands({"open moon.i"}), commands({"cut moon 2 2 8 6"})},
        {"paste", commands({"open moon.i", "open wide.i"}), commands({"paste wide moon 1 1 o"})},
        {"stack pass: paste", commands({"set stack", "open stack.i", "open moon.i"}), commands({"paste moon stack 1 1 c"})},
        {"histogram", commands({"open moon.i"}), commands({"histogram moon"})},
        {"profile", commands({"open moon.i"}), commands({"profile moon 0 0 7 5"})},
        {"the help viewer", nothing, [](App& app) { help(app); }},
    };
    steps.insert(steps.end(), more.begin(), more.end());
    sweep(steps, "memory", mem_alloc_calls, [](long long n, int onward) { mem_fail_at(n, onward != 0); }, false);
}

TEST_F(Sweep, every_read_failing_in_turn_gives_error_reading_and_leaves_everything_as_it_was) {
    sweep(reading_steps(), "read", [] { return fault_count(FileOp::read); },
          [](long long n, int short_read) { fault_arm(FileOp::read, n, short_read ? FaultKind::short_transfer : FaultKind::fail); },
          true);
}

TEST_F(Sweep, bitmaps_loaded_under_every_shortage_give_back_all_they_took) {
    fs::copy_file(fs::path(TEST_BITMAPS), data / "bitmaps");
    const fs::path cwd = fs::current_path();
    fs::current_path(data);
    const long long before = bytes_allocated();
    const long long first = mem_alloc_calls();
    ASSERT_FALSE(load_bitmaps());
    const int loaded = bitmap_count();
    free_bitmaps();
    const long long points = mem_alloc_calls() - first;
    ASSERT_GT(points, 2);
    int reported = 0;
    for (long long n = 1; n <= points; ++n) {
        for (bool onward : {false, true}) {
            mem_fail_at(n, onward);
            const Error e = load_bitmaps();
            mem_fail_at(0);
            EXPECT_TRUE(e.is(ErrorCode::kOutOfMemory)) << n;
            reported += e.is(ErrorCode::kOutOfMemory);
            EXPECT_LE(bitmap_count(), loaded);
            free_bitmaps();
            EXPECT_EQ(bytes_allocated(), before) << n;
        }
    }
    std::printf("sweep memory   %-44s %5lld points: %5d reported, %5d absorbed; left on disk and in memory: nothing\n",
                "the bitmaps", 2 * points, reported, 0);
    fs::current_path(cwd);
}
