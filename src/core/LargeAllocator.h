// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace varnel {

// An allocator for the few vectors that grow to tens of megabytes (a worksheet's cells): it
// maps large blocks itself and asks the kernel for huge pages there, so that filling them
// costs a page fault per 2 MB rather than per 4 KB, which on a virtual machine takes longer
// than the filling. Small blocks come from the ordinary heap.
template <typename T> struct LargeAllocator
{
    using value_type = T;

    LargeAllocator() = default;
    template <typename U> LargeAllocator(const LargeAllocator<U>&) noexcept {}

    static constexpr std::size_t mappedFrom = std::size_t(2) << 20;
    static constexpr std::size_t hugePage = std::size_t(2) << 20;

    T* allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < mappedFrom)
            return std::allocator<T>().allocate(count);
        // Huge pages only back whole aligned 2 MB ranges: map a little more, keep the
        // aligned part.
        static const auto pageSize = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t length = (bytes + pageSize - 1) & ~(pageSize - 1);
        const std::size_t mapped = length + hugePage;
        void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            throw std::bad_alloc();
        auto* start = static_cast<char*>(area);
        auto* block = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + hugePage - 1) & ~(hugePage - 1));
        if (block != start)
            munmap(start, std::size_t(block - start));
        if (const std::size_t tail = mapped - std::size_t(block - start) - length; tail != 0)
            munmap(block + length, tail);
#ifdef MADV_HUGEPAGE
        madvise(block, bytes, MADV_HUGEPAGE); // advice only: without it, ordinary pages
#endif
        return reinterpret_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t count) noexcept
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < mappedFrom)
            std::allocator<T>().deallocate(block, count);
        else
            munmap(block, bytes);
    }

    template <typename U> bool operator==(const LargeAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace varnel
