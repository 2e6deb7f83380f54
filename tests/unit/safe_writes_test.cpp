// Nothing is lost: every writer of the program, driven through its front end, either replaces
// its target with a whole new file or leaves it byte for byte as it was, and leaves no
// temporary or working file behind. The fault switch of the DOS layer makes the first, a
// middle and the last write fail (or come up short), the sync or the rename; the error box
// the user would see is dumped by the headless screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/errors.h"
#include "app/file_commands.h"
#include "app/file_open.h"
#include "app/file_save.h"
#include "app/front_ends.h"
#include "app/macros.h"
#include "app/options_menu.h"
#include "app/text_output.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/table.h"
#include "platform/display.h"
#include "platform/dos/faults.h"
#include "ui/image_window.h"
#include "ui/screen.h"
#include "scratch_app.h"
#include "native_file.h"

namespace fs = std::filesystem;

namespace {

void put_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A native image of noise (so that no format compresses it much), 8 or 16 bits, with or without
// a palette, written with the program's own native routines.
void put_native(const fs::path& p, int width, int height, int max_value, bool palette) {
    ImageHeader h;
    h.width = static_cast<std::uint16_t>(width);
    h.height = static_cast<std::uint16_t>(height);
    h.max_value = static_cast<std::uint16_t>(max_value);
    h.palette_count = palette ? 256 : 0;
    for (int i = 0; i < 256 && palette; ++i)
        h.palette[i] = {std::uint16_t(i), std::uint16_t(255 - i), std::uint16_t((i * 7) & 255)};
    unsigned x = 12345;
    write_native_file(p.string(), h, [&](int, int, int) {
        x = x * 1103515245u + 12345u;
        return static_cast<int>((x >> 8) % (max_value + 1u));
    });
}

// A fresh headless screen and App whose data directory is a scratch directory; every box is
// dumped and then answered with y (an overwrite question is agreed to, any other box closed).
class SafeWrites : public ScratchAppTest {
protected:
    void SetUp() override { start_scratch_app("sw", "y", 4000, 256 << 20); }
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(data)) names.insert(e.path().filename().string());
        return names;
    }
    void close_all() {
        while (app->images.count() > 0) close_image(app->view, 0);
    }
    // Prepares a writer's images, runs it through `around` (which arms faults or counts
    // writes around the call it is given), then closes the images; a fatal error is reported
    // in its box like any other.
    template <class W, class Around>
    void run(const W& w, Around around) {
        w.prepare(*app);
        (void)box_text();
        around([&] {
            try {
                w.write(*app);
            } catch (const FatalError&) {
            }
        });
        fault_disarm();
        close_all();
    }
};

struct Writer {
    const char* what;
    const char* target;                 // in the data directory
    std::vector<std::string> messages;  // the box names one of these when a write fails
    std::function<void(App&)> write;
    std::function<void(App&)> prepare = [](App&) {};  // the images it writes from, before the faults
};

// Sources in the data directory: a noise image with a palette, and the same in each foreign
// format (written by the program itself).
void put_sources(App& app, const fs::path& data) {
    put_native(data / "src.i", 512, 512, 255, true);
    put_native(data / "wide.i", 512, 300, 65535, false);
    for (const char* target : {"src.gif", "src.bmp", "src.pcx", "src.tif", "src.jpg", "src.asc"})
        ASSERT_EQ(convert_file(app, "src.i", target), ErrorCode::kNone) << target;
}

