// Fuzz target: the reader of input scripts. A script that parses hands its keys and mouse
// states out as a program would take them (its dump, shot and state lines are not carried
// out: they write files the script names).
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/headless/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ScriptInput script;
    std::string error;
    if (!script.parse(text, "fuzz.txt", &error)) {
        fuzz::expect(!error.empty(), "a script refused without a reason");
        return 0;
    }
    script.mouse_reset(639, 479, 320, 240);
    for (int i = 0; i < 64 && script.poll_key_waiting(); ++i) (void)script.take_key();
    int dx = 0, dy = 0;
    script.mouse_motion(&dx, &dy);
    for (const std::string& word : {std::string(text.substr(0, 16)), std::string("Alt-") + text.substr(0, 2)})
        (void)script_key_code(word);
    return 0;
}
