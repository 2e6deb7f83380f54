// The fault switch behind the file layer: counters of every operation and the armed faults.
#include "platform/dos/faults.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/memory.h"

namespace {

// Counts file operations by kind and tells the caller of fault_check whether the current one is to
// go through, fail or come up short. A plan arrives as text, from QZ_FAULT or fault_arm_text, or
// one fault at a time through fault_arm; arm then turns each "Nth from now" into an absolute
// counter value that fault_check compares with. One mutex-guarded state, made at first use, serves
// all of this. A separate switch, set up during static initialization, passes an allocation
// failure plan to base/memory.h. Both can write their counts to a file at exit.
constexpr const char* kOpNames[kFileOpCount] = {"open", "write", "read", "rename", "delete", "fsync"};
// A count beyond this is surely a typing error; it also keeps the sum with a counter in range.
constexpr long long kMaxNth = 1000000000000LL;

struct ArmedFault {
    FileOp op;
    long long at;  // value of the operation's counter at which it strikes
    FaultKind kind;
};

struct FaultState {
    // The counters and the armed faults are shared by every thread that reads or writes files
    // (the stack passes write on a thread of their own).
    std::mutex mutex;
    std::array<long long, kFileOpCount> counts{};
    std::vector<ArmedFault> armed;
    std::string count_file;  // QZ_FAULT_COUNT
};

void write_counts_at_exit() { fault_write_count_file(); }

// Takes the mutex itself, which is not recursive, so a caller must not hold it. An nth out of
// range is dropped without a message.
void arm(FaultState& s, FileOp op, long long nth, FaultKind kind) {
    if (nth < 1 || nth > kMaxNth || kind == FaultKind::none) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Relative to the counter as it stands: with 5 writes counted, nth 2 is stored as 7 and
    // strikes the second write from now.
    s.armed.push_back({op, s.counts[static_cast<int>(op)] + nth, kind});
}

// The state is passed in because state() calls this while still building it; calling state() from
// here would re-enter that initialization. The text is parsed whole before anything is armed, so a
// bad item arms nothing.
bool arm_text(FaultState& s, const std::string& text) {
    std::vector<PlannedFault> faults;
    std::string reason;
    if (!parse_fault_plan(text, &faults, &reason)) {
        std::fprintf(stderr, "QZ_FAULT ignored: %s\n", reason.c_str());
        return false;
    }
    for (const auto& f : faults) arm(s, f.op, f.nth, f.kind);
    return true;
}

// The state lives on the heap and is never destroyed, so that the exit handler that writes the
// counts may run after the static destructors.
FaultState& state() {
    static FaultState* s = [] {
        auto* made = new FaultState;
        if (const char* file = std::getenv("QZ_FAULT_COUNT"); file && file[0]) {
            made->count_file = file;
            // Registered only on the first use of the state, so a run that never gets here writes
            // no count file.
            std::atexit(write_counts_at_exit);
        }
        if (const char* setting = std::getenv("QZ_FAULT")) arm_text(*made, setting);
        return made;
    }();
    return *s;
}

std::string trimmed(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Empty parts are kept: "a,,b" gives three and "" gives one, which lets the callers refuse a stray
// separator.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = s.find(sep, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

bool parse_nth(const std::string& text, long long* nth) {
    // kMaxNth has 13 digits, so this bound keeps the sum below within long long before the range
    // is tested.
    if (text.empty() || text.size() > 13) return false;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > kMaxNth) return false;
    *nth = n;
    return true;
}

// Parts are not trimmed, so "write: 3" is refused for its space. On failure *out may be half
// filled and must be dropped.
bool parse_item(const std::string& item, PlannedFault* out, std::string* reason) {
    std::vector<std::string> parts = split(item, ':');
    if (parts.size() < 2 || parts.size() > 3) {
        *reason = "'" + item + "' is not OPERATION:N or OPERATION:N:short";
        return false;
    }
    int op = -1;
    for (int i = 0; i < kFileOpCount; ++i)
        if (parts[0] == kOpNames[i]) op = i;
    if (op < 0) {
        *reason = "unknown operation '" + parts[0] + "' in '" + item + "'";
        return false;
    }
    out->op = static_cast<FileOp>(op);
    if (!parse_nth(parts[1], &out->nth)) {
        *reason = "'" + parts[1] + "' in '" + item + "' is not a count from 1";
        return false;
    }
    out->kind = FaultKind::fail;
    if (parts.size() == 3) {
        if (parts[2] != "short") {
            *reason = "unknown kind '" + parts[2] + "' in '" + item + "'";
            return false;
        }
        if (out->op != FileOp::write && out->op != FileOp::read) {
            *reason = "only write and read come up short ('" + item + "')";
            return false;
        }
        out->kind = FaultKind::short_transfer;
    }
    return true;
}

// QZ_FAIL_ALLOC and QZ_ALLOC_COUNT are taken before main, so that the count starts with the
// program's first block.
std::string alloc_count_file;

void write_alloc_count() {
    std::FILE* f = std::fopen(alloc_count_file.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "calls %lld\nrefused %lld\n", mem_alloc_calls(), mem_forced_failures());
    std::fclose(f);
}

// Exists for its side effects only. It must stay below alloc_count_file, which has to be
// constructed before it is assigned here; that order also makes the exit handler run before the
// string is destroyed.
[[maybe_unused]] const bool alloc_switch_armed = [] {
    if (const char* setting = std::getenv("QZ_FAIL_ALLOC"); setting && setting[0]) {
        long long nth = 0;
        bool onward = false;
        if (parse_alloc_failure(setting, &nth, &onward)) {
            mem_fail_at(nth, onward);
        } else {
            std::fprintf(stderr, "QZ_FAIL_ALLOC ignored: '%s' is not N or N+\n", setting);
        }
    }
    if (const char* file = std::getenv("QZ_ALLOC_COUNT"); file && file[0]) {
        alloc_count_file = file;
        std::atexit(write_alloc_count);
    }
    return true;
}();

}  // namespace