const std::vector<Writer>& writers() {
    auto convert = [](const char* from, const char* to) {
        return [from, to](App& app) { (void)convert_file(app, from, to); };
    };
    auto load = [](App& app, const char* name) {
        EXPECT_TRUE(load_image(app, name)) << name;
        return app.images.count() - 1;
    };
    static const std::vector<Writer> table = {
        {"GIF writer", "prev.gif", {"error writing prev.gif"}, convert("src.i", "prev.gif")},
        {"BMP writer", "prev.bmp", {"error writing prev.bmp"}, convert("src.i", "prev.bmp")},
        {"PCX writer", "prev.pcx", {"error writing prev.pcx"}, convert("src.i", "prev.pcx")},
        {"TIFF writer", "prev.tif", {"error writing prev.tif"}, convert("src.i", "prev.tif")},
        {"JPEG writer", "prev.jpg", {"error writing prev.jpg"}, convert("src.i", "prev.jpg")},
        {"JPEG writer, grey", "prev.jpg", {"error writing prev.jpg"}, convert("wide.i", "prev.jpg")},
        {"ASCII writer", "prev.asc", {"error writing prev.asc"}, convert("src.i", "prev.asc")},
        {"GIF reader", "prev.i", {"error writing prev.i"}, convert("src.gif", "prev.i")},
        {"BMP reader", "prev.i", {"error writing prev.i"}, convert("src.bmp", "prev.i")},
        {"PCX reader", "prev.i", {"error writing prev.i"}, convert("src.pcx", "prev.i")},
        {"TIFF reader", "prev.i", {"error writing prev.i"}, convert("src.tif", "prev.i")},
        {"JPEG reader", "prev.i", {"error writing prev.i"}, convert("src.jpg", "prev.i")},
        {"ASCII reader", "prev.i", {"error writing prev.i"}, convert("src.asc", "prev.i")},
        {"GIF to BMP through the intermediate", "prev.bmp",
         {"error writing prev.bmp"}, convert("src.gif", "prev.bmp")},
        {"native save of a file-backed image", "prev.i", {"error writing prev.i"},
         [](App& app) { (void)save_image_as(app, 0, "prev.i", true); }, [load](App& app) { load(app, "src.i"); }},
        {"native save of an in-memory copy", "prev.i", {"error writing prev.i"},
         [](App& app) { (void)save_image_as(app, 1, "prev.i", true); },
         [load](App& app) { ASSERT_FALSE(app.images.copy(load(app, "src.i"), false)); }},
        {"native save of an opened foreign file", "prev.i", {"error writing prev.i"},
         [](App& app) { (void)save_image_as(app, 0, "prev.i", true); },
         [](App& app) { ASSERT_EQ(cmd_open(app, "src.gif"), 0); }},
        {"save as GIF through the native copy", "prev.gif", {"error writing prev.gif"},
         [](App& app) { (void)save_image_as(app, 0, "prev.gif", true); }, [load](App& app) { load(app, "src.i"); }},
        {"value dump", "prev.txt", {"error writing prev.txt"}, [](App& app) { (void)cmd_abox(app, 0, "prev.txt"); },
         [load](App& app) { load(app, "src.i"); }},
        {"value dump of the stack", "prev.txt", {"error writing prev.txt"},
         [](App& app) {
             app.options.stack = 1;
             (void)cmd_abox(app, 0, "prev.txt");
             app.options.stack = 0;
         },
         [load](App& app) { load(app, "src.i"); }},
        {"line dump", "prev.txt", {"error writing prev.txt"},
         [](App& app) { (void)cmd_aline(app, 0, "prev.txt", 0, 0, 511, 300); }, [load](App& app) { load(app, "src.i"); }},
        {"macro recording", "prev.mac", {"error writing prev.mac"},
         [](App& app) {
             start_recording(app, "prev");
             const std::string filler(100, 'x');
             for (int i = 0; i < 3000; ++i) record_line(app, "echo %d %s", i, filler.c_str());
             end_recording(app);
         }},
        {"resource file", "qz.rc", {"error writing qz.rc"}, [](App& app) { save_options(app); }},
    };
    return table;
}

TEST_F(SafeWrites, every_writer_keeps_the_earlier_file_when_a_write_sync_or_rename_fails) {
    put_sources(*app, data);
    const std::string earlier = "the earlier file, which must survive";
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.what);
        const fs::path target = data / w.target;
        put_bytes(target, earlier);
        const std::set<std::string> files = listing();
        (void)box_text();

        // A clean run: how many writes reach the disk, and that the target is replaced.
        long long writes = 0;
        run(w, [&](const std::function<void()>& write) {
            const long long before = fault_count(FileOp::write);
            write();
            writes = fault_count(FileOp::write) - before;
        });
        EXPECT_EQ(box_text().find("ERROR!"), std::string::npos);
        EXPECT_NE(bytes_of(target), earlier) << "the writer did not replace its target";
        EXPECT_EQ(listing(), files);
        ASSERT_GE(writes, 1);

        struct Fault {
            FileOp op;
            long long nth;
            FaultKind kind;
        };
        std::vector<Fault> faults;
        for (long long nth : std::set<long long>{1, (writes + 1) / 2, writes})
            for (FaultKind kind : {FaultKind::fail, FaultKind::short_transfer}) faults.push_back({FileOp::write, nth, kind});
        faults.push_back({FileOp::fsync, 1, FaultKind::fail});
        faults.push_back({FileOp::rename, 1, FaultKind::fail});
        for (const Fault& f : faults) {
            SCOPED_TRACE(std::string(file_op_name(f.op)) + " " + std::to_string(f.nth) + " of " +
                         std::to_string(writes) + (f.kind == FaultKind::short_transfer ? " short" : ""));
            put_bytes(target, earlier);
            run(w, [&](const std::function<void()>& write) {
                fault_arm(f.op, f.nth, f.kind);
                write();
                fault_disarm();
            });
            const std::string box = box_text();
            EXPECT_TRUE(std::any_of(w.messages.begin(), w.messages.end(),
                                    [&](const std::string& m) { return box.find(m) != std::string::npos; }))
                << box;
            EXPECT_EQ(bytes_of(target), earlier);
            EXPECT_EQ(listing(), files) << "a temporary or working file was left, or a file was lost";
        }
    }
}

