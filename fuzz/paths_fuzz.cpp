// Fuzz target: path splitting and the DOS path mapping (drive letters, both separators,
// case-insensitive lookup, ".." and the length limit), over a small tree in the scratch
// directory that drive D: names.
#include <string>

#include "base/paths.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos/dos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz;
    static const bool tree = [] {
        fs::create_directories(scratch() / "Dir" / "Sub");
        put_file("Dir/Sub/File.GIF", "x");
        setenv("QZ_DRIVE_D", scratch().c_str(), 1);
        return true;
    }();
    (void)tree;
    Input in(data, size);
    const std::string pattern(in.until('\n'));
    const std::string text(in.rest());
    const SplitPath s = split_path(text);
    expect(s.drive.size() + s.dir.size() + s.name.size() + s.ext.size() <= text.size(), "a split path longer than the path");
    expect(s.ext.size() <= 4, "an extension longer than a dot and three characters");
    (void)base_name(text);
    (void)with_extension(text, ".i");
    const std::string host = host_path(text);
    expect(host.size() < 4096, "a host path beyond any limit");
    (void)dos_absolute_path(text);
    (void)dos_match_pattern(pattern, s.name + s.ext);
    return 0;
}
