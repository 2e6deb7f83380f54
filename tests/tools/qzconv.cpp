// Test driver for the file converters: `qzconv OPERATION INPUT OUTPUT` runs one reader or
// writer on a headless screen (error boxes are answered by the script in QZ_SCRIPT) and exits
// with the converter's result, so tests can pit every format against peer programs.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/errors.h"
#include "formats/ascii.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/tiff.h"
#include "base/memory.h"
#include "platform/display.h"
#include "ui/screen.h"

namespace {

struct Operation {
    const char* name;
    int (*run)(const char*, const char*);
};

const Operation kOperations[] = {
    {"read-gif", read_gif},     {"write-gif", write_gif},     {"read-bmp", read_bmp},
    {"write-bmp", write_bmp},   {"read-pcx", read_pcx},       {"write-pcx", write_pcx},
    {"read-tiff", read_tiff},   {"write-tiff", write_tiff},   {"read-jpeg", read_jpeg},
    {"write-jpeg", write_jpeg}, {"read-ascii", read_ascii},   {"write-ascii", write_ascii},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: qzconv OPERATION INPUT OUTPUT\n";
        return 2;
    }
    const char* budget = std::getenv("QZ_MEMORY");
    memory_limit = budget ? std::atoll(budget) : 256ll << 20;
    if (!display_open()) return 2;
    init_graphics_screen();
    for (const auto& op : kOperations) {
        if (std::strcmp(op.name, argv[1]) != 0) continue;
        int result;
        try {
            result = op.run(argv[2], argv[3]);
        } catch (const FatalError& e) {
            result = e.code;
        }
        std::cout << "result " << result << " blocks " << block_count << " bytes " << bytes_allocated << "\n";
        return result == 0 ? 0 : (result & 0xff ? result & 0xff : 1);
    }
    std::cerr << "qzconv: unknown operation " << argv[1] << "\n";
    return 2;
}
