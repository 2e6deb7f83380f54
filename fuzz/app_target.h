// The targets that need the program around them (the help viewer, the bitmaps, the macro
// interpreter): a fresh App on a fresh headless screen whose input is a script of given lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/errors.h"
#include "app/program_exit.h"
#include "fuzz/fuzz_support.h"
#include "platform/display.h"
#include "ui/screen.h"

namespace fuzz {

// Reopens the headless display on the script lines and makes an App with its graphics screen.
inline std::unique_ptr<App> fresh_app(const std::vector<std::string>& script) {
    std::string text;
    for (const std::string& line : script) text += line + "\n";
    // The script lies outside the scratch directory, which a macro may empty.
    static const std::string script_path = (scratch().parent_path() / (scratch().filename().string() + ".script")).string();
    {
        std::ofstream out(script_path, std::ios::trunc);
        out << text;
    }
    setenv("QZ_SCRIPT", script_path.c_str(), 1);
    display_close();
    expect(display_open(), "the headless display does not open");
    auto app = std::make_unique<App>();
    init_graphics_screen(app->view);
    return app;
}

// How a run ended: by itself (a fatal error included, which the main loop recovers from), or
// by ending the program (quit, or a wait for input when the script has none left, which ends
// a batch run). A run of the second kind leaves what the program's exit would free.
enum class RunEnd { kReturned, kProgramEnded };

template <class F>
RunEnd run_in_app(App& app, F f) {
    try {
        f(app);
    } catch (const FatalError&) {
    } catch (const ProgramExit&) {
        return RunEnd::kProgramEnded;
    } catch (const InputUnavailable&) {
        return RunEnd::kProgramEnded;
    } catch (const InputEnded&) {
        return RunEnd::kProgramEnded;
    }
    return RunEnd::kReturned;
}

// Holds the budget to what it was, for a run that came back. One that ended the program left
// what the program's exit would free: it is freed here, so that the next input starts from the
// same budget (and libFuzzer, seeing the memory come back, does not look for a leak).
class AppBudgetGuard {
public:
    AppBudgetGuard() : bytes_(bytes_allocated()), blocks_(block_count()) {}
    void check(RunEnd end) const {
        if (end == RunEnd::kReturned)
            expect(bytes_allocated() == bytes_ && block_count() == blocks_, "a block of the memory budget was not given back");
        else
            mem_release_from(blocks_);
    }

private:
    long long bytes_;
    int blocks_;
};

}  // namespace fuzz