TEST_F(SafeWrites, a_missing_or_invalid_source_or_too_small_a_budget_leaves_the_target_as_it_was) {
    put_sources(*app, data);
    {
        std::string newer = bytes_of(data / "src.i");
        newer[2] = 2;  // version 2
        put_bytes(data / "newer.i", newer);
        put_bytes(data / "bad.gif", "GIF87a and then nothing a GIF should hold");
        std::string cut = bytes_of(data / "src.gif");
        cut.resize(cut.size() / 2);
        put_bytes(data / "cut.gif", cut);
    }
    struct Case {
        const char* what;
        const char* source;
        const char* target;
        const char* message;
        long long budget = 0;  // bytes beyond what is allocated now; 0 for no limit
    } cases[] = {
        {"missing native source", "nosuch.i", "prev.gif", "can't open nosuch.i"},
        {"native source of a newer version", "newer.i", "prev.gif", "newer.i is newer version image"},
        {"missing GIF source", "nosuch.gif", "prev.i", "can't open nosuch.gif"},
        {"not a GIF", "bad.gif", "prev.i", "bad.gif is not a valid GIF file"},
        {"GIF cut short", "cut.gif", "prev.i", "unexpected end of file"},
        {"GIF cut short, through the intermediate", "cut.gif", "prev.bmp", "unexpected end of file"},
        {"no memory for the plane", "src.i", "prev.gif", "out of memory", 100000},
        {"no memory for the JPEG library", "src.i", "prev.jpg", "out of memory", 150000},
    };
    const std::string earlier = "the earlier file, which must survive";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_bytes(data / c.target, earlier);
        const std::set<std::string> files = listing();
        (void)box_text();
        const long long limit = memory_limit();
        if (c.budget) set_memory_limit(bytes_allocated() + c.budget);
        try {
            (void)convert_file(*app, c.source, c.target);
        } catch (const FatalError&) {
        }
        set_memory_limit(limit);
        EXPECT_NE(box_text().find(c.message), std::string::npos);
        EXPECT_EQ(bytes_of(data / c.target), earlier);
        EXPECT_EQ(listing(), files);
    }
}

TEST_F(SafeWrites, a_conversion_the_budget_cannot_hold_in_memory_goes_through_the_native_file) {
    // Between two foreign formats the picture passes in memory where it fits. Holding it there
    // while the ASCII writer takes a plane of its own needs more than a budget that holds the
    // plane alone, through which the conversion goes by the native file as ever.
    put_sources(*app, data);
    ASSERT_EQ(convert_file(*app, "src.gif", "roomy.asc"), ErrorCode::kNone);
    const std::set<std::string> files = listing();
    const long long limit = memory_limit();
    set_memory_limit(bytes_allocated() + 512 * 512 * 2 + 50000);
    const ErrorCode e = convert_file(*app, "src.gif", "tight.asc");
    set_memory_limit(limit);
    ASSERT_EQ(e, ErrorCode::kNone) << box_text();
    EXPECT_EQ(bytes_of(data / "tight.asc"), bytes_of(data / "roomy.asc"));
    std::set<std::string> with_target = files;
    with_target.insert("tight.asc");
    EXPECT_EQ(listing(), with_target) << "a working file was left";
}

