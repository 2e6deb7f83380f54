/*
 * Runs the help viewer on a headless display against help files built in memory. Each test writes
 * its file as qz.hlp into a scratch directory that is also the working directory, scripts the keys
 * and clicks, and calls help(), which returns once the scripted Esc is read. A `state` line in the
 * script reaches take_snapshot through the state writer, and the picture taken goes into the
 * shared vector snapshots, so the checks run after the viewer has closed. The display, the working
 * directory and that vector belong to the whole process, so the fixture sets them up and puts them
 * back in a fixed order.
 */
#include "app/help.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/memory.h"
#include "platform/display.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace {

// The high byte is the text colour and the low byte the background: black on 255 (white) here,
// colour 4 (blue) on white for a link.
constexpr int kNormal = 0x00ff;
constexpr int kLink = 0x04ff;

// What the screen showed at one `state` line of the script: the 20 text rows of the help
// window (cells 9..67 of rows 5..24, trailing spaces dropped), the attribute of each row's
// first cell, and the whole cell grid.
struct Snapshot {
    // Index r stands for screen row 5 + r, so rows[0] is the top line of the page.
    std::vector<std::string> rows;
    std::vector<int> attrs;
    std::string grid;
};

// Global because the state writer is a plain function with no context argument. SetUp empties it;
// a test that runs the viewer more than once must empty it between runs.
std::vector<Snapshot> snapshots;

std::string take_snapshot() {
    Snapshot s;
    for (int y = 5; y <= 24; ++y) {
        std::string row;
        for (int x = 9; x <= 67; ++x) row += static_cast<char>(shadow_char(x, y));
        // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row
        // is erased and compares equal to "".
        row.erase(row.find_last_not_of(' ') + 1);
        s.rows.push_back(row);
        s.attrs.push_back(shadow_attr(9, y));
    }
    s.grid = text_grid_dump();
    snapshots.push_back(s);
    return "{}";
}

// One record of the help file. The link is the 0-based index of the line to jump to, or -1 for
// none.
struct Line {
    std::int32_t link;
    std::string text;
};

void put32(std::string& out, std::int32_t v) {
    // Shifting the unsigned copy gives the little-endian bytes of a negative value too: -1 becomes
    // ff ff ff ff, and 42 becomes 2a 00 00 00.
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xff);
}

// The file starts with H, the index of its last line rather than the number of lines, so six lines
// give 5. Each line follows as a 32-bit link and a text field of fixed size.
std::string help_bytes(const std::vector<Line>& lines) {
    std::string out;
    put32(out, static_cast<std::int32_t>(lines.size()) - 1);
    for (const Line& l : lines) {
        put32(out, l.link);
        std::string text = l.text;
        // Pads with zeros, or cuts a longer text. A text of exactly kHelpTextBytes characters ends
        // up with no terminating zero, which one test below relies on.
        text.resize(kHelpTextBytes, '\0');
        out += text;
    }
    return out;
}

// Lines "line 0" ... "line H" without links.
std::vector<Line> numbered_lines(int last) {
    std::vector<Line> lines;
    for (int i = 0; i <= last; ++i) lines.push_back({-1, "line " + std::to_string(i)});
    return lines;
}

// Pixel of the middle of cell (x, y), as a script `click` line.
std::string click_cell(int x, int y) {
    // Cells are 8 x 16 pixels and counted from 1: cell (20, 5) gives 19 * 8 + 4 = 156 and 4 * 16 +
    // 8 = 72.
    return "click " + std::to_string((x - 1) * 8 + 4) + " " + std::to_string((y - 1) * 16 + 8);
}

class HelpTest : public testing::Test {
protected:
    void SetUp() override {
        old_dir_ = fs::current_path();
        dir_ = fs::path(testing::TempDir()) / ("help_test_" + std::to_string(counter_++));
        // Removes what an earlier run may have left, since the counter starts at 0 in each
        // process.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        snapshots.clear();
    }
    void TearDown() override {
        set_state_writer(nullptr);
        // The working directory must be left before it is deleted, or current_path() in the next
        // SetUp would fail.
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
    }

