// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for reading an .xlsx: the least a program must do to see the cells of the
// first worksheet. It inflates the worksheet and the shared strings (libzip, which uses
// zlib) in chunks, finds each shared string's text and each cell's <v>, and reads the
// value with strtod. No XML parsing, no checks, no storage: what is left of any reader
// once it does nothing else. Prints the counts, so that its work cannot be left out.
//
// xlsx_floor WORKBOOK.xlsx [SHEET_PART]

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t chunkSize = std::size_t(1) << 18;

// Hands `scan` the part's bytes in chunks; `scan` returns how many bytes at the end of
// the chunk it could not finish (an element cut by the chunk's end), which come again
// at the front of the next chunk.
template <class Scan> bool inflatePart(zip_t* archive, const char* name, Scan scan)
{
    zip_file_t* file = zip_fopen(archive, name, 0);
    if (!file)
        return false;
    std::vector<char> buffer(2 * chunkSize + 1);
    std::size_t kept = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data() + kept, chunkSize);
        if (got < 0) {
            zip_fclose(file);
            return false;
        }
        const std::size_t size = kept + std::size_t(got);
        buffer[size] = '\0';
        const std::size_t rest = scan(buffer.data(), size, got == 0);
        if (got == 0)
            break;
        std::memmove(buffer.data(), buffer.data() + size - rest, rest);
        kept = rest;
    }
    zip_fclose(file);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: xlsx_floor WORKBOOK.xlsx [SHEET_PART]\n");
        return 2;
    }
    const char* sheetPart = argc > 2 ? argv[2] : "xl/worksheets/sheet1.xml";
    int error = 0;
    zip_t* archive = zip_open(argv[1], ZIP_RDONLY, &error);
    if (!archive) {
        std::fprintf(stderr, "xlsx_floor: cannot open %s\n", argv[1]);
        return 1;
    }

    // Shared strings: the length of each <t> element's text.
    long strings = 0;
    std::size_t stringBytes = 0;
    inflatePart(archive, "xl/sharedStrings.xml", [&](char* data, std::size_t size, bool last) -> std::size_t {
        char* p = data;
        char* const end = data + size;
        while (p < end) {
            char* t = static_cast<char*>(std::memchr(p, '<', std::size_t(end - p)));
            if (!t)
                return 0;
            char* close = static_cast<char*>(std::memchr(t, '>', std::size_t(end - t)));
            char* text_end = close ? static_cast<char*>(std::memchr(close, '<', std::size_t(end - close))) : nullptr;
            if (!text_end)
                return last ? 0 : std::size_t(end - t);
            if (t[1] == 't' && (t[2] == '>' || t[2] == ' ')) {
                ++strings;
                stringBytes += std::size_t(text_end - close - 1);
            }
            p = text_end;
        }
        return 0;
    });

    // The worksheet: every <v>'s number.
    long values = 0;
    double sum = 0;
    const bool sheetRead =
        inflatePart(archive, sheetPart, [&](char* data, std::size_t size, bool last) -> std::size_t {
            char* p = data;
            char* const end = data + size;
            while (p < end) {
                char* v = static_cast<char*>(std::memchr(p, '<', std::size_t(end - p)));
                if (!v)
                    return 0;
                if (end - v < 3 + 32 && !last)
                    return std::size_t(end - v); // the value may be cut: next chunk
                if (v[1] == 'v' && v[2] == '>') {
                    char* after = nullptr;
                    sum += std::strtod(v + 3, &after);
                    ++values;
                    p = after;
                } else {
                    p = v + 1;
                }
            }
            return 0;
        });
    zip_close(archive);
    if (!sheetRead || values == 0) {
        std::fprintf(stderr, "xlsx_floor: no cells in %s of %s\n", sheetPart, argv[1]);
        return 1;
    }
    std::printf("%ld shared strings (%zu bytes), %ld values, sum %.17g\n", strings, stringBytes, values, sum);
    return 0;
}