TEST_F(SafeWrites, a_source_that_cannot_be_read_is_named_and_the_target_left_as_it_was) {
    // A read that fails is an error reading that file, in the JPEG glue too (not the library's
    // "error decompressing JPEG file"), and in a native source of any writer.
    put_sources(*app, data);
    struct Case {
        const char* source;
        const char* target;
        const char* message;
    } cases[] = {
        {"src.jpg", "prev.i", "error reading src.jpg"},
        {"src.i", "prev.jpg", "error reading src.i"},
        {"src.i", "prev.gif", "error reading src.i"},
        {"src.i", "prev.tif", "error reading src.i"},
    };
    const std::string earlier = "the earlier file, which must survive";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.target);
        put_bytes(data / c.target, earlier);
        const std::set<std::string> files = listing();
        const long long before = fault_count(FileOp::read);
        ASSERT_EQ(convert_file(*app, c.source, c.target), ErrorCode::kNone);
        const long long reads = fault_count(FileOp::read) - before;
        for (long long nth : std::set<long long>{(reads + 1) / 2, reads}) {
            SCOPED_TRACE("read " + std::to_string(nth) + " of " + std::to_string(reads));
            put_bytes(data / c.target, earlier);
            (void)box_text();
            fault_arm(FileOp::read, nth, FaultKind::fail);
            try {
                (void)convert_file(*app, c.source, c.target);
            } catch (const FatalError&) {
            }
            fault_disarm();
            EXPECT_NE(box_text().find(c.message), std::string::npos);
            EXPECT_EQ(bytes_of(data / c.target), earlier);
            EXPECT_EQ(listing(), files);
        }
    }
}

TEST_F(SafeWrites, a_save_that_fails_keeps_the_image_as_it_was) {
    // The temporary image of an opened GIF, saved onto a file that cannot be replaced (a
    // directory of that name): the image is still there, backed by its own temporary file.
    put_sources(*app, data);
    fs::create_directories(data / "prev.i");
    ASSERT_EQ(cmd_open(*app, "src.gif"), 0);
    ASSERT_EQ(app->images.count(), 1);
    const std::string backing = app->images[0]->path;
    (void)box_text();
    EXPECT_EQ(save_image_as(*app, 0, "prev.i", true), -1);
    EXPECT_NE(box_text().find("can't open prev.i"), std::string::npos);
    ASSERT_EQ(app->images.count(), 1);
    EXPECT_EQ(app->images[0]->path, backing);
    EXPECT_EQ(app->images[0]->temporary, 1);
    EXPECT_TRUE(fs::exists(data / backing));
    EXPECT_TRUE(fs::is_directory(data / "prev.i"));
}

TEST_F(SafeWrites, opening_a_foreign_file_passes_over_a_link_to_nothing_and_a_directory_at_working_names) {
    put_sources(*app, data);
    fs::create_symlink("nowhere", data / "gif1.i");
    fs::create_directory(data / "gif2.i");
    ASSERT_EQ(cmd_open(*app, "src.gif"), 0);
    ASSERT_EQ(app->images.count(), 1);
    EXPECT_STREQ(app->images[0]->path, "gif3.i");
    close_all();
    EXPECT_TRUE(fs::is_symlink(data / "gif1.i"));
    EXPECT_FALSE(fs::exists(data / "nowhere"));
    EXPECT_TRUE(fs::is_directory(data / "gif2.i"));
}

TEST_F(SafeWrites, opening_a_foreign_file_passes_over_working_names_the_user_has_taken) {
    put_sources(*app, data);
    put_bytes(data / "gif1.i", "a file of the user's");
    ASSERT_EQ(cmd_open(*app, "src.gif"), 0);
    ASSERT_EQ(app->images.count(), 1);
    EXPECT_STREQ(app->images[0]->path, "gif2.i");
    close_all();
    EXPECT_EQ(bytes_of(data / "gif1.i"), "a file of the user's");
    EXPECT_FALSE(fs::exists(data / "gif2.i"));
    // A file that cannot be decoded takes no name's file either.
    put_bytes(data / "bad.gif", "GIF87a, no more");
    put_bytes(data / "gif3.i", "another of the user's");
    ASSERT_EQ(cmd_open(*app, "bad.gif"), 0);
    EXPECT_EQ(bytes_of(data / "gif3.i"), "another of the user's");
}

}  // namespace
