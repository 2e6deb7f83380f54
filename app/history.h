// The history of typed commands: the last lines entered at the prompt, oldest first, kept across
// runs in the file "history" of the user's data directory ($XDG_DATA_HOME/qz, else
// ~/.local/share/qz), one line each. Up and Down walk it; PgUp and Ctrl-R search it for the
// last earlier line that begins with what was typed. Only the prompt writes it: macro lines,
// batch runs and recordings never pass through it.
#pragma once

#include <optional>
#include <string>
#include <vector>

constexpr std::size_t kHistoryLines = 100;

struct CommandHistory {
    std::vector<std::string> lines;  // oldest first, at most kHistoryLines
    std::string path;                // the history file; empty when the user has no data directory
    // While walking: the line shown (an index into lines) and what had been typed before the
    // walk began, given back when Down passes the newest line.
    std::optional<std::size_t> shown;
    std::string draft;
};

// Reads the history file of the user's data directory; a missing or unreadable file is an
// empty history. Lines that cannot be command lines (too long, control characters) are left out.
void load_history(CommandHistory& h);
// A line entered at the prompt: kept unless blank or the same as the newest, the oldest dropped
// past kHistoryLines, and the file written again (lines another QZ added meanwhile are kept).
// The walk ends.
void add_to_history(CommandHistory& h, const std::string& line);
// The line to show for Up (older) and Down (newer), or nothing when there is none; `current`
// is the line on the prompt, remembered when a walk begins.
std::optional<std::string> history_older(CommandHistory& h, const std::string& current);
std::optional<std::string> history_newer(CommandHistory& h);
// The newest line older than the one shown (or than all, outside a walk) that begins with
// prefix and differs from `current`.
std::optional<std::string> history_search(CommandHistory& h, const std::string& prefix, const std::string& current);
