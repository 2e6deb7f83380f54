// The headless text console: the cells live only in platform/console.cpp (a `dump` line writes
// them), keys come from the input script and time is the virtual clock of the headless
// display backend, so a wait of seconds takes none.
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/console_backend.h"
#include "platform/display.h"

namespace {

class HeadlessConsole : public ConsoleBackend {
public:
    explicit HeadlessConsole(std::unique_ptr<DisplayBackend> input) : input_(std::move(input)) {}

    void draw_cell(int, int, int, int) override {}
    void set_cursor(int, int, bool) override {}
    void beep(int, int) override {}  // the console keeps the record a dump shows
    DisplayBackend* input() override { return input_.get(); }

private:
    std::unique_ptr<DisplayBackend> input_;
};

}  // namespace

std::unique_ptr<ConsoleBackend> make_headless_console() {
    std::unique_ptr<DisplayBackend> input;
    if (!display_is_open()) {
        const char* script = std::getenv("QZ_SCRIPT");
        input = make_headless_backend(script ? script : "");
    }
    return std::make_unique<HeadlessConsole>(std::move(input));
}
