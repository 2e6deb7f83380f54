// qzconfig: settles how qz runs on this machine (video driver, screen resolution, program and
// swap directories) and writes the answers to "qz.cfg" in the program directory, or in the
// user's configuration directory when the user may not write the program directory.
//
// Usage: qzconfig [program-directory]
//   With a directory, that is the program directory and only the swap directory is asked.
// Exit codes: 0 configured, 1 processor older than an 80386, 3 qz.cfg not created, 4 driver
// list left, 5 a directory question left, 6 resolution list left, 7 Esc at a yes/no question
// or no driver chosen.
#include <cstdio>

#include "config/dialogue.h"
#include "config/probe.h"
#include "config/record.h"
#include "platform/console.h"
#include "platform/display.h"
#include "ui/console_surface.h"

int main(int argc, char** argv) {
    if (!processor_supported()) {
        std::printf("QZ requires that the cpu be at least a 386\n");
        return kProcessorTooOld;
    }
    const ConfigRecord record = new_config_record();
    const int proposal = probe_video_driver();

    ConfigEnding ending;
    try {
        if (!console_open()) {
            std::printf("QZ not configured.\n");
            return kNotConfigured;
        }
        use_text_console();
        ending = run_configuration(record, proposal, argc > 1 ? argv[1] : nullptr);
    } catch (const InputEnded& e) {
        console_close();
        return input_ended_exit(e);
    }
    console_close();
    // A terminal shows again what it held before, so the last message of the message row is
    // repeated where it stays.
    std::printf("%s\n", ending.message.c_str());
    return ending.code;
}
