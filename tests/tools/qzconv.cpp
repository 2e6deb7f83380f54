// Test driver for the file converters: `qzconv OPERATION INPUT OUTPUT` runs one reader or
// writer, shows its error in the program's error box on a headless screen (answered by the
// script in QZ_SCRIPT) and exits with the converter's result, so tests can pit every format
// against peer programs. Bare names lie in the current directory.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "app/app.h"
#include "app/errors.h"
#include "app/file_types.h"
#include "base/memory.h"
#include "platform/display.h"
#include "ui/screen.h"

namespace {

struct Operation {
    const char* name;
    int type;
    bool write;
};

const Operation kOperations[] = {
    {"read-gif", kTypeGif, false},   {"write-gif", kTypeGif, true},     {"read-bmp", kTypeBmp, false},
    {"write-bmp", kTypeBmp, true},   {"read-pcx", kTypePcx, false},     {"write-pcx", kTypePcx, true},
    {"read-tiff", kTypeTiff, false}, {"write-tiff", kTypeTiff, true},   {"read-jpeg", kTypeJpeg, false},
    {"write-jpeg", kTypeJpeg, true}, {"read-ascii", kTypeAscii, false}, {"write-ascii", kTypeAscii, true},
    {"read-png", kTypePng, false},   {"write-png", kTypePng, true},
};

// The program itself; main turns an end of the input into the exit it calls for.
int run(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: qzconv OPERATION INPUT OUTPUT\n";
        return 2;
    }
    const char* budget = std::getenv("QZ_MEMORY");
    set_memory_limit(budget ? std::atoll(budget) : 256ll << 20);
    if (!display_open()) return 2;
    auto app = std::make_unique<App>();
    init_graphics_screen(app->view);
    for (const auto& op : kOperations) {
        if (std::strcmp(op.name, argv[1]) != 0) continue;
        const Error e = op.write ? write_foreign(*app, op.type, argv[2], argv[3]) : read_foreign(*app, op.type, argv[2], argv[3]);
        int result = 0;
        if (e) {
            try {
                report_error(*app, e);
                result = error_number(e.code);
            } catch (const FatalError& f) {
                result = error_number(f.code);
            }
        }
        std::cout << "result " << result << " blocks " << block_count() << " bytes " << bytes_allocated()
                  << " peak " << peak_bytes() << "\n";
        return result == 0 ? 0 : (result & 0xff ? result & 0xff : 1);
    }
    std::cerr << "qzconv: unknown operation " << argv[1] << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const InputEnded& e) {
        return input_ended_exit(e);
    }
}
