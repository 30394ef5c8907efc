// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for reading an .xlsx: the least a program must do to see the cells of the
// first worksheet. It inflates the worksheet and the shared strings (libzip, which uses
// zlib) in chunks, finds each shared string's text and each cell's <v>, and reads the
// value with strtod. No XML parsing, no checks, no storage: what is left of any reader
// once it does nothing else. Prints the counts, so that its work cannot be left out.
//
// With --print, the floor of the whole job on the benchmark's own workbooks (a shared-string
// name and three numbers a row): it also keeps the names, computes the nine figures of each
// row in double and prints the row's 13 columns tab-separated, the figures with four
// decimals by scaling to an integer. Not a reader of any other layout, and not exact where
// the program must be: the least the printed grid can cost.
//
// With --isal, the parts are inflated as varnel-estimate inflates them, by ISA-L over their
// deflated bytes (CRC checked), rather than by libzip through zlib.
//
// xlsx_floor [--isal] [--print] WORKBOOK.xlsx [SHEET_PART]

#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t chunkSize = std::size_t(1) << 18;

// A deflated member inflated by ISA-L over its deflated bytes, read as zip_fread reads.
class IsalMember
{
public:
    IsalMember(zip_t* archive, const char* name)
    {
        zip_stat_t stat;
        if (zip_stat(archive, name, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_CRC) || stat.comp_method != ZIP_CM_DEFLATE)
            return;
        m_crc = stat.crc;
        m_file = zip_fopen(archive, name, ZIP_FL_COMPRESSED);
        isal_inflate_init(&m_state);
        m_state.crc_flag = ISAL_GZIP_NO_HDR;
    }
    ~IsalMember()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    bool opened() const { return m_file != nullptr; }

    // Fills `size` bytes unless the member ends first; -1 on an error.
    zip_int64_t read(char* out, std::size_t size)
    {
        m_state.next_out = reinterpret_cast<std::uint8_t*>(out);
        m_state.avail_out = std::uint32_t(size);
        while (m_state.avail_out > 0 && m_state.block_state != ISAL_BLOCK_FINISH) {
            if (m_state.avail_in == 0) {
                const zip_int64_t got = zip_fread(m_file, m_input.data(), m_input.size());
                if (got <= 0)
                    return -1;
                m_state.next_in = m_input.data();
                m_state.avail_in = std::uint32_t(got);
            }
            if (isal_inflate(&m_state) < 0)
                return -1;
        }
        if (m_state.block_state == ISAL_BLOCK_FINISH && m_state.crc != m_crc)
            return -1;
        return zip_int64_t(size - m_state.avail_out);
    }

private:
    zip_file_t* m_file = nullptr;
    inflate_state m_state{};
    std::vector<std::uint8_t> m_input = std::vector<std::uint8_t>(std::size_t(1) << 16);
    std::uint32_t m_crc = 0;
};

bool useIsal = false; // --isal

// Hands `scan` the part's bytes in chunks; `scan` returns how many bytes at the end of
// the chunk it could not finish (an element cut by the chunk's end), which come again
// at the front of the next chunk.
template <class Scan> bool inflatePart(zip_t* archive, const char* name, Scan scan)
{
    std::optional<IsalMember> isal;
    zip_file_t* file = nullptr;
    if (useIsal)
        isal.emplace(archive, name);
    else
        file = zip_fopen(archive, name, 0);
    if (!file && !(isal && isal->opened()))
        return false;
    std::vector<char> buffer(2 * chunkSize + 1);
    std::size_t kept = 0;
    for (;;) {
        const zip_int64_t got =
            file ? zip_fread(file, buffer.data() + kept, chunkSize) : isal->read(buffer.data() + kept, chunkSize);
        if (got < 0) {
            if (file)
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
    if (file)
        zip_fclose(file);
    return true;
}

// The rows of --print, gathered in a buffer written out a megabyte at a time.
class RowPrinter
{
public:
    ~RowPrinter() { flush(); }

    // One value of the row, its text as the cell holds it; the fourth ends the row.
    void value(const char* text, const char* end, double number, const std::vector<std::string>& names)
    {
        if (m_column == 0) {
            const auto index = std::size_t(number);
            m_name = index < names.size() ? std::string_view(names[index]) : std::string_view();
        } else {
            m_texts[m_column - 1].assign(text, end); // the chunk moves before the row ends
            m_numbers[m_column - 1] = number;
        }
        if (++m_column == 4) {
            m_column = 0;
            printRow();
        }
    }

private:
    void printRow()
    {
        const double s0 = m_numbers[0], s1 = m_numbers[1], s2 = m_numbers[2];
        const double t1 = s0 + s1 + s2;
        const double t2 = s1 * 0.5 + s2 * 0.75;
        const double u0 = (t1 * 13 - t2 * 20) * 0.071429;
        const double b = (t2 * 12 - t1 * 5) * 0.285714;
        const double percent = b / u0 * 100;
        const double figures[] = {t1, t2, u0, b, percent, percent / 2, percent / 4, b / 100, u0 + b};
        m_out.append(m_name);
        for (const std::string& text : m_texts)
            m_out.append(1, '\t').append(text);
        for (const double figure : figures) {
            char digits[48];
            m_out.append(1, '\t').append(digits, fixed4(figure, digits));
        }
        m_out.append(1, '\n');
        if (m_out.size() >= std::size_t(1) << 20)
            flush();
    }

    // Four decimals by scaling to an integer: quick, and wrong by a unit now and then at a
    // tie, which a floor may be. Figures past 9E14 are not in these workbooks.
    static char* fixed4(double value, char* out)
    {
        long long scaled = std::llround(value * 10000);
        if (scaled < 0) {
            *out++ = '-';
            scaled = -scaled;
        }
        out = std::to_chars(out, out + 24, scaled / 10000).ptr;
        const auto decimals = int(scaled % 10000);
        *out++ = '.';
        for (int unit = 1000; unit > 0; unit /= 10)
            *out++ = char('0' + decimals / unit % 10);
        return out;
    }

    void flush()
    {
        std::fwrite(m_out.data(), 1, m_out.size(), stdout);
        m_out.clear();
    }

    int m_column = 0;
    std::string_view m_name;
    std::string m_texts[3];
    double m_numbers[3] = {};
    std::string m_out;
};

} // namespace

int main(int argc, char** argv)
{
    bool print = false;
    bool unknownOption = false;
    for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
        print = print || std::strcmp(argv[1], "--print") == 0;
        useIsal = useIsal || std::strcmp(argv[1], "--isal") == 0;
        unknownOption = unknownOption || (std::strcmp(argv[1], "--print") != 0 && std::strcmp(argv[1], "--isal") != 0);
    }
    if (argc < 2 || unknownOption) {
        std::fprintf(stderr, "usage: xlsx_floor [--isal] [--print] WORKBOOK.xlsx [SHEET_PART]\n");
        return 2;
    }
    const char* sheetPart = argc > 2 ? argv[2] : "xl/worksheets/sheet1.xml";
    std::vector<std::string> names; // with --print
    RowPrinter printer;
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
                if (print)
                    names.emplace_back(close + 1, text_end);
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
                    const double number = std::strtod(v + 3, &after);
                    sum += number;
                    ++values;
                    if (print)
                        printer.value(v + 3, after, number, names);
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
    if (!print)
        std::printf("%ld shared strings (%zu bytes), %ld values, sum %.17g\n", strings, stringBytes, values, sum);
    return 0;
}
