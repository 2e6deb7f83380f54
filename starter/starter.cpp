// The starter `qz`: the piece that stands outside the system proper. It settles the run-time
// environment (screen size, display backend, input script, memory budget) from qz.cfg, the
// descriptor of the driver recorded there and its own options, then replaces itself by qz.32
// with the fixed argument layout qz.32 checks. A batch run does not replace the process: the
// starter holds qz.32's code and runs it itself with the same arguments and environment, so
// that a run over one small file pays for one program start, not two.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "base/config_record.h"
#include "base/marker.h"
#include "base/memory.h"
#include "platform/dos/dos.h"
#include "platform/dos/faults.h"
#include "platform/huge_pages.h"
#include "platform/user_dirs.h"

namespace {

constexpr const char* kVersion = "QZ 1.0";
// Without --memory the budget is half of the machine's memory, from 256 MiB (the least the
// program was ever given) to 1 GiB: enough for an 8192 x 8192 image, the result of an
// operation and its undo copy, while a file that claims a far larger picture is still
// refused before anything is read.
constexpr long long kLeastDefaultMemory = 256ll << 20;
constexpr long long kMostDefaultMemory = 1ll << 30;

long long default_memory() {
    const long long machine = dos_machine_memory();
    if (machine < 0) return kLeastDefaultMemory;
    return std::clamp(machine / 2, kLeastDefaultMemory, kMostDefaultMemory);
}

const char* const kResolutions[] = {"640x480", "800x600", "1024x768"};  // by the record's index
static_assert(std::size(kResolutions) == kResolutionCount);

struct StartOptions {
    std::string size;  // WxH, empty: from qz.cfg or the default
    long long memory = default_memory();
    bool headless = false;
    std::string script;
    int zoom = 0;  // 0: not given
    std::string file;
    std::string batch;  // the macro of a batch run
    std::vector<std::string> defines;  // NAME=VALUE
    std::string rc;  // the resource file of a batch run, empty: none
};

void print_usage(std::ostream& out) {
    out << "usage: qz [options] [image-or-macro]\n"
           "  --help            show this text\n"
           "  --version         show the version\n"
           "  --size WxH        screen size: 640x480, 800x600 or 1024x768\n"
           "  --memory BYTES    memory budget of the program (default: half of the machine's\n"
           "                    memory, from 268435456 to 1073741824)\n"
           "  --headless        no window: the screen lives in memory, input comes from --script\n"
           "  --script FILE     input script (one event a line)\n"
           "  --zoom N          window zoom factor\n"
           "  --batch FILE.mac [image]\n"
           "                    run the macro without a window or input and exit when it ends:\n"
           "                    0 when it ran to its end, 1 when an error or a question stopped it\n"
           "                    (the message on standard error); echo lines go to standard output;\n"
           "                    the image, when named, is opened first\n"
           "  --define NAME=VALUE\n"
           "                    set the macro's string variable $NAME before a batch run (repeatable);\n"
           "                    the value is one word wherever the macro puts it\n"
           "  --rc FILE         run FILE as the resource file before a batch run (a batch run reads\n"
           "                    no qz.rc from the current directory)\n"
           "image files read and written, by extension: .i .gif .bmp .pcx .tif .jpg .asc .png\n";
}

bool valid_size(const std::string& s) {
    for (const char* r : kResolutions)
        if (s == r) return true;
    return false;
}

bool parse_count(const std::string& text, long long min, long long max, long long* out) {
    if (text.empty() || text.size() > 18) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max) return false;
    *out = v;
    return true;
}

