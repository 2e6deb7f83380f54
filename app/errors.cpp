#include "app/errors.h"

#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/main_loop.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/strings.h"
#include "ui/status.h"

namespace {

constexpr std::size_t kMessageCut = 40;  // longest message shown in the error box

// How the %s of a message is filled.
enum class Arg { kNone, kBase, kExtension, kUnchanged, kTwoBases };

struct Message {
    int code;
    const char* text;
    Arg arg;
};

const Message kMessages[] = {
    {1, "out of memory", Arg::kNone},
    {2, "can't open %s", Arg::kBase},
    {3, "invalid data in %s", Arg::kBase},
    {4, "images not compatible", Arg::kNone},
    {10, "overflow. image too big", Arg::kNone},
    {11, "error writing %s", Arg::kBase},
    {12, "error reading %s", Arg::kBase},
    {20, "%s is not a valid BMP file", Arg::kBase},
    {21, "%s is not a valid GIF file", Arg::kBase},
    {22, "%s is not a valid PCX file", Arg::kBase},
    {23, "%s is not a valid TIFF file", Arg::kBase},
    {24, "can't decompress %s", Arg::kBase},
    {25, "bits per pixel not 8 or 16 in %s", Arg::kBase},
    {26, "%s is and RGB (24 bit) image", Arg::kBase},
    {28, "unexpected end of file", Arg::kNone},
    {100, "unknown error", Arg::kNone},
    {101, "%s is not a valid image", Arg::kBase},
    {102, "%s is compressed", Arg::kBase},
    {103, "%s is newer version image", Arg::kBase},
    {1000, "no kernel loaded", Arg::kNone},
    {1001, "is a fourier transform", Arg::kNone},
    {1002, "not a fourier transform", Arg::kNone},
    {1003, "no filter loaded", Arg::kNone},
    {1004, "inappropriate scale factor", Arg::kNone},
    {1005, "maximum equals minimum", Arg::kNone},
    {1006, "can't find transfer function", Arg::kNone},
    {1007, "too many images open", Arg::kNone},
    {1008, "%s is not a valid image", Arg::kBase},
    {1009, "no previos roi defined", Arg::kNone},
    {1010, "must select an image", Arg::kNone},
    {1011, "two different images", Arg::kNone},
    {1012, "supply min and max values", Arg::kNone},
    {1013, "must give an image name", Arg::kNone},
    {1014, "previous roi won't fit", Arg::kNone},
    {1015, "nothing to undo", Arg::kNone},
    {1016, "bad image number", Arg::kNone},
    {1017, "%s is not an image stack", Arg::kUnchanged},
    {1018, "constant out of range", Arg::kNone},
    {1019, "%s: no such image", Arg::kUnchanged},
    {1020, "syntax error", Arg::kNone},
    {1021, "%s: unknown command", Arg::kUnchanged},
    {1022, "%s: no such option", Arg::kUnchanged},
    {1023, "invalid operation. %s is an FT", Arg::kBase},
    {1024, "invalid operation. %s not an FT", Arg::kBase},
    {1025, "can't save kernel. none loaded", Arg::kNone},
    {1026, "invalid kernel dimensions", Arg::kNone},
    {1027, "error decompressing JPEG file", Arg::kNone},
    {1028, "error compressing JPEG file", Arg::kNone},
    {1029, "out of memory", Arg::kNone},
    {1030, "can't save %s. use 'convert'", Arg::kExtension},
    {1031, "%s is unknown file type", Arg::kExtension},
    {1032, "%s. unknown file type", Arg::kBase},
    {1033, "%s and %s are of same type", Arg::kTwoBases},
    {1040, "line too long", Arg::kNone},
    {1041, "too many nested loops", Arg::kNone},
    {1042, "%s: undefined variable", Arg::kUnchanged},
    {1043, "run: exit status %s", Arg::kUnchanged},
    {1044, "too many lines", Arg::kNone},
    {1045, "can't delete the only frame of %s", Arg::kUnchanged},
    {1046, "frames too large to tile in 400x300", Arg::kNone},
};

const Message kUnknown = {100, "unknown error", Arg::kNone};

const Message& message_of(ErrorCode code) {
    for (const auto& m : kMessages)
        if (m.code == error_number(code)) return m;
    return kUnknown;
}

std::string extension_of(const std::string& text) {
    std::string ext = split_path(text).ext;
    if (!ext.empty()) ext.erase(0, 1);
    return upper_copy(ext);
}

std::string format(const char* pattern, const std::string& a, const std::string& b = {}) {
    std::string out(std::strlen(pattern) + a.size() + b.size() + 1, '\0');
    int n = std::snprintf(out.data(), out.size(), pattern, a.c_str(), b.c_str());
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

}  // namespace

std::string error_message(const Error& e) {
    // A JPEG file that could not be decoded is named when the reader knows it; the extension
    // already says it is a JPEG file, which keeps the name inside the box.
    if (e.is(ErrorCode::kJpegDecompress) && !e.text.empty()) return format("error decompressing %s", base_name(e.text));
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
    print_error(app, what + ": a batch run cannot answer");
    throw ProgramExit{1};
}

ErrorCode report_error(App& app, const Error& e) {
    // A syntax error carries the usage line of its command, shown on the status line while
    // the box waits (the box itself is too narrow for it).
    const std::string usage = e.is(ErrorCode::kSyntaxError) && !e.text.empty() ? "usage: " + e.text : "";
    if (app.batch.on) {
        print_error(app, usage.empty() ? error_message(e) : error_message(e) + " (" + usage + ")");
        throw ProgramExit{1};
    }
    const std::string text = error_box_text(e, app.macros.running, app.macros.line);
    clear_status(app.view);
    if (!usage.empty()) show_status(app.view, usage.c_str());
    const bool shown = show_error_box(text.c_str());
    if (!usage.empty()) clear_status(app.view);
    if (!shown) {
        // Without memory for the box the message has nowhere else to go.
        std::fprintf(stderr, "qz: %s\n", text.c_str());
        throw ProgramExit{1};
    }
    if (!is_fatal_error(e.code)) return e.code;
    // What a JPEG conversion held when it failed has gone back already; a mark left by any
    // other failure is released here.
    if (e.code != ErrorCode::kUnexpectedEof) mem_release_to_mark();
    if (!app.view.full_screen) draw_blank_command_line(app);
    throw FatalError{e.code};
}

bool ask_yes_no(App& app, const char* question) {
    if (app.batch.on) refuse_in_batch(app, question ? question : "");
    const Answer a = ask_yes_no_box(question);
    if (a == Answer::kNoWindow) {
        // No memory for the box: the question cannot be asked, and the program ends, saying
        // why where it still can.
        std::fprintf(stderr, "qz: %s\n", error_message(ErrorCode::kOutOfMemory).c_str());
        throw ProgramExit{1};
    }
    return a == Answer::kYes;
}

bool ask_overwrite(App& app, const char* name) {
    const std::string text = std::string(name ? name : "") + " exists.  overwrite?";
    return ask_yes_no(app, text.c_str());
}
