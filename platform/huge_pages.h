// Huge pages for large blocks. Where the kernel backs memory with huge pages only when asked
// (transparent huge pages in "madvise" mode), a block of several megabytes asked for costs a
// page fault per 2 MiB instead of one per 4 KiB. The C library's allocator asks by itself when
// the process was started with GLIBC_TUNABLES=glibc.malloc.hugetlb=1; a process that runs
// the workbench's code without having been started so asks through this.
#pragma once

#include <cstddef>

// Asks the kernel to back the block with huge pages where it spans one; blocks smaller than a
// huge page, and every block where asking makes no difference, are left alone.
void advise_huge_pages(void* block, std::size_t size);