// Reads options; returns -1 to go on, or the exit code.
int parse_options(int argc, char** argv, StartOptions* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::cerr << "qz: " << name << " needs a value\n";
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--help") {
            print_usage(std::cout);
            return 0;
        } else if (a == "--version") {
            std::cout << kVersion << "\n";
            return 0;
        } else if (a == "--size") {
            const char* v = value("--size");
            if (!v) return 2;
            if (!valid_size(v)) {
                std::cerr << "qz: --size takes 640x480, 800x600 or 1024x768\n";
                return 2;
            }
            o->size = v;
        } else if (a == "--memory") {
            const char* v = value("--memory");
            if (!v) return 2;
            if (!parse_count(v, 1 << 20, 1ll << 40, &o->memory)) {
                std::cerr << "qz: --memory takes a number of bytes from 1048576 on\n";
                return 2;
            }
        } else if (a == "--headless") {
            o->headless = true;
        } else if (a == "--script") {
            const char* v = value("--script");
            if (!v) return 2;
            o->script = v;
        } else if (a == "--zoom") {
            const char* v = value("--zoom");
            if (!v) return 2;
            long long z;
            if (!parse_count(v, 1, 8, &z)) {
                std::cerr << "qz: --zoom takes a whole number from 1 to 8\n";
                return 2;
            }
            o->zoom = static_cast<int>(z);
        } else if (a == "--batch") {
            const char* v = value("--batch");
            if (!v) return 2;
            o->batch = v;
        } else if (a == "--define") {
            const char* v = value("--define");
            if (!v) return 2;
            const std::string d = v;
            const std::size_t eq = d.find('=');
            if (eq == 0 || eq == std::string::npos || d.find('\n') != std::string::npos) {
                std::cerr << "qz: --define takes NAME=VALUE\n";
                return 2;
            }
            o->defines.push_back(d);
        } else if (a == "--rc") {
            const char* v = value("--rc");
            if (!v) return 2;
            o->rc = v;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            std::cerr << "qz: unknown option " << a << " (see qz --help)\n";
            return 2;
        } else if (o->file.empty()) {
            o->file = a;
        } else {
            std::cerr << "qz: only one image or macro file can be named\n";
            return 2;
        }
    }
    if (!o->defines.empty() && o->batch.empty()) {
        std::cerr << "qz: --define goes with --batch\n";
        return 2;
    }
    if (!o->rc.empty() && o->batch.empty()) {
        std::cerr << "qz: --rc goes with --batch\n";
        return 2;
    }
    return -1;
}

// A batch run: headless, with no input script, the macro as the file to run, the image and
// the variables handed on in the environment.
void set_up_batch(const StartOptions& o) {
    setenv("QZ_VIDEO", "headless", 1);
    setenv("QZ_BATCH", "1", 1);
    unsetenv("QZ_SCRIPT");
    std::string defines;
    for (const std::string& d : o.defines) defines += d + "\n";
    setenv("QZ_DEFINES", defines.c_str(), 1);
    if (!o.file.empty())
        setenv("QZ_BATCH_OPEN", o.file.c_str(), 1);
    else
        unsetenv("QZ_BATCH_OPEN");
    // Named on the host's command line, so a host path; qz.32 says when it cannot be read.
    std::error_code ec;
    const std::string rc = o.rc.empty() ? "" : std::filesystem::absolute(o.rc, ec).string();
    if (!rc.empty() && !ec)
        setenv("QZ_BATCH_RC", rc.c_str(), 1);
    else if (!o.rc.empty())
        setenv("QZ_BATCH_RC", o.rc.c_str(), 1);
    else
        unsetenv("QZ_BATCH_RC");
}

// What qzconfig recorded in qz.cfg beside the starter: the resolution and the driver file.
struct Configuration {
    std::string size;    // empty when there is no valid record
    std::string driver;  // driver file name, empty when none is recorded
};

// A missing qz.cfg is no configuration; one that is not a valid record is refused with a line
// on stderr, and the screen keeps its default size (640x480 unless --size says otherwise).
Configuration read_configuration(const std::string& dir) {
    FileHandle f = dos_open(dir + "qz.cfg", "rb");
    if (!f) return {};
    // One byte more than a record, so that a longer file shows itself.
    std::uint8_t bytes[kConfigRecordSize + 1];
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, f.get());
    ConfigRecord record;
    if (decode_config_record(bytes, got, &record)) {
        std::cerr << "qz: ignoring qz.cfg, which is not a valid configuration record\n";
        return {};
    }
    return {kResolutions[record.resolution], record.driver};
}

// What a driver descriptor offers: the display backend and the screen sizes.
struct DriverOffer {
    std::string backend;             // empty: the display layer chooses
    std::vector<std::string> sizes;  // empty: every size
};

