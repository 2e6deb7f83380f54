// Fuzz target: filter files (".flt"), whose transfer function then goes to the evaluator.
#include "app/expressions.h"
#include "formats/kernel_files.h"
#include "fuzz/fuzz_support.h"

// A file the reader refuses ends the run at once, with the budget still checked; an accepted
// function is evaluated with x set to 3.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz;
    put_file("in.flt", data, size);
    BudgetGuard guard;
    std::string function;
    if (read_filter_file(path("in.flt"), &function)) return 0;
    expect(function.size() <= static_cast<std::size_t>(kMaxTransferFunction), "a transfer function longer than 79");
    // Static, so one table serves the later inputs too.
    static NamedValues values;
    values.set_prompt([](const char*) { return 1.0; });
    (void)values.set("x", 3);
    (void)evaluate_expression(values, function.c_str());
    return 0;
}
