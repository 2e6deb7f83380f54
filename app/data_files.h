// Bare file names resolved in the data directory, and the working files claimed there.
#pragma once

#include <functional>
#include <string>

#include "base/options.h"
#include "platform/dos/dos.h"

// name with the data directory in front when it has neither drive nor directory. Empty when
// the result would be longer than the file services accept (a path is refused, never cut) or
// name is null.
std::string data_path(const Options& options, const char* name);
inline std::string data_path(const Options& options, const std::string& name) { return data_path(options, name.c_str()); }
// Opens data_path(name) with a C mode ("rb", "wt" ...); null on failure.
FileHandle open_data_file(const Options& options, const char* name, const char* mode);
int delete_data_file(const Options& options, const char* name);  // 0 or -1
bool data_file_exists(const Options& options, const char* name);
// The file a name to be read stands for: the name itself when it is in the data directory (or
// names a directory), else, for a bare name found there, the same name beside the program —
// where the distribution keeps its samples and its demo macro.
std::string find_data_file(const Options& options, const std::string& name);
// Claims a working file of this process in the data directory: the first of name_of(first),
// name_of(first + 1), ... that no file has yet is created, empty and exclusively, so that no
// file of the user's is taken and a second qz working in the same directory (one batch run per
// file under a scheduler) never picks the same name. The number claimed, or -1 when no such
// file can be created there.
int claim_data_file(const Options& options, const std::function<std::string(int)>& name_of, int first);
// The same for a working file, which the program deletes when it is done with it: it is written
// without syncing it to the disk (see dos_mark_working).
int claim_working_file(const Options& options, const std::function<std::string(int)>& name_of, int first);
// Gives a claimed name back when nothing was written to it (the file is still empty).
void release_data_file(const Options& options, const std::string& name);
// Both names made absolute and compared without regard to letter case.
bool same_file(const std::string& a, const std::string& b);

// Sets the data directory (a text beginning with a space makes it empty); false when the text
// is longer than the directory may be (nothing changes then).
bool set_data_directory(Options& options, const char* dir);
