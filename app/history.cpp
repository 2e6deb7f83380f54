/*
 * Keeps the typed command lines in memory and in a per-user file, and steps through them for the
 * prompt. Loading sets the path and the lines; each accepted new line rereads the file, appends to
 * it and rewrites it whole. Stepping and searching share one position, so Up or Down carries on
 * from a line the search found, and adding a line ends the walk.
 */
#include "app/history.h"

#include "app/app.h"
#include "platform/user_dirs.h"

namespace {

constexpr const char* kHistoryFileName = "history";

// Only printable ASCII passes; the casts keep bytes above 0x7f from comparing as negative where
// char is signed.
bool usable(const std::string& line) {
    if (line.empty() || line.size() > static_cast<std::size_t>(kCommandLineLength)) return false;
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return false;
    return line.find_first_not_of(' ') != std::string::npos;
}

void keep_last(std::vector<std::string>& lines) {
    // With 103 lines the first 3 go, leaving the newest 100.
    if (lines.size() > kHistoryLines) lines.erase(lines.begin(), lines.end() - kHistoryLines);
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text;
    // A history file is 100 short lines; of a much larger file only its start is read.
    if (!read_user_file(path, &text, kHistoryLines * 256)) return lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (usable(line)) lines.push_back(line);
        // Without a final newline, end is the text's size, so this steps past it and the loop
        // stops.
        at = end + 1;
    }
    keep_last(lines);
    return lines;
}

}  // namespace

void load_history(CommandHistory& h) {
    const std::string dir = user_data_dir();
    h.path = dir.empty() ? std::string() : dir + "/" + kHistoryFileName;
    h.lines = h.path.empty() ? std::vector<std::string>{} : read_lines(h.path);
    h.shown.reset();
}

void add_to_history(CommandHistory& h, const std::string& typed) {
    // Reset before any return, since the lines may be replaced or shifted below and an old index
    // would no longer fit.
    h.shown.reset();
    h.draft.clear();
    std::string line = typed;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!usable(line)) return;
    // Another QZ of the same user may have added lines since this one started: they stay, and
    // this run's line goes after them.
    if (!h.path.empty()) {
        std::vector<std::string> on_disk = read_lines(h.path);
        // An empty result may mean a missing or unreadable file, so the lines in memory are kept
        // then.
        if (!on_disk.empty()) h.lines = std::move(on_disk);
    }
    if (!h.lines.empty() && h.lines.back() == line) return;
    h.lines.push_back(line);
    keep_last(h.lines);
    if (h.path.empty()) return;
    // A history that cannot be written costs only the recall in a later run: no message
    // interrupts the command that was typed.
    const std::string dir = h.path.substr(0, h.path.rfind('/'));
    if (!make_user_dir(dir)) return;
    std::string text;
    for (const std::string& l : h.lines) text += l + "\n";
    (void)write_user_file(h.path, text);
}

std::optional<std::string> history_older(CommandHistory& h, const std::string& current) {
    if (h.lines.empty()) return std::nullopt;
    // With three lines, repeated calls show 2, 1, 0, then return nothing and stay at 0.
    if (!h.shown) {
        h.draft = current;
        h.shown = h.lines.size() - 1;
    } else if (*h.shown > 0) {
        --*h.shown;
    } else {
        return std::nullopt;
    }
    return h.lines[*h.shown];
}

std::optional<std::string> history_newer(CommandHistory& h) {
    if (!h.shown) return std::nullopt;
    if (*h.shown + 1 < h.lines.size()) {
        ++*h.shown;
        return h.lines[*h.shown];
    }
    h.shown.reset();
    return h.draft;
}

std::optional<std::string> history_search(CommandHistory& h, const std::string& prefix, const std::string& current) {
    // Outside a walk the search starts one past the newest line; without a match, position and
    // draft stay untouched.
    std::size_t i = h.shown ? *h.shown : h.lines.size();
    while (i > 0) {
        --i;
        const std::string& l = h.lines[i];
        if (l.compare(0, prefix.size(), prefix) == 0 && l != current) {
            if (!h.shown) h.draft = current;
            h.shown = i;
            return l;
        }
    }
    return std::nullopt;
}
