#include "platform/huge_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The huge page size when the kernel gives huge pages on request only, else 0; read once.
std::size_t requested_huge_page_size() {
    static const std::size_t size = [] () -> std::size_t {
        char mode[128] = {};
        if (std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
            if (!std::fgets(mode, sizeof mode, f)) mode[0] = 0;
            std::fclose(f);
        }
        if (!std::strstr(mode, "[madvise]")) return 0;
        unsigned long long bytes = 0;
        if (std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r")) {
            if (std::fscanf(f, "%llu", &bytes) != 1) bytes = 0;
            std::fclose(f);
        }
        return static_cast<std::size_t>(bytes);
    }();
    return size;
}

}  // namespace

void advise_huge_pages(void* block, std::size_t size) {
    const std::size_t huge = requested_huge_page_size();
    if (!block || huge == 0 || size < huge) return;
    // The kernel takes whole pages: the range starts at the page that holds the block's start.
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = start - start % page;
    // Advice only: a kernel that refuses it leaves the block as it was.
    (void)::madvise(reinterpret_cast<void*>(first), size + (start - first), MADV_HUGEPAGE);
}
