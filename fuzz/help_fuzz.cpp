// Fuzz target: the help viewer over a qz.hlp. The first byte gives the number of keys and
// clicks that the following bytes choose; the rest is the help file.
#include <string>
#include <vector>

#include "app/help.h"
#include "fuzz/app_target.h"

namespace {

const char* const kActions[] = {
    "key Down", "key Up",  "key PgDn", "key PgUp",    "key Home",    "key End",     "key Enter", "key Tab",
    "key Left", "key Right", "key F1", "key Ctrl-Up", "key Ctrl-Down", "click 100 100", "click 300 200", "click 80 90",
    "click 500 380", "rclick", "key Backspace", "click 72 72",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz;
    Input in(data, size);
    std::vector<std::string> script;
    for (int n = in.byte() % 24; n > 0; --n) script.push_back(kActions[in.byte() % std::size(kActions)]);
    for (int i = 0; i < 8; ++i) script.push_back("key Esc");
    clear_scratch();
    put_file("qz.hlp", in.here(), in.left());
    AppBudgetGuard guard;
    auto app = fresh_app(script);
    const RunEnd end = run_in_app(*app, [](App& a) { help(a); });
    app.reset();
    guard.check(end);
    return 0;
}