    void write_help(const std::string& bytes) {
        std::ofstream out(dir_ / "qz.hlp", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Opens a headless screen fed by the script and runs the viewer. When the viewer waits
    // for more input than the script holds, the test program ends with code 124.
    void run_help(const std::vector<std::string>& script) {
        std::string path = (dir_ / "script.txt").string();
        std::ofstream out(path);
        for (const auto& line : script) out << line << "\n";
        // Closing flushes the script to disk before the display is opened on it.
        out.close();
        setenv("QZ_VIDEO", "headless", 1);
        setenv("QZ_SCRIPT", path.c_str(), 1);
        display_close();
        ASSERT_TRUE(display_open());
        mem_reset_for_tests(64 << 20);
        // On a second run within one test the old App is destroyed by this assignment, after the
        // new one is built. Both are over before bytes_before_help_ is read, so the count covers
        // the new App alone.
        app_ = std::make_unique<App>();
        init_graphics_screen(app_->view);
        set_state_writer(take_snapshot);
        bytes_before_help_ = bytes_allocated();
        help(*app_);
    }

    std::string state() { return "state " + (dir_ / "state.json").string(); }

    static int counter_;
    std::unique_ptr<App> app_;
    long long bytes_before_help_ = 0;
    fs::path old_dir_;
    fs::path dir_;
};

int HelpTest::counter_ = 0;

TEST_F(HelpTest, first_page_shows_the_lines_with_links_in_blue) {
    std::vector<Line> lines = numbered_lines(5);
    lines[2].link = 4;
    write_help(help_bytes(lines));
    run_help({state(), "key Esc"});
    ASSERT_EQ(snapshots.size(), 1u);
    const Snapshot& s = snapshots[0];
    for (int r = 0; r <= 5; ++r) {
        EXPECT_EQ(s.rows[r], "line " + std::to_string(r));
        EXPECT_EQ(s.attrs[r], r == 2 ? kLink : kNormal) << r;
    }
    for (int r = 6; r < 20; ++r) EXPECT_EQ(s.rows[r], "") << r;
}

TEST_F(HelpTest, short_file_scrolls_until_its_last_line_is_on_top) {
    write_help(help_bytes(numbered_lines(5)));
    std::vector<std::string> script;
    for (int i = 0; i < 7; ++i) script.push_back("key Down");
    script.push_back(state());
    script.push_back("key PgDn");
    script.push_back(state());
    script.push_back("key Up");
    script.push_back(state());
    script.push_back("key Esc");
    run_help(script);
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[0].rows[0], "line 5");
    for (int r = 1; r < 20; ++r) EXPECT_EQ(snapshots[0].rows[r], "") << r;
    EXPECT_EQ(snapshots[1].rows, snapshots[0].rows);  // PgDn: 5 + 20 is not below 5
    EXPECT_EQ(snapshots[2].rows[0], "line 4");
    EXPECT_EQ(snapshots[2].rows[1], "line 5");
}

TEST_F(HelpTest, page_keys_step_by_twenty_and_stop_short_of_the_end) {
    write_help(help_bytes(numbered_lines(100)));
    std::vector<std::string> script;
    // The fifth PgDn does nothing, because 80 + 20 is not below 100, so 80 is seen twice.
    for (int i = 0; i < 5; ++i) {
        script.push_back("key PgDn");
        script.push_back(state());
    }
    script.push_back("key Down");
    script.push_back(state());
    // From 81 PgUp goes to 61; from 15 it goes to 0, not below.
    script.push_back("key PgUp");
    script.push_back(state());
    script.push_back("key PgUp");
    script.push_back("key PgUp");
    // Two PgUp lead from 61 to 21, and six steps up to 15, less than a page from the start.
    for (int i = 0; i < 6; ++i) script.push_back("key Up");
    script.push_back(state());
    script.push_back("key PgUp");
    script.push_back(state());
    script.push_back("key Esc");
    run_help(script);
    ASSERT_EQ(snapshots.size(), 9u);
    const int tops[] = {20, 40, 60, 80, 80, 81, 61, 15, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(snapshots[i].rows[0], "line " + std::to_string(tops[i])) << i;
    // Down from 80 scrolled the page: line 100 arrived in the last row.
    EXPECT_EQ(snapshots[5].rows[19], "line 100");
    EXPECT_EQ(snapshots[5].rows[18], "line 99");
}

TEST_F(HelpTest, clicks_jump_only_from_a_linked_line_inside_the_frame) {
    std::vector<Line> lines = numbered_lines(60);
    lines[3].link = 42;
    write_help(help_bytes(lines));
    struct Case {
        const char* what;
        std::string click;
        const char* top_after;
    };
    const std::vector<Case> cases = {
        {"line without a link", click_cell(20, 5 + 4), "line 0"},
        {"frame beside the linked line", click_cell(8, 5 + 3), "line 0"},
        {"outside the window", click_cell(75, 5 + 3), "line 0"},
        {"frame above the text", click_cell(20, 4), "line 0"},
        {"linked line", click_cell(66, 5 + 3), "line 42"},
    };
    std::vector<std::string> script;
    for (const Case& c : cases) {
        script.push_back(c.click);
        script.push_back(state());
    }
    script.push_back("key Esc");
    run_help(script);
    ASSERT_EQ(snapshots.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(snapshots[i].rows[0], cases[i].top_after) << cases[i].what;
    // 42 + 18 = 60 is the last line, so a jump may leave blank rows under it.
    EXPECT_EQ(snapshots.back().rows[18], "line 60");
    EXPECT_EQ(snapshots.back().rows[19], "");
}

// Does the work of run_help by hand, because the text beneath the window has to be drawn and
// recorded between the setup and the call of help().
TEST_F(HelpTest, esc_leaves_and_puts_the_screen_back) {
    write_help(help_bytes(numbered_lines(30)));
    // The screen before the viewer, taken at the viewer's first wait.
    std::string script_path = (dir_ / "script.txt").string();
    setenv("QZ_VIDEO", "headless", 1);
    {
        std::ofstream out(script_path);
        out << "key Down\nkey PgDn\nkey Esc\n";
    }
    setenv("QZ_SCRIPT", script_path.c_str(), 1);
    display_close();
    ASSERT_TRUE(display_open());
    mem_reset_for_tests(64 << 20);
    app_ = std::make_unique<App>();
    init_graphics_screen(app_->view);
    goto_cell(3, 7);
    put_text("beneath", 0xff04);
    int w = screen_max_x() + 1, h = screen_max_y() + 1;
    auto pixels = [&] {
        std::vector<std::uint8_t> v;
        // Copies w bytes of each row, one per pixel, and steps by the pitch, which need not equal
        // the width.
        for (int y = 0; y < h; ++y) v.insert(v.end(), frame_buffer() + y * frame_pitch(), frame_buffer() + y * frame_pitch() + w);
        return v;
    };
    std::vector<std::uint8_t> before = pixels();
    std::string grid_before = text_grid_dump();
    long long bytes_before = bytes_allocated();
    help(*app_);
    EXPECT_EQ(pixels(), before);
    EXPECT_EQ(text_grid_dump(), grid_before);
    EXPECT_EQ(cursor_x(), 3 + 7);
    EXPECT_EQ(cursor_y(), 7);
    EXPECT_EQ(bytes_allocated(), bytes_before);  // the file's block and the window's are freed
}

TEST_F(HelpTest, hostile_counts_are_refused_with_invalid_data) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string three = help_bytes(numbered_lines(2));
    std::string too_many = three;
    too_many[0] = 3;  // H = 3 but only lines 0..2 are there
    std::string negative = three;
    negative.replace(0, 4, std::string("\xff\xff\xff\xff", 4));
    std::string huge = three;
    // The largest 32-bit value: adding one to get the number of lines would already overflow.
    huge.replace(0, 4, std::string("\xff\xff\xff\x7f", 4));
    std::string cut = three.substr(0, three.size() - 1);  // the last line one byte short
    // The lengths are given because a literal with zero bytes would otherwise end at the first
    // one. "count only" has H = 0, which promises one line that is not there.
    const std::vector<Case> cases = {
        {"two bytes", std::string("\0\0", 2)},
        {"count only", std::string("\0\0\0\0", 4)},
        {"negative count", negative},
        {"count beyond the file", too_many},
        {"largest count", huge},
        {"last line cut short", cut},
    };
    for (const Case& c : cases) {
        // SetUp runs once per test, not once per case.
        snapshots.clear();
        write_help(c.bytes);
        // One key for the error box; a viewer that opened anyway would wait for more and end
        // the test program.
        run_help({state(), "key Esc"});
        ASSERT_EQ(snapshots.size(), 1u) << c.what;
        EXPECT_NE(snapshots[0].grid.find("invalid data in qz.hlp"), std::string::npos) << c.what;
        EXPECT_EQ(snapshots[0].grid.find("line 0"), std::string::npos) << c.what;
        EXPECT_EQ(bytes_allocated(), bytes_before_help_) << c.what;
    }
}

TEST_F(HelpTest, bad_links_and_unterminated_text_stay_inside_the_file) {
    std::vector<Line> lines = {
        {1000, "link past the end"},
        {-7, "negative link"},
        {INT_MIN, "smallest link"},
        {-1, std::string("ab\ncd\rX")},
        {0, std::string(kHelpTextBytes, 'A')},  // no terminating zero, last bytes of the file
    };
    write_help(help_bytes(lines));
    run_help({state(), click_cell(20, 5), click_cell(20, 6), click_cell(20, 7), state(), "key Esc"});
    ASSERT_EQ(snapshots.size(), 2u);
    const Snapshot& s = snapshots[0];
    // Shown as links, since their field is not -1; a click on them leads nowhere.
    EXPECT_EQ(s.attrs[0], kLink);
    EXPECT_EQ(s.attrs[1], kLink);
    EXPECT_EQ(s.attrs[2], kLink);
    EXPECT_EQ(s.attrs[3], kNormal);
    EXPECT_EQ(s.rows[3], "ab cd X");  // control characters do not move the text
    // The text fills its field, so the row must stop at the display limit and not run on in search
    // of a zero.
    EXPECT_EQ(s.rows[4], std::string(kHelpTextShown, 'A'));
    EXPECT_EQ(s.attrs[4], kLink);
    EXPECT_EQ(s.rows[5], "");
    EXPECT_EQ(snapshots[1].rows, s.rows);  // the clicks on the bad links did nothing
}

}  // namespace
