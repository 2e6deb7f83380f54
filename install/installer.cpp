#include "install/installer.h"

#include <cstdio>
#include <string>

#include "base/strings.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos/dos.h"
#include "ui/console_surface.h"
#include "ui/dialogs.h"
#include "ui/text.h"

const char* const kProgramFiles[] = {"qz.exe",     "qz.32",    "qz.hlp",   "bitmaps",  "emu387", "qzconfig.exe",
                                     "qz.doc",     "readme.txt", "demo.bat", "demo.mac", nullptr};
const char* const kDriverFiles[] = {
    "acumos.drv",  "aheada.drv",   "aheadb.drv",  "ati.drv",     "atigupro.drv", "atiultra.drv",
    "ativga.drv",  "chips.drv",    "et3000.drv",  "et4000.drv",  "everex.drv",   "genoa.drv",
    "newss24x.drv", "oak.drv",     "paradise.drv", "realtek.drv", "sparadis.drv", "ss24x.drv",
    "stdvga.drv",  "stealth.drv",  "tr8900.drv",  "trident.drv", "tseng3k.drv",  "tseng4k.drv",
    "vesa.drv",    "vesanew.drv",  "video7.drv",  "wd90c3x.drv", "wdvanila.drv", "vga.drv",
    nullptr};
const char* const kSampleFiles[] = {"seashore.jpg", "neuron.i", "meteor.bmp", nullptr};

namespace {

constexpr int kMessageRow = kConsoleRows;
constexpr int kBoxWidth = 65;
constexpr std::size_t kCopyBlock = 4096;

bool ends_in_separator(const std::string& dir) { return !dir.empty() && (dir.back() == '\\' || dir.back() == '/'); }

// Writes text at column 1 of the message row, cut at the screen's edge.
void write_message(const std::string& text) {
    goto_cell(1, kMessageRow);
    for (std::size_t i = 0; i < text.size() && i < static_cast<std::size_t>(kConsoleColumns); ++i)
        put_char(static_cast<unsigned char>(text[i]), kConsoleTextAttr);
}

void blank_message(int count) { write_message(std::string(static_cast<std::size_t>(count), ' ')); }

// The last message: the row is blanked over `blanks` columns, then the message is written
// from its start.
InstallEnding finish(int code, int blanks, const std::string& message) {
    blank_message(blanks);
    write_message(message);
    return {code, message};
}

InstallEnding file_error(const char* what, const std::string& path) {
    return finish(kInstallFailed, 74, std::string("Error ") + what + " '" + path + "'  QZ not installed.");
}

// One directory question; false after Esc. A text longer than the box would be cut short
// without a sign, so the box then starts empty.
bool ask_directory(const char* hint, const char* title, std::string* dir) {
    write_message(hint);
    char buffer[kBoxWidth + 1] = "";
    if (dir->size() <= static_cast<std::size_t>(kBoxWidth)) std::snprintf(buffer, sizeof buffer, "%s", dir->c_str());
    if (ask_text(10, 8, kBoxWidth, kConsoleBoxAttr, buffer, title) == Entry::kCancelled) return false;
    *dir = buffer;
    return true;
}

// Copies one file byte for byte in blocks of 4096. The copy is written beside its target and
// put in its place only when complete, so a copy that fails leaves nothing under the name.
InstallEnding copy_file(const std::string& from, const std::string& to) {
    FileHandle in = dos_open(from, "rb");
    if (!in) return file_error("opening", from);
    ReplaceFile out;
    if (!out.open(to, "wb")) return file_error("opening", to);
    write_message(("copying " + from + " => " + to + std::string(26, ' ')).substr(0, 79));
    console_show_cursor(false);
    console_flush();

    unsigned char block[kCopyBlock];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, in.get());
        if (n == 0) break;
        if (std::fwrite(block, 1, n, out.get()) != n) return file_error("writing", to);
    }
    if (std::ferror(in.get())) return file_error("reading", from);
    // A copy of a program stays a program (qzconfig.exe is started from the target).
    (void)out.take_permissions_of(from);
    if (!out.commit()) return file_error("writing", to);
    return {};
}

InstallEnding copy_list(const char* const* names, const std::string& from_dir, const std::string& to_dir) {
    for (const char* const* name = names; *name; ++name) {
        InstallEnding ending = copy_file(join_path(from_dir, *name), join_path(to_dir, *name));
        if (ending.code != 0) return ending;
    }
    return {};
}

}  // namespace

InstallPlan plan_from_arguments(int count, const char* const* args, const std::string& source_default) {
    InstallPlan plan;
    plan.source_dir = source_default;
    if (count == 1 || count == 2) {
        plan.source_dir = args[0];
        plan.ask_source = false;
    }
    if (count == 2) {
        plan.target_dir = args[1];
        plan.ask_target = false;
    }
    return plan;
}

std::string join_path(const std::string& dir, const std::string& name) {
    return ends_in_separator(dir) ? dir + name : dir + "\\" + name;
}

InstallEnding run_install(InstallPlan* plan) {
    clear_text_console();
    goto_cell(35, 1);
    put_text("QZ Install", kConsoleTextAttr);
    goto_cell(35, 2);
    put_text("==========", kConsoleTextAttr);

    for (;;) {
        if (plan->ask_source &&
            !ask_directory("Enter directory where source files may be found", "Source directory", &plan->source_dir))
            return finish(kInstallCancelled, 49, "QZ not installed.");
        if (plan->ask_target && !ask_directory("Enter directory where you wish install to place qz files",
                                               "Target directory", &plan->target_dir))
            return finish(kInstallCancelled, 49, "QZ not installed.");
        if (!equal_ignoring_case(plan->source_dir, plan->target_dir)) break;
        console_beep(500, 100);
        write_message("source directory and target directory are the same         ");
        console_flush();
        delay_ms(3000);
        blank_message(kConsoleColumns);
        plan->ask_source = plan->ask_target = true;
    }

    std::string source = lower_copy(plan->source_dir);
    std::string target = lower_copy(plan->target_dir);
    // The target may exist already; when it cannot be made, the first copy says so. The
    // directories above it are made too (a user's ~/.local/share may not be there yet).
    for (std::size_t at = target.find('\\', 3); at != std::string::npos; at = target.find('\\', at + 1))
        (void)dos_mkdir(target.substr(0, at));
    (void)dos_mkdir(target);
    if (ends_in_separator(source)) source.pop_back();
    if (ends_in_separator(target)) target.pop_back();
    blank_message(kConsoleColumns);
    goto_cell(1, kMessageRow);
    console_set_cursor(1, kMessageRow);

    if (InstallEnding e = copy_list(kProgramFiles, source, target); e.code != 0) return e;
    const std::string drivers = join_path(target, "drivers");
    (void)dos_mkdir(drivers);
    if (InstallEnding e = copy_list(kDriverFiles, source, drivers); e.code != 0) return e;
    if (InstallEnding e = copy_list(kSampleFiles, source, target); e.code != 0) return e;

    blank_message(kConsoleColumns);
    plan->target_dir = target;
    return {};
}
