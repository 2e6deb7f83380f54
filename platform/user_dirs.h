// The user's own directories on a desktop system: where QZ keeps what it remembers between runs
// (the data directory) and where a user's settings live (the configuration directory).
#pragma once

#include <string>

// $XDG_DATA_HOME/qz, else $HOME/.local/share/qz; empty when neither variable names an absolute
// directory. Nothing is created.
std::string user_data_dir();
// $XDG_CONFIG_HOME/qz, else $HOME/.config/qz, by the same rule.
std::string user_config_dir();
// Where the installer puts QZ unless told otherwise: /opt/qz for root, the user's data directory
// (~/.local/share/qz) for anyone else; empty when the user has no home.
std::string default_install_dir();
// Whether this user may create and replace files in the directory.
bool directory_writable(const std::string& path);
// Creates the directory and the directories above it that are missing (mode 0700 for the
// new ones, as a user's private data should be); true when the directory exists afterwards.
bool make_user_dir(const std::string& path);
// A small file of the user's own (the command history): read whole, at most `limit` bytes; and
// written whole through a temporary beside it renamed over it, so that a run killed halfway or
// two runs side by side leave one complete file. These go around the program's file layer and
// its fault switch: they hold nothing of the user's images.
bool read_user_file(const std::string& path, std::string* text, std::size_t limit);
bool write_user_file(const std::string& path, const std::string& text);
