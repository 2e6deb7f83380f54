// Fuzz target: the search-pattern compiler and matcher of the list box. The first line is the
// pattern, each further line an item.
#include <string>

#include "fuzz/fuzz_support.h"
#include "ui/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::string pattern(in.until('\n'));
    PatternElement compiled[kCompiledPatternSize];
    const bool good = compile_pattern(pattern.c_str(), compiled);
    while (in.left() > 0) {
        const std::string item(in.until('\n'));
        const bool matched = match_pattern(item.c_str(), compiled);
        fuzz::expect(good || !matched, "a pattern that did not compile matched");
    }
    return 0;
}