// Reads the descriptor of the configured driver, from the drivers directory that install fills
// or from beside the starter (the distribution directory). False when there is none.
bool read_driver(const std::string& dir, const std::string& driver, DriverOffer* offer) {
    if (driver.empty() || driver.find_first_of("/\\:") != std::string::npos) return false;
    FileHandle f = dos_open(dir + "drivers/" + driver, "rb");
    if (!f) f = dos_open(dir + driver, "rb");
    if (!f) return false;
    char line[128];
    while (std::fgets(line, sizeof line, f.get())) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.empty() || text[0] == '#') continue;
        const std::size_t blank = text.find(' ');
        const std::string key = text.substr(0, blank);
        std::string rest = blank == std::string::npos ? "" : text.substr(blank + 1);
        if (key == "backend") {
            offer->backend = rest;
        } else if (key == "sizes") {
            for (std::size_t at = 0; at < rest.size();) {
                std::size_t next = rest.find(' ', at);
                if (next == std::string::npos) next = rest.size();
                if (next > at && valid_size(rest.substr(at, next - at))) offer->sizes.push_back(rest.substr(at, next - at));
                at = next + 1;
            }
        }
    }
    return true;
}

// The C library's allocator backs qz.32's large blocks (planes of several megabytes) with huge
// pages where the system offers them: a 32 MiB plane then costs 16 page faults instead of 8192.
// A setting of the user's own for the allocator's page sizes is left as it is. False when the
// user made one.
bool ask_for_huge_pages() {
    const char* now = std::getenv("GLIBC_TUNABLES");
    std::string tunables = now ? now : "";
    if (tunables.find("glibc.malloc.hugetlb") != std::string::npos) return false;
    tunables += (tunables.empty() ? "" : ":") + std::string("glibc.malloc.hugetlb=1");
    setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
    return true;
}

// A batch run in this process: qz.32's entry with the argument layout it checks, in the
// environment set up for it. The allocator read its settings when this process started, so the
// huge pages it would have asked for are asked for by the budget's blocks instead; the file
// operations the starter made are not counted as the workbench's.
int run_here(const std::vector<std::string>& args, bool huge_pages) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (huge_pages) set_block_advice(advise_huge_pages);
    fault_restart();
    return qz_main(static_cast<int>(copy.size()), argv.data());
}

}  // namespace

int main(int argc, char** argv) {
    StartOptions o;
    int code = parse_options(argc, argv, &o);
    if (code >= 0) return code;

    std::string dir = program_directory();
    // A program directory the user may not write (a package installed by root) keeps the
    // configuration qzconfig wrote into the user's configuration directory, when there is one.
    const std::string user_dir = user_config_dir();
    const bool own = !directory_writable(dir) && !user_dir.empty() && dos_open(user_dir + "/qz.cfg", "rb");
    Configuration config = read_configuration(own ? user_dir + "/" : dir);
    DriverOffer offer;
    const bool have_driver = read_driver(dir, config.driver, &offer);
    std::string size = o.size.empty() ? config.size : o.size;
    // A recorded resolution that the recorded driver does not offer gives way to the driver's first.
    if (o.size.empty() && have_driver && !offer.sizes.empty() &&
        std::find(offer.sizes.begin(), offer.sizes.end(), size) == offer.sizes.end())
        size = offer.sizes.front();
    if (!size.empty()) setenv("QZ_SIZE", size.c_str(), 1);
    // The driver's backend, unless --headless or the environment already names one.
    if (!o.headless && have_driver && (offer.backend == "sdl" || offer.backend == "headless"))
        setenv("QZ_VIDEO", offer.backend.c_str(), 0);
    if (o.headless) setenv("QZ_VIDEO", "headless", 1);
    if (!o.script.empty()) {
        // The script is named on the host's command line, so it is a host path.
        std::error_code ec;
        std::string script = std::filesystem::absolute(o.script, ec).string();
        if (ec || !std::filesystem::is_regular_file(script, ec)) {
            std::cerr << "qz: can't open script " << o.script << "\n";
            return 2;
        }
        setenv("QZ_SCRIPT", script.c_str(), 1);
    }
    if (o.zoom) setenv("QZ_ZOOM", std::to_string(o.zoom).c_str(), 1);
    if (!o.batch.empty()) set_up_batch(o);

    std::string program = dir + "qz.32";
    std::vector<std::string> args = {program, std::string(kStarterMarker, 2) + "qz", std::to_string(o.memory)};
    const std::string& file = o.batch.empty() ? o.file : o.batch;
    if (!file.empty()) args.push_back(file);
    const bool huge_pages = ask_for_huge_pages();
    if (!o.batch.empty()) return run_here(args, huge_pages);
    dos_exec(program, args);
    std::cerr << "qz: can't start " << program << "\n";
    return 1;
}
