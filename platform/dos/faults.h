// The fault switch: makes the n-th open, write, read, rename, delete or fsync of the files this
// layer opens fail, or (writes and reads) come up short, so that every error path of the
// programs can be run on purpose. Writes and reads are counted where the stream hands a buffer
// to the disk, which is what a disk would see, not per fwrite.
//
// In a program the switch is armed from the environment, read once at the first file
// operation:
//   QZ_FAULT=write:3            the third write fails
//   QZ_FAULT=write:3:short      the third write writes part of its buffer, then fails
//   QZ_FAULT=read:2,open:1      several, separated by commas (also rename, delete, fsync)
//   QZ_FAULT_COUNT=FILE         at exit, FILE receives one line "OPERATION COUNT" per operation
// The null device and the standard streams are never counted.
//
// The exhaustion switch of the memory budget is armed from the environment at start-up:
//   QZ_FAIL_ALLOC=7             the seventh mem_alloc of the program is refused
//   QZ_FAIL_ALLOC=7+            the seventh and every later one (the budget has run out)
//   QZ_ALLOC_COUNT=FILE         at exit, FILE receives "calls N" and "refused N" lines
#pragma once

#include <array>
#include <string>
#include <vector>

enum class FileOp { open, write, read, rename, remove, fsync };
constexpr int kFileOpCount = 6;

// Name of an operation as QZ_FAULT writes it ("open", ..., "delete", "fsync").
const char* file_op_name(FileOp op);

enum class FaultKind {
    none,   // the operation goes ahead
    fail,   // it fails as a whole
    short_transfer,  // a write writes part of its buffer and then fails; a read delivers part
                     // of what it asked for and then meets the end of the file
};

struct PlannedFault {
    FileOp op;
    long long nth;  // 1 = the next such operation
    FaultKind kind;
    bool operator==(const PlannedFault&) const = default;
};

// Parses a QZ_FAULT value; false, with the reason, when it is not well formed. An empty text
// is a valid list of no faults.
bool parse_fault_plan(const std::string& text, std::vector<PlannedFault>* faults, std::string* reason);

// Arms the faults of a QZ_FAULT value, each counted from now. A bad value arms nothing and
// says so in one line on stderr; the result tells whether it was taken.
bool fault_arm_text(const std::string& text);

// Makes the nth operation of that kind from now fail (or come up short).
void fault_arm(FileOp op, long long nth, FaultKind kind = FaultKind::fail);
// Takes back every armed fault; the counters keep running.
void fault_disarm();
// Starts the switch afresh, as a program started now would find it: every counter at zero and
// the faults of QZ_FAULT armed again. The starter calls it before the workbench's code runs in
// its process, so that the counts and the faults are the workbench's own.
void fault_restart();
// Operations of that kind so far in this process.
long long fault_count(FileOp op);
std::array<long long, kFileOpCount> fault_counts();
// The counts as QZ_FAULT_COUNT writes them: "open 3\nwrite 12\n..." in the order of FileOp.
std::string fault_counts_text();

// For the file layer: counts one operation and tells what the switch does to it.
FaultKind fault_check(FileOp op);
// Parses a QZ_FAIL_ALLOC value ("7" or "7+"); false when it is not well formed.
bool parse_alloc_failure(const std::string& text, long long* nth, bool* onward);

// Writes the counts to the QZ_FAULT_COUNT file now (before the process is replaced by another
// program, when exit handlers do not run); nothing when the variable is not set.
void fault_write_count_file();
