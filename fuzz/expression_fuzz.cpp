// Fuzz target: the expression evaluator. A name met for the first time is given a value without
// asking; the table of named values lives across inputs as it lives across a program run.
#include <cmath>
#include <string>

#include "app/expressions.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NamedValues* values = [] {
        auto* v = new NamedValues;
        v->set_prompt([](const char*) { return 2.5; });
        return v;
    }();
    // Every so often the table starts afresh, so a full table is one state among others.
    static int runs = 0;
    if (++runs % 5000 == 0) {
        delete values;
        values = new NamedValues;
        values->set_prompt([](const char*) { return 2.5; });
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)evaluate_expression(*values, text.c_str());
    return 0;
}
