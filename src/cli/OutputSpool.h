// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/LargeAllocator.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <vector>

namespace varnel::cli {

// Bytes held back until it is known that they may go out: a workbook prints all of its
// grid or nothing, yet a grid of a million rows is estimated and written a stretch at a
// time. The first few megabytes stay in memory; the rest goes to an unnamed temporary
// file, which the system removes however the program ends, so that the waiting text
// costs disk cache rather than the program's memory. Without a usable temporary folder
// everything stays in memory.
class OutputSpool
{
public:
    explicit OutputSpool(std::size_t memoryLimit = std::size_t(4) << 20);
    ~OutputSpool();
    OutputSpool(const OutputSpool&) = delete;
    OutputSpool& operator=(const OutputSpool&) = delete;

    // Throws varnel::Error when the temporary file cannot take the bytes.
    void append(const char* bytes, std::size_t size);
    // Everything appended, in order, to `sink`; then the spool is empty.
    void drainTo(const std::function<void(const char* bytes, std::size_t size)>& sink);
    std::size_t size() const { return m_size; }

private:
    void spill();

    std::size_t m_memoryLimit;
    std::vector<char, LargeAllocator<char>> m_memory;
    std::FILE* m_file = nullptr; // after m_memory's bytes, once they outgrew the limit
    bool m_noFile = false;       // no temporary file could be made: memory only
    std::size_t m_size = 0;
};

} // namespace varnel::cli
