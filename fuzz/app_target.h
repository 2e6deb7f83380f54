// The targets that need the program around them (the help viewer, the bitmaps, the macro
// interpreter): a fresh App on a fresh headless screen whose input is a script of given lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/errors.h"
#include "app/main_loop.h"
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

// Runs f(app), taking the ways out of a program run: quit, a fatal error that escaped, and a
// wait for input when the script has none left. False when the run did not come to its end.
template <class F>
bool run_in_app(App& app, F f) {
    try {
        f(app);
        return true;
    } catch (const ProgramExit&) {
    } catch (const FatalError&) {
    } catch (const InputUnavailable&) {
    }
    return false;
}

}  // namespace fuzz
