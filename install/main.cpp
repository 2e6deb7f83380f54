// install: copies the QZ distribution from a source directory into a target directory and
// hands over to qzconfig, started in the target directory with the target as its argument.
//
// Usage: install [source [target]]
//   One argument gives the source (only the target is asked), two give both (nothing is asked
//   unless they are the same directory); with none, or more than two, both are asked.
// Exit codes: 1 processor older than an 80386 or a file not copied, 5 Esc in an entry box,
// 255 qzconfig.exe cannot be started; otherwise qzconfig's own.
#include <cstdio>
#include <string>
#include <vector>

#include "base/strings.h"
#include "install/installer.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos/dos.h"
#include "platform/hw/hw.h"
#include "platform/user_dirs.h"
#include "ui/console_surface.h"

namespace {

// FLAGS bits 12-15 are always set on an 8086 or 80186 and can never be set on an 80286; only
// an 80386 or later lets them change.
bool processor_is_386_or_later() {
    if ((flags_after_load(0x0000) & 0xf000) == 0xf000) return false;
    return (flags_after_load(0xf000) & 0xf000) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!processor_is_386_or_later()) {
        std::printf("QZ requires that the cpu be at least a 386.\n");
        return kInstallFailed;
    }
    InstallPlan plan;
    InstallEnding ending;
    try {
        if (!console_open()) {
            std::printf("QZ not installed.\n");
            return kInstallFailed;
        }
        use_text_console();
        plan = plan_from_arguments(argc - 1, argv + 1, lower_copy(dos_current_directory()));
        // The target offered is a place of this system's own (the DOS default would be /qz).
        if (plan.ask_target && !default_install_dir().empty()) plan.target_dir = lower_copy(dos_path_of_host(default_install_dir()));
        ending = run_install(&plan);
    } catch (const InputEnded& e) {
        console_close();
        return input_ended_exit(e);
    }
    console_close();
    if (!ending.message.empty()) {
        // A terminal shows again what it held before: the last message is repeated where it stays.
        std::printf("%s\n", ending.message.c_str());
        return ending.code;
    }

    // qzconfig runs in the target directory and writes qz.cfg there.
    if (dos_chdir(plan.target_dir) == 0) dos_exec("qzconfig.exe", {"qzconfig", plan.target_dir});
    std::fprintf(stderr, "install: cannot start qzconfig.exe in %s\n", plan.target_dir.c_str());
    return kQzconfigNotStarted;
}