// "5+" gives nth 5 with onward set; a lone "+" leaves no digits and is refused. *onward is written
// even when the result is false.
bool parse_alloc_failure(const std::string& text, long long* nth, bool* onward) {
    std::string digits = trimmed(text);
    *onward = !digits.empty() && digits.back() == '+';
    if (*onward) digits.pop_back();
    return parse_nth(digits, nth);
}

const char* file_op_name(FileOp op) { return kOpNames[static_cast<int>(op)]; }

// Blank text is a valid, empty plan. On failure *faults is left empty, even if earlier items were
// good.
bool parse_fault_plan(const std::string& text, std::vector<PlannedFault>* faults, std::string* reason) {
    faults->clear();
    if (trimmed(text).empty()) return true;
    std::vector<PlannedFault> parsed;
    for (const auto& raw : split(text, ',')) {
        std::string item = trimmed(raw);
        if (item.empty()) {
            *reason = "empty item in '" + text + "'";
            return false;
        }
        PlannedFault fault{};
        if (!parse_item(item, &fault, reason)) return false;
        parsed.push_back(fault);
    }
    *faults = std::move(parsed);
    return true;
}

bool fault_arm_text(const std::string& text) { return arm_text(state(), text); }

void fault_arm(FileOp op, long long nth, FaultKind kind) { arm(state(), op, nth, kind); }

// The counters run on; only the pending faults go.
void fault_disarm() {
    FaultState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.armed.clear();
}

void fault_restart() {
    FaultState& s = state();
    {
        // The lock must end with this block, since arm_text locks the same mutex again. Clearing
        // first also drops what state() may just have armed from QZ_FAULT, which would otherwise
        // be armed twice.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.armed.clear();
        s.counts.fill(0);
    }
    if (const char* setting = std::getenv("QZ_FAULT")) arm_text(s, setting);
}

std::array<long long, kFileOpCount> fault_counts() {
    FaultState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.counts;
}

long long fault_count(FileOp op) { return fault_counts()[static_cast<int>(op)]; }

std::string fault_counts_text() {
    std::string out;
    const auto counts = fault_counts();
    for (int i = 0; i < kFileOpCount; ++i) out += std::string(kOpNames[i]) + " " + std::to_string(counts[i]) + "\n";
    return out;
}

// Counting and comparing happen under one lock, so each operation gets its own number even across
// threads. An operation that is struck still counts: "write:2,write:3" hits the second and third
// writes.
FaultKind fault_check(FileOp op) {
    FaultState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    long long n = ++s.counts[static_cast<int>(op)];
    if (s.armed.empty()) return FaultKind::none;
    for (auto it = s.armed.begin(); it != s.armed.end(); ++it) {
        if (it->op == op && it->at == n) {
            FaultKind kind = it->kind;
            // A fault strikes once. Of two armed for the same number only the first is used, as
            // the counter has then moved past the other.
            s.armed.erase(it);
            return kind;
        }
    }
    return FaultKind::none;
}

void fault_write_count_file() {
    // count_file is read without the lock because it is set only while the state is built;
    // fault_counts_text below takes the lock itself.
    const FaultState& s = state();
    if (s.count_file.empty()) return;
    // A plain stream: the count file is no file of the program's and is not counted itself.
    std::FILE* f = std::fopen(s.count_file.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "QZ_FAULT_COUNT: cannot write %s\n", s.count_file.c_str());
        return;
    }
    std::string text = fault_counts_text();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}
