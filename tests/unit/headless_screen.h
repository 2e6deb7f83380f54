// Test support: a fresh headless screen whose input is a script given as lines, and a reader
// for the text grid that a script's `dump` line writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/options.h"
#include "images/table.h"
#include "platform/display.h"
#include "ui/screen.h"
#include "ui/view.h"

// Writes the script lines to a fresh file in the test's scratch directory; returns its path.
inline std::string write_script(const std::vector<std::string>& lines) {
    static int run = 0;
    std::string path = testing::TempDir() + "script_" + std::to_string(run++) + ".txt";
    std::ofstream out(path);
    for (const auto& line : lines) out << line << "\n";
    return path;
}

// Reopens the headless display (640x480) on the given script with a fresh memory budget. The
// caller sets the screen up (init_graphics_screen over its View, or set_video_mode and
// init_text_grid). When the code under test waits for more input than the script holds, the
// test program ends with code 124.
inline void open_headless_display(const std::vector<std::string>& script, long long budget = 64 << 20) {
    std::string path = write_script(script);
    setenv("QZ_VIDEO", "headless", 1);
    setenv("QZ_SCRIPT", path.c_str(), 1);
    unsetenv("QZ_SIZE");
    display_close();
    ASSERT_TRUE(display_open());
    mem_reset_for_tests(budget);
}

// The text grid that a `dump` line wrote: rows of cells, each cell one UTF-8 character.
class TextDump {
public:
    explicit TextDump(const std::string& path) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> cells;
            for (std::size_t i = 0; i < line.size();) {
                std::size_t n = 1;
                unsigned char c = static_cast<unsigned char>(line[i]);
                if (c >= 0xf0) n = 4;
                else if (c >= 0xe0) n = 3;
                else if (c >= 0xc0) n = 2;
                cells.push_back(line.substr(i, n));
                i += n;
            }
            rows_.push_back(cells);
        }
    }
    bool empty() const { return rows_.empty(); }
    // n cells from (x, y), 1-based.
    std::string text(int x, int y, int n) const {
        std::string s;
        for (int i = 0; i < n; ++i) {
            std::size_t r = static_cast<std::size_t>(y - 1), c = static_cast<std::size_t>(x - 1 + i);
            s += r < rows_.size() && c < rows_[r].size() ? rows_[r][c] : "?";
        }
        return s;
    }

private:
    std::vector<std::vector<std::string>> rows_;
};

// A fresh file name for a `dump` line.
inline std::string fresh_dump_path() {
    static int n = 0;
    std::string path = testing::TempDir() + "dump_" + std::to_string(n++) + ".txt";
    std::remove(path.c_str());
    return path;
}

// A fresh image table and options with the view over them: the screen state of a test below the
// application (an App owns its own).
struct TestView {
    ImageTable table;
    Options options;
    View view{table, options};
};

// The headless display on the given script with the graphics screen set up over the view (its
// palette gets the interface colours and the grey ramp).
inline void open_graphics_screen(View& view, const std::vector<std::string>& script, long long budget = 64 << 20) {
    open_headless_display(script, budget);
    init_graphics_screen(view);
}

// A test environment: one headless display for the whole test program, whose script answers
// every box with Esc (each Esc preceded by the line before_each gives, a `dump` say; it is
// asked when the environment is set up, after the test flags are known). The memory budget
// keeps its limit. The graphics screen is set up over a View, which the tests own: each test
// sets it up over its own (init_graphics_screen(view)). Given a view, the environment sets the
// screen up over that one once (init_graphics_screen keeps no hold on it).
class EscAnsweringScreen : public ::testing::Environment {
public:
    explicit EscAnsweringScreen(int keys = 2000, std::string (*before_each)() = nullptr, View* view = nullptr)
        : keys_(keys), before_each_(before_each), view_(view) {}
    void SetUp() override {
        const std::string before = before_each_ ? before_each_() : "";
        std::vector<std::string> script;
        for (int i = 0; i < keys_; ++i) {
            if (!before.empty()) script.push_back(before);
            script.push_back("key Esc");
        }
        open_headless_display(script, memory_limit());
        if (view_) init_graphics_screen(*view_);
    }

private:
    int keys_;
    std::string (*before_each_)();
    View* view_;
};
