// The starter `qz`: the piece that stands outside the system proper. It settles the run-time
// environment (screen size, display backend, input script, memory budget) from qz.cfg and its
// own options, then replaces itself by qz.32 with the fixed argument layout qz.32 checks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/marker.h"
#include "platform/dos/dos.h"

namespace {

constexpr const char* kVersion = "QZ 1.0";
constexpr long long kDefaultMemory = 256ll << 20;
constexpr int kConfigSize = 190;
constexpr std::uint16_t kConfigMagic = 0x8256;
const char* const kResolutions[] = {"640x480", "800x600", "1024x768"};

struct StartOptions {
    std::string size;  // WxH, empty: from qz.cfg or the default
    long long memory = kDefaultMemory;
    bool headless = false;
    std::string script;
    int zoom = 0;  // 0: not given
    std::string file;
};

void print_usage(std::ostream& out) {
    out << "usage: qz [options] [image-or-macro]\n"
           "  --help            show this text\n"
           "  --version         show the version\n"
           "  --size WxH        screen size: 640x480, 800x600 or 1024x768\n"
           "  --memory BYTES    memory budget of the program (default 268435456)\n"
           "  --headless        no window: the screen lives in memory, input comes from --script\n"
           "  --script FILE     input script (one event a line)\n"
           "  --zoom N          window zoom factor\n";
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
    return -1;
}

// The screen size recorded by qzconfig in qz.cfg beside the starter, or empty.
std::string configured_size(const std::string& dir) {
    FileHandle f = dos_open(dir + "qz.cfg", "rb");
    if (!f) return "";
    unsigned char record[kConfigSize];
    if (std::fread(record, 1, kConfigSize, f.get()) != kConfigSize) return "";
    unsigned magic = record[0] | record[1] << 8;
    unsigned resolution = record[2] | record[3] << 8;
    if (magic != kConfigMagic || resolution > 2) return "";
    return kResolutions[resolution];
}

}  // namespace

int main(int argc, char** argv) {
    StartOptions o;
    int code = parse_options(argc, argv, &o);
    if (code >= 0) return code;

    std::string dir = program_directory();
    std::string size = o.size.empty() ? configured_size(dir) : o.size;
    if (!size.empty()) setenv("QZ_SIZE", size.c_str(), 1);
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

    std::string program = dir + "qz.32";
    std::vector<std::string> args = {program, std::string(kStarterMarker, 2) + "qz", std::to_string(o.memory)};
    if (!o.file.empty()) args.push_back(o.file);
    dos_exec(program, args);
    std::cerr << "qz: can't start " << program << "\n";
    return 1;
}
