/*
 * Turns an Error into text and decides how it reaches the user and where control goes next. The
 * code picks a table row whose pattern is filled from the error's texts. Interactively the result
 * is cut, given the macro line and shown in a box, while a batch run prints it uncut and ends.
 * Fatal codes and the end of the program leave by exception. The yes/no questions follow the same
 * split: a box, or the end of a batch run.
 */
#include "app/errors.h"

#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/program_exit.h"
#include "base/paths.h"
#include "base/strings.h"
#include "ui/screen.h"
#include "ui/status.h"
#include "ui/text.h"

namespace {

constexpr std::size_t kMessageCut = 40;  // longest message shown in the error box

// How the %s of a message is filled.
enum class Arg { kNone, kBase, kExtension, kUnchanged, kTwoBases };

// The pattern must hold as many %s as arg supplies texts, since format hands it to snprintf: two
// for kTwoBases, none for kNone, one otherwise.
struct Message {
    ErrorCode code;
    const char* text;
    Arg arg;
};

const Message kMessages[] = {
    {ErrorCode::kOutOfMemory, "out of memory", Arg::kNone},
    {ErrorCode::kCantOpen, "can't open %s", Arg::kBase},
    {ErrorCode::kInvalidData, "invalid data in %s", Arg::kBase},
    {ErrorCode::kNotCompatible, "images not compatible", Arg::kNone},
    {ErrorCode::kOverflow, "overflow. image too big", Arg::kNone},
    {ErrorCode::kErrorWriting, "error writing %s", Arg::kBase},
    {ErrorCode::kErrorReading, "error reading %s", Arg::kBase},
    {ErrorCode::kNotBmp, "%s is not a valid BMP file", Arg::kBase},
    {ErrorCode::kNotGif, "%s is not a valid GIF file", Arg::kBase},
    {ErrorCode::kNotPcx, "%s is not a valid PCX file", Arg::kBase},
    {ErrorCode::kNotTiff, "%s is not a valid TIFF file", Arg::kBase},
    {ErrorCode::kCantDecompress, "can't decompress %s", Arg::kBase},
    {ErrorCode::kBitsNot8Or16, "bits per pixel not 8 or 16 in %s", Arg::kBase},
    {ErrorCode::kRgbImage, "%s is and RGB (24 bit) image", Arg::kBase},
    {ErrorCode::kUnexpectedEof, "unexpected end of file", Arg::kNone},
    {ErrorCode::kUnknownError, "unknown error", Arg::kNone},
    {ErrorCode::kNotValidImage, "%s is not a valid image", Arg::kBase},
    {ErrorCode::kCompressedImage, "%s is compressed", Arg::kBase},
    {ErrorCode::kNewerVersion, "%s is newer version image", Arg::kBase},
    {ErrorCode::kNoKernel, "no kernel loaded", Arg::kNone},
    {ErrorCode::kIsFourier, "is a fourier transform", Arg::kNone},
    {ErrorCode::kNotFourier, "not a fourier transform", Arg::kNone},
    {ErrorCode::kNoFilter, "no filter loaded", Arg::kNone},
    {ErrorCode::kBadScaleFactor, "inappropriate scale factor", Arg::kNone},
    {ErrorCode::kMaxEqualsMin, "maximum equals minimum", Arg::kNone},
    {ErrorCode::kNoTransferFunction, "can't find transfer function", Arg::kNone},
    {ErrorCode::kTooManyImages, "too many images open", Arg::kNone},
    {ErrorCode::kNotValidImage2, "%s is not a valid image", Arg::kBase},
    {ErrorCode::kNoPreviousRoi, "no previos roi defined", Arg::kNone},
    {ErrorCode::kMustSelectImage, "must select an image", Arg::kNone},
    {ErrorCode::kTwoDifferentImages, "two different images", Arg::kNone},
    {ErrorCode::kSupplyMinMax, "supply min and max values", Arg::kNone},
    {ErrorCode::kMustGiveName, "must give an image name", Arg::kNone},
    {ErrorCode::kRoiWontFit, "previous roi won't fit", Arg::kNone},
    {ErrorCode::kNothingToUndo, "nothing to undo", Arg::kNone},
    {ErrorCode::kBadImageNumber, "bad image number", Arg::kNone},
    {ErrorCode::kNotAStack, "%s is not an image stack", Arg::kUnchanged},
    {ErrorCode::kConstantOutOfRange, "constant out of range", Arg::kNone},
    {ErrorCode::kNoSuchImage, "%s: no such image", Arg::kUnchanged},
    {ErrorCode::kSyntaxError, "syntax error", Arg::kNone},
    {ErrorCode::kUnknownCommand, "%s: unknown command", Arg::kUnchanged},
    {ErrorCode::kNoSuchOption, "%s: no such option", Arg::kUnchanged},
    {ErrorCode::kIsAnFt, "invalid operation. %s is an FT", Arg::kBase},
    {ErrorCode::kNotAnFt, "invalid operation. %s not an FT", Arg::kBase},
    {ErrorCode::kNoKernelToSave, "can't save kernel. none loaded", Arg::kNone},
    {ErrorCode::kInvalidKernelDimensions, "invalid kernel dimensions", Arg::kNone},
    {ErrorCode::kJpegDecompress, "error decompressing JPEG file", Arg::kNone},
    {ErrorCode::kJpegCompress, "error compressing JPEG file", Arg::kNone},
    {ErrorCode::kJpegOutOfMemory, "out of memory", Arg::kNone},
    {ErrorCode::kCantSaveUseConvert, "can't save %s. use 'convert'", Arg::kExtension},
    {ErrorCode::kUnknownFileType, "%s is unknown file type", Arg::kExtension},
    {ErrorCode::kUnknownFileTypeName, "%s. unknown file type", Arg::kBase},
    {ErrorCode::kSameType, "%s and %s are of same type", Arg::kTwoBases},
    {ErrorCode::kLineTooLong, "line too long", Arg::kNone},
    {ErrorCode::kTooManyLoops, "too many nested loops", Arg::kNone},
    {ErrorCode::kUndefinedVariable, "%s: undefined variable", Arg::kUnchanged},
    {ErrorCode::kCommandFailed, "run: exit status %s", Arg::kUnchanged},
    {ErrorCode::kTooManyLines, "too many lines", Arg::kNone},
    {ErrorCode::kNotSupported, "%s is not supported", Arg::kUnchanged},
    {ErrorCode::kRegionOutside, "region outside image", Arg::kNone},
    {ErrorCode::kOnlyFrame, "can't delete the only frame of %s", Arg::kUnchanged},
    {ErrorCode::kTooLargeToTile, "frames too large to tile in 400x300", Arg::kNone},
};

const Message kUnknown = {ErrorCode::kUnknownError, "unknown error", Arg::kNone};

// The first row with the code wins. The reference is to static data, a row or kUnknown, so a
// caller may keep it.
const Message& message_of(ErrorCode code) {
    for (const auto& m : kMessages)
        if (m.code == code) return m;
    return kUnknown;
}

std::string extension_of(const std::string& text) {
    std::string ext = split_path(text).ext;
    // The first character of a non-empty extension is its dot; without it "a.gif" gives "GIF".
    if (!ext.empty()) ext.erase(0, 1);
    return upper_copy(ext);
}

std::string format(const char* pattern, const std::string& a, const std::string& b = {}) {
    // Large enough whatever the texts hold, as each goes in at most once and replaces its
    // two-character %s. For "can't open %s" and "a.gif" that is 13 + 5 + 1 = 19, of which 16 are
    // used. A second text the pattern does not ask for is ignored.
    std::string out(std::strlen(pattern) + a.size() + b.size() + 1, '\0');
    int n = std::snprintf(out.data(), out.size(), pattern, a.c_str(), b.c_str());
    // Drops the spare room and the terminating zero; a negative result from snprintf gives an
    // empty message.
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

}  // namespace

std::string error_message(const Error& e) {
    // A JPEG file that could not be decoded is named when the reader knows it; the extension
    // already says it is a JPEG file, which keeps the name inside the box.
    if (e.is(ErrorCode::kJpegDecompress) && !e.text.empty()) return format("error decompressing %s", base_name(e.text));
    // A kJpegDecompress error without a text also comes here and gets the general wording of its
    // row.
    const Message& m = message_of(e.code);
    switch (m.arg) {
        case Arg::kNone: return m.text;
        case Arg::kBase: return format(m.text, base_name(e.text));
        case Arg::kExtension: return format(m.text, extension_of(e.text));
        case Arg::kUnchanged: return format(m.text, e.text);
        case Arg::kTwoBases: return format(m.text, base_name(e.text), base_name(e.text2));
    }
    return m.text;
}

std::string error_box_text(const Error& e, bool macro_running, int macro_line) {
    std::string text = error_message(e);
    // Cut before the line number is added, so a long name cannot push the number out. "can't
    // delete the only frame of " takes 31 characters, which leaves 9 for the image name.
    if (text.size() > kMessageCut) text.resize(kMessageCut);
    if (macro_running) text += " in line " + std::to_string(macro_line);
    return text;
}

namespace {

// "qz: error in line 7: can't open a.gif" (the line while a macro runs), on standard error.
void print_error(const App& app, const std::string& message) {
    if (app.macros.running)
        std::fprintf(stderr, "qz: error in line %d: %s\n", app.macros.line, message.c_str());
    else
        std::fprintf(stderr, "qz: error: %s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace

void refuse_in_batch(App& app, const std::string& what) {
    // Goes out through print_error, so that a question asked from a macro is reported with its
    // line number.
    print_error(app, what + ": a batch run cannot answer");
    throw ProgramExit{1};
}

void report_error(App& app, const Error& e) {
    // A syntax error carries the usage line of its command, shown on the status line while
    // the box waits (the box itself is too narrow for it).
    const std::string usage = e.is(ErrorCode::kSyntaxError) && !e.text.empty() ? "usage: " + e.text : "";
    // Comes before any screen call, since a batch run has nobody to close a box. The usage follows
    // the message in parentheses, as there is no status line to carry it.
    if (app.batch.on) {
        print_error(app, usage.empty() ? error_message(e) : error_message(e) + " (" + usage + ")");
        throw ProgramExit{1};
    }
    const std::string text = error_box_text(e, app.macros.running, app.macros.line);
    // Cleared first so that the usage does not mix with an older status, and cleared again after
    // the box so that it does not outlive the error.
    clear_status(app.view);
    if (!usage.empty()) show_status(app.view, usage.c_str());
    const bool shown = show_error_box(text.c_str());
    if (!usage.empty()) clear_status(app.view);
    if (!shown) {
        // Without memory for the box the message has nowhere else to go.
        std::fprintf(stderr, "qz: %s\n", text.c_str());
        throw ProgramExit{1};
    }
    // An ordinary error goes back to the caller once the box is answered, so the caller must
    // return by itself, as cmd_range does before it changes anything.
    if (!is_fatal_error(e.code)) return;
    // The throw skips the rest of the command, so the row is blanked beforehand; in full-screen
    // view it is left alone.
    if (!app.view.full_screen) draw_blank_command_line(app);
    throw FatalError{e.code};
}

bool ask_yes_no(App& app, const char* question) {
    // refuse_in_batch throws, so no box opens in a batch run. A null question becomes an empty
    // text because a std::string cannot be built from null.
    if (app.batch.on) refuse_in_batch(app, question ? question : "");
    const Answer a = ask_yes_no_box(question);
    if (a == Answer::kNoWindow) {
        // No memory for the box: the question cannot be asked, and the program ends, saying
        // why where it still can.
        std::fprintf(stderr, "qz: %s\n", error_message(ErrorCode::kOutOfMemory).c_str());
        throw ProgramExit{1};
    }
    // Whatever else the box returns counts as no, so only a definite yes permits an overwrite.
    return a == Answer::kYes;
}

bool ask_overwrite(App& app, const char* name) {
    const std::string text = std::string(name ? name : "") + " exists.  overwrite?";
    return ask_yes_no(app, text.c_str());
}

void draw_blank_command_line(App&) {
    static const std::string blank(kCommandLineLength, ' ');
    // Writing the blanks means moving the cursor to the command row, so its position is taken here
    // and put back at the end.
    int x = cursor_x(), y = cursor_y();
    goto_cell(kCommandColumn, command_row());
    put_text(blank.c_str(), kAttrCommandRow);
    goto_cell(x, y);
}
