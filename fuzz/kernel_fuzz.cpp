// Fuzz target: kernel files (".krn").
#include "formats/kernel_files.h"
#include "fuzz/fuzz_support.h"

// Only a result of kRead has its dimensions checked; other results are held to the budget alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz;
    put_file("in.krn", data, size);
    // Declared before the kernel, so it is destroyed after it.
    BudgetGuard guard;
    KernelTable kernel;
    if (read_kernel_file(path("in.krn"), &kernel) == KernelFile::kRead)
        expect(kernel.width >= 1 && kernel.width <= kMaxKernelSize && kernel.height >= 1 && kernel.height <= kMaxKernelSize,
               "a kernel read with dimensions outside 1..15");
    return 0;
}
