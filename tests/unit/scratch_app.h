// Test support: an App on a fresh headless screen whose data directory is a scratch directory,
// and whose script dumps every box to a file before answering it with one key.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/data_files.h"
#include "base/memory.h"
#include "platform/display.h"
#include "platform/dos/faults.h"
#include "ui/screen.h"

inline std::string bytes_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScratchAppTest : public ::testing::Test {
protected:
    // Makes root/ (named after prefix) with an empty data/ in it, a script of `boxes` answers
    // of `answer`, each after a dump of the screen, and an App over them with the given budget.
    void start_scratch_app(const std::string& prefix, const char* answer, int boxes, long long budget) {
        static int run = 0;
        root = std::filesystem::path(testing::TempDir()) / (prefix + std::to_string(run++));
        data = root / "data";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(data);
        const std::string script = (root / "script.txt").string();
        {
            std::ofstream out(script);
            for (int i = 0; i < boxes; ++i) out << "dump " << box_dump() << "\nkey " << answer << "\n";
        }
        setenv("QZ_VIDEO", "headless", 1);
        setenv("QZ_SCRIPT", script.c_str(), 1);
        unsetenv("QZ_SIZE");
        fault_disarm();
        mem_fail_at(0);
        display_close();
        ASSERT_TRUE(display_open());
        mem_reset_for_tests(budget);
        app = std::make_unique<App>();
        init_graphics_screen(app->view);
        ASSERT_TRUE(set_data_directory(app->options, data.c_str()));
    }
    void TearDown() override {
        fault_disarm();
        mem_fail_at(0);
        app.reset();
        std::filesystem::remove_all(root);
    }

    std::string box_dump() const { return (root / "box.txt").string(); }
    // The text of the boxes shown since the last call ("" when none was), the last one last.
    // Every wait is dumped, so an interactive step dumps its own screen as well.
    std::string box_text() {
        const std::string text = std::filesystem::exists(box_dump()) ? bytes_of(box_dump()) : "";
        std::filesystem::remove(box_dump());
        return text;
    }

    std::filesystem::path root, data;
    std::unique_ptr<App> app;
};
