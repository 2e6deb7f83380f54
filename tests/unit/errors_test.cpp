/*
 * Checks the wording of error messages and the screen output built on it: the error box, the
 * status line and the yes/no question. The message tests call the text functions directly. The
 * screen tests start a headless display fed by a script file, let the code under test draw its
 * box, and have the script dump the screen while the box waits for a key. The dump is read back
 * once the call has returned, because by then the box is gone from the screen. Each start_screen
 * call replaces the display, the script and the memory budget, so it must come before anything is
 * drawn.
 */
#include "app/errors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/program_exit.h"
#include "base/memory.h"
#include "base/paths.h"
#include "platform/display.h"
#include "ui/screen.h"
#include "ui/status.h"
#include "ui/text.h"

namespace {

// Writes the script lines to a fresh file in the test's scratch directory; returns its path.
std::string write_error_script(const std::vector<std::string>& lines) {
    // Numbering the files keeps scripts apart when one test starts several screens. TempDir ends
    // in a separator, so the name can be appended directly.
    static int run = 0;
    std::string path = testing::TempDir() + "errors_script_" + std::to_string(run++) + ".txt";
    std::ofstream out(path);
    for (const auto& line : lines) out << line << "\n";
    return path;
}

// A fresh headless 640x480 screen (80 x 30 cells) whose input is the given script lines, with
// a fresh memory budget and a fresh application (not full screen, no macro running). When the
// code under test waits for more input than the script holds, the test program ends with
// code 124.
std::unique_ptr<App> start_screen(const std::vector<std::string>& script) {
    const std::string path = write_error_script(script);
    // The display takes its driver and script from the environment, so these are set before
    // display_open. An open display is closed first, so that the new script is the one read.
    setenv("QZ_VIDEO", "headless", 1);
    setenv("QZ_SCRIPT", path.c_str(), 1);
    unsetenv("QZ_SIZE");
    display_close();
    EXPECT_TRUE(display_open());
    // The budget is 64 << 20, or 67,108,864 bytes, and replaces whatever limit an earlier test
    // set.
    mem_reset_for_tests(64 << 20);
    set_video_mode(kGraphicsMode);
    init_text_grid();
    return std::make_unique<App>();
}

std::string dump_path(const char* name) { return testing::TempDir() + name; }

// Lines of a dump the script wrote.
std::vector<std::string> read_dump(const std::string& path) {
    // A missing file gives no lines at all, which is why callers assert the count of 30 before
    // they index into the result.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string row_text(int x, int y, int n) {
    // Cells are numbered from 1, while positions in a dumped line count from 0: column 30 is index
    // 29.
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(shadow_char(x + i, y));
    return s;
}

std::string trimmed(const std::string& s) {
    // A string of blanks has no first or last character to find and gives an empty result. For "
    // ab " the bounds are 2 and 3, so two characters are kept.
    std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

TEST(ErrorMessages, every_code_of_the_table_and_its_argument_form) {
    struct Case {
        int code;
        const char* text1;
        const char* text2;
        const char* message;
    };
    const char* path = "C:\\Images\\Sub\\Moon.GIF";
    // Messages about files show the lower-case base name, while codes such as 1017, 1019 and 1021
    // show their argument unchanged. Code 1031 shows only the extension in capitals, and nothing
    // when there is none, which leaves the leading blank. Numbers without a message, such as 5 and
    // -1, fall back to "unknown error".
    const Case cases[] = {
        {1, path, nullptr, "out of memory"},
        {2, path, nullptr, "can't open moon.gif"},
        {3, path, nullptr, "invalid data in moon.gif"},
        {4, nullptr, nullptr, "images not compatible"},
        {10, nullptr, nullptr, "overflow. image too big"},
        {11, path, nullptr, "error writing moon.gif"},
        {12, path, nullptr, "error reading moon.gif"},
        {20, path, nullptr, "moon.gif is not a valid BMP file"},
        {21, path, nullptr, "moon.gif is not a valid GIF file"},
        {22, path, nullptr, "moon.gif is not a valid PCX file"},
        {23, path, nullptr, "moon.gif is not a valid TIFF file"},
        {24, path, nullptr, "can't decompress moon.gif"},
        {25, path, nullptr, "bits per pixel not 8 or 16 in moon.gif"},
        {26, path, nullptr, "moon.gif is and RGB (24 bit) image"},
        {28, nullptr, nullptr, "unexpected end of file"},
        {100, nullptr, nullptr, "unknown error"},
        {101, path, nullptr, "moon.gif is not a valid image"},
        {102, path, nullptr, "moon.gif is compressed"},
        {103, path, nullptr, "moon.gif is newer version image"},
        {1000, nullptr, nullptr, "no kernel loaded"},
        {1001, nullptr, nullptr, "is a fourier transform"},
        {1002, nullptr, nullptr, "not a fourier transform"},
        {1003, nullptr, nullptr, "no filter loaded"},
        {1004, nullptr, nullptr, "inappropriate scale factor"},
        {1005, nullptr, nullptr, "maximum equals minimum"},
        {1006, nullptr, nullptr, "can't find transfer function"},
        {1007, nullptr, nullptr, "too many images open"},
        {1008, path, nullptr, "moon.gif is not a valid image"},
        {1009, nullptr, nullptr, "no previos roi defined"},
        {1010, nullptr, nullptr, "must select an image"},
        {1011, nullptr, nullptr, "two different images"},
        {1012, nullptr, nullptr, "supply min and max values"},
        {1013, nullptr, nullptr, "must give an image name"},
        {1014, nullptr, nullptr, "previous roi won't fit"},
        {1015, nullptr, nullptr, "nothing to undo"},
        {1016, nullptr, nullptr, "bad image number"},
        {1017, "Moon.A", nullptr, "Moon.A is not an image stack"},
        {1018, nullptr, nullptr, "constant out of range"},
        {1019, "Moon.A", nullptr, "Moon.A: no such image"},
        {1020, nullptr, nullptr, "syntax error"},
        {1021, "Frob", nullptr, "Frob: unknown command"},
        {1022, "D:\\x", nullptr, "D:\\x: no such option"},
        {1023, path, nullptr, "invalid operation. moon.gif is an FT"},
        {1024, path, nullptr, "invalid operation. moon.gif not an FT"},
        {1025, nullptr, nullptr, "can't save kernel. none loaded"},
        {1026, nullptr, nullptr, "invalid kernel dimensions"},
        {1027, nullptr, nullptr, "error decompressing JPEG file"},
        {1028, nullptr, nullptr, "error compressing JPEG file"},
        {1029, nullptr, nullptr, "out of memory"},
        {1030, "c:\\a\\photo.gif", nullptr, "can't save GIF. use 'convert'"},
        {1031, "photo.Tif", nullptr, "TIF is unknown file type"},
        {1031, "noext", nullptr, " is unknown file type"},
        {1032, "A:\\X\\Photo.XYZ", nullptr, "photo.xyz. unknown file type"},
        {1033, "c:\\One.GIF", "d:/two/TWO.bmp", "one.gif and two.bmp are of same type"},
        {5, path, nullptr, "unknown error"},
        {8, nullptr, nullptr, "unknown error"},
        {27, nullptr, nullptr, "unknown error"},
        {-1, nullptr, nullptr, "unknown error"},
        {2, nullptr, nullptr, "can't open "},
    };
    for (const auto& c : cases) {
        // A null in the table stands for an argument that was not given and becomes an empty
        // string. The cast lets any number be tried, including ones without a message.
        const Error e{static_cast<ErrorCode>(c.code), c.text1 ? c.text1 : "", c.text2 ? c.text2 : ""};
        EXPECT_EQ(error_message(e), c.message) << c.code;
    }
}

TEST(ErrorMessages, base_name_drops_drive_and_directory_and_lower_cases) {
    EXPECT_EQ(base_name("C:\\DIR\\Sub\\Photo.GIF"), "photo.gif");
    // A colon ends the drive part even when no backslash follows it.
    EXPECT_EQ(base_name("a:X.I"), "x.i");
    EXPECT_EQ(base_name("dir/File"), "file");
    EXPECT_EQ(base_name(""), "");
    // A null name is accepted and treated like an empty one.
    EXPECT_EQ(base_name(nullptr), "");
}

TEST(ErrorMessages, box_text_is_cut_at_40_and_the_macro_line_follows_the_cut) {
    const Error long_name{ErrorCode::kCantOpen, "a_very_long_file_name_that_goes_on_and_on.gif"};
    const std::string out = error_box_text(long_name, false, 7);
    // The words "can't open " take 11 of the 40 characters, which leaves 29 for the name.
    EXPECT_EQ(out, "can't open a_very_long_file_name_that_go");
    EXPECT_EQ(out.size(), 40u);
    // The line number is added after the cut, so a long name cannot push it out; the result here
    // is 50 characters long.
    EXPECT_EQ(error_box_text(long_name, true, 7), "can't open a_very_long_file_name_that_go in line 7");
    EXPECT_EQ(error_box_text(ErrorCode::kNothingToUndo, true, 7), "nothing to undo in line 7");
}

TEST(ReportError, shows_the_box_waits_and_restores_the_screen) {
    const std::string path = dump_path("errors_box.txt");
    // The script advances when the program asks for input, so the dump is taken while the box is
    // up, and Esc then dismisses it.
    auto app = start_screen({"dump " + path, "key Esc"});
    const std::string before = text_grid_dump();
    report_error(*app, ErrorCode::kCantOpen, "C:\\X\\Moon.GIF");
    // The box must put back every cell it covered.
    EXPECT_EQ(text_grid_dump(), before);
    auto lines = read_dump(path);
    // Guards the indexing below; a dump that was not written would have no lines.
    ASSERT_EQ(lines.size(), 30u);
    // The box spans columns 18..62 and rows 10..17; its rows are centred between the edges.
    EXPECT_EQ(lines[11].substr(36, 6), "ERROR!");
    EXPECT_EQ(trimmed(lines[13]), "can't open moon.gif");
    // The message is 19 characters long, so it starts at column (18 + 62 - 19) / 2 = 30.
    // Subtracting 1 turns the column into a string index.
    EXPECT_EQ(lines[13].find("can't"), static_cast<std::size_t>((18 + 62 - 19) / 2 - 1));
    // The same centring gives column 32 for these 15 characters, hence index 31.
    EXPECT_EQ(lines[15].substr(31, 15), "[press any key]");
}

TEST(ReportError, the_box_names_the_macro_line_being_run) {
    const std::string path = dump_path("errors_box_macro.txt");
    auto app = start_screen({"dump " + path, "key Esc"});
    // The line number is added only while a macro runs, so both fields are set.
    app->macros.running = 1;
    app->macros.line = 12;
    report_error(*app, Error{ErrorCode::kNoSuchImage, "Moon.A"});
    auto lines = read_dump(path);
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(trimmed(lines[13]), "Moon.A: no such image in line 12");
}

TEST(ReportError, a_fatal_code_throws_after_the_box_and_wipes_the_command_row) {
    // Each of the two reports below waits for a key of its own.
    auto app = start_screen({"key Esc", "key Esc"});
    goto_cell(11, 30);
    put_text("half typed", 0xff04);
    try {
        report_error(*app, ErrorCode::kUnexpectedEof);
        FAIL() << "no FatalError";
    } catch (const FatalError& e) {
        // The exception carries the code, so whoever catches it can still tell which error ended
        // the work.
        EXPECT_EQ(e.code, ErrorCode::kUnexpectedEof);
    }
    // The wipe covers columns 11 to 75 and leaves the attribute as it was, so the prompt to the
    // left and the colour of the row survive.
    EXPECT_EQ(row_text(11, 30, 65), std::string(65, ' '));
    EXPECT_EQ(shadow_attr(11, 30), 0xff04);

    // In full-screen mode the command row is left alone.
    goto_cell(11, 30);
    put_text("kept", 0xff04);
    app->view.full_screen = 1;
    // The error is still fatal in full-screen mode; only the wiping of the row is skipped.
    EXPECT_THROW(report_error(*app, ErrorCode::kJpegCompress), FatalError);
    EXPECT_EQ(row_text(11, 30, 4), "kept");
}

TEST(StatusLine, writes_inside_the_frame_and_does_nothing_in_full_screen) {
    // The script is empty, so a status call that waited for input would end the test program.
    auto app = start_screen({});
    View& view = app->view;
    const int row = status_row();
    // A marker in the last column shows whether a write runs over the frame.
    goto_cell(80, row);
    put_char('Z', 0xff00);
    show_status(view, "loading moon.i...");
    // The text starts in column 3, after one blank, and blanks follow it.
    EXPECT_EQ(row_text(2, row, 20), " loading moon.i...  ");
    clear_status(view);
    // Clearing covers columns 2 to 79, up to but not including the marker.
    EXPECT_EQ(row_text(2, row, 78), std::string(78, ' '));
    EXPECT_EQ(shadow_char(80, row), 'Z');  // the frame column is not written

    view.full_screen = 1;
    show_status(view, "hidden");
    // The row was cleared just before, so blanks here mean that nothing was written.
    EXPECT_EQ(row_text(3, row, 6), "      ");
    goto_cell(3, row);
    put_text("image", 0);
    clear_status(view);
    // Clearing must leave the row alone too, since in full-screen mode it may hold part of the
    // image.
    EXPECT_EQ(row_text(3, row, 5), "image");
}

TEST(AskYesNo, cuts_the_question_at_34_and_answers_only_to_y_or_n) {
    const std::string path = dump_path("errors_ask.txt");
    const std::string question = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";  // 50 characters
    // Enter, both mouse buttons and q must be passed over until Y arrives. If Y were not accepted
    // either, the script would run out and end the program.
    auto app = start_screen({"dump " + path, "key Enter", "click 300 200", "rclick", "type q", "type Y"});
    EXPECT_TRUE(ask_yes_no(*app, question.c_str()));
    auto lines = read_dump(path);
    ASSERT_EQ(lines.size(), 30u);
    // The box spans columns 22..58 and rows 10..17.
    EXPECT_EQ(lines[11].substr(35, 8), "WARNING!");
    // The 34 characters kept are the ten digits and the letters a to x.
    EXPECT_EQ(trimmed(lines[13]), question.substr(0, 34));
    EXPECT_EQ(lines[15].substr(35, 8), "[y or n]");

    // A new screen brings a new script, so no input is left over from the question before.
    app = start_screen({"type x", "type n"});
    EXPECT_FALSE(ask_yes_no(*app, "quit?"));
    app = start_screen({"type N"});
    EXPECT_FALSE(ask_yes_no(*app, "quit?"));
}

TEST(AskYesNo, ask_overwrite_names_the_file_unchanged) {
    const std::string path = dump_path("errors_overwrite.txt");
    auto app = start_screen({"dump " + path, "type y"});
    EXPECT_TRUE(ask_overwrite(*app, "Moon.GIF"));
    auto lines = read_dump(path);
    ASSERT_EQ(lines.size(), 30u);
    // Unlike the error messages, the question keeps the case of the name. At 28 characters it
    // stays below the cut.
    EXPECT_EQ(trimmed(lines[13]), "Moon.GIF exists.  overwrite?");
}

TEST(AskYesNo, a_question_without_memory_for_its_box_ends_the_program_with_a_failure_and_a_message) {
    auto app = start_screen({"type y"});
    // With the limit equal to what is already in use, the next allocation fails. The screen and
    // the application are set up beforehand because they need memory themselves.
    set_memory_limit(bytes_allocated());  // not a byte for the box's saved screen
    testing::internal::CaptureStderr();
    // Stays at -1 if the call returns normally, so a question answered without its box fails the
    // check below.
    int code = -1;
    try {
        (void)ask_yes_no(*app, "quit?");
    } catch (const ProgramExit& e) {
        code = e.code;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // Restores a working budget, so that the exhausted limit does not carry over into later tests.
    mem_reset_for_tests(64 << 20);
    EXPECT_EQ(code, 1) << "the program must not end with success in silence";
    EXPECT_EQ(said, "qz: out of memory\n");
}
