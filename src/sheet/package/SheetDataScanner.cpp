// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/package/SheetDataScanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel::sheet::package {
namespace {

// Bounds past which the scanner hands over to libxml2 rather than grow: a real sheet's tags,
// texts and nesting stay far below them.
constexpr qsizetype readSize = qsizetype(1) << 17;
// The bounds are on what the part holds, not on how it arrives: a part read in one piece
// and the same part trickled in by the byte are scanned, or handed over, alike.
constexpr qsizetype maxToken = qsizetype(1) << 20; // a tag, or a text between two tags
constexpr qsizetype maxPrefix = qsizetype(1) << 19; // where <sheetData> may start
constexpr int maxDepth = 16;                         // elements open within <sheetData>
constexpr int maxAttributes = 32;
constexpr qsizetype maxName = 64;
// libxml2 refuses a document nested more than 256 deep; staying well below it leaves
// that refusal to libxml2.
constexpr int maxTotalDepth = 200;

constexpr std::string_view sheetDataTag = "<sheetData";

// What a byte can be in the markup. Names are taken in their ASCII form only; any other
// name is left to libxml2.
enum MarkupClass : unsigned char { Other = 0, Space = 1, NameStart = 2, NameChar = 4 };

constexpr std::array<unsigned char, 256> markupClasses()
{
    std::array<unsigned char, 256> classes{};
    for (const char c : {' ', '\t', '\n', '\r'})
        classes[std::size_t(c)] = Space;
    for (int c = 0; c < 256; ++c)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
            classes[std::size_t(c)] = NameStart | NameChar;
        else if ((c >= '0' && c <= '9') || c == '.' || c == '-')
            classes[std::size_t(c)] = NameChar;
    return classes;
}
constexpr auto markup = markupClasses();

bool isSpace(char c)
{
    return markup[static_cast<unsigned char>(c)] & Space;
}

bool isNameStart(char c)
{
    return markup[static_cast<unsigned char>(c)] & NameStart;
}

bool isNameChar(char c)
{
    return markup[static_cast<unsigned char>(c)] & NameChar;
}

// The first `c` in [p, end), else null. Values and texts in a sheet are mostly a few bytes
// long, where a plain loop beats a call to memchr.
const char* find(const char* p, const char* end, char c)
{
    const char* const near = p + std::min<qsizetype>(end - p, 16);
    for (; p != near; ++p)
        if (*p == c)
            return p;
    return p == end ? nullptr : static_cast<const char*>(std::memchr(p, c, std::size_t(end - p)));
}

// Names here are a few bytes long: a loop beats a call to memcmp.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

bool isNamespaceDeclaration(std::string_view name)
{
    return name.size() >= 5 && name[0] == 'x' && name.substr(0, 5) == "xmlns";
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence at `p` when it encodes a character XML allows, else 0.
int utf8Length(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    const qsizetype room = end - p;
    if (c >= 0xC2 && c <= 0xDF)
        return room >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (room < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return 0;
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) // overlong; surrogates
            return 0;
        if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) // U+FFFE, U+FFFF
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (room < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return 0;
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// How a byte of text or of an attribute value is taken: as it is, or looked at closer.
enum ByteClass : unsigned char { Plain, Closer };

constexpr std::array<ByteClass, 256> byteClasses(bool attribute)
{
    std::array<ByteClass, 256> classes{};
    for (int c = 0; c < 256; ++c)
        classes[std::size_t(c)] = c < 0x20 || c >= 0x80 || c == '&' || c == '<' ? Closer : Plain;
    if (attribute)
        classes['\t'] = classes['\n'] = Closer; // normalised to spaces
    else
        classes['\t'] = classes['\n'] = Plain, classes[']'] = Closer; // "]]>" is not allowed
    return classes;
}
constexpr auto textClasses = byteClasses(false);
constexpr auto attributeClasses = byteClasses(true);

// The bytes of a text or an attribute value: false for what XML does not allow there (a
// control character, '<' in a value, "]]>" in text, UTF-8 that is not), else true, with
// `plain` false where references, line ends or (in a value) white space are to be decoded.
bool checked(const char* p, const char* end, const std::array<ByteClass, 256>& classes, bool& plain)
{
    for (const char* q = p; q < end;) {
        const auto c = static_cast<unsigned char>(*q);
        if (classes[c] == Plain) {
            ++q;
        } else if (c >= 0x80) {
            const int n = utf8Length(reinterpret_cast<const unsigned char*>(q), reinterpret_cast<const unsigned char*>(end));
            if (n == 0)
                return false;
            q += n;
        } else if (c == '&' || c == '\r' || c == '\t' || c == '\n') {
            plain = false; // tab and line feed come here in values only
            ++q;
        } else if (c == ']') { // in text only
            if (end - q >= 3 && q[1] == ']' && q[2] == '>')
                return false;
            ++q;
        } else {
            return false; // a control character, or '<' in a value
        }
    }
    return true;
}

// The reference that starts at `p` ('&'): its character into `out`, and its length; 0 for
// one the scanner does not take (an entity of a document type, a character XML does not
// allow, a malformed one).
qsizetype decodeReference(const char* p, const char* end, std::string& out)
{
    const char* semicolon = static_cast<const char*>(std::memchr(p, ';', std::size_t(std::min<qsizetype>(end - p, 12))));
    if (!semicolon)
        return 0;
    const std::string_view body(p + 1, std::size_t(semicolon - p - 1));
    const qsizetype length = semicolon + 1 - p;
    if (body.size() >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 7)
            return 0;
        char32_t code = 0;
        for (const char d : digits) {
            int value;
            if (d >= '0' && d <= '9')
                value = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                value = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                value = d - 'A' + 10;
            else
                return 0;
            code = code * (hex ? 16 : 10) + char32_t(value);
        }
        if (!isXmlChar(code))
            return 0;
        appendUtf8(out, code);
        return length;
    }
    static constexpr std::pair<std::string_view, char> predefined[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [name, c] : predefined)
        if (body == name) {
            out += c;
            return length;
        }
    return 0;
}

// Everything outside <sheetData> goes through libxml2 with this handler, which only notes
// where that one <sheetData> lies and whether there is another.
class OutsideHandler final : public SaxHandler
{
public:
    void startElement(std::string_view name, const XmlAttributes&) override
    {
        ++depth;
        if (name == "sheetData") {
            ++sheetDataCount;
            sheetDataDepth = depth;
        }
    }
    void endElement(std::string_view) override { --depth; }
    void characters(std::string_view) override {}

    int depth = 0;
    int sheetDataDepth = 0;
    int sheetDataCount = 0;
};

class Scanner
{
public:
    Scanner(SaxPart& part, SaxHandler& handler) : m_part(part), m_handler(handler) {}

    bool run()
    {
        bool empty = false;
        if (!readPrefix(empty))
            return false;
        m_handler.startElement("sheetData", XmlAttributes(nullptr, 0));
        if (!empty && !readCells())
            return false;
        m_handler.endElement("sheetData");
        return !m_part.failed() && readSuffix();
    }

private:
    enum class TagKind { Start, End, Empty };

    // The unread bytes are [m_pos, m_end) of m_buffer, all of them the token not yet whole.
    // Moves them to the front and reads more; false at the end of the part, on a read
    // error, or when the token has outgrown its bound.
    bool fill()
    {
        if (m_atEnd)
            return false;
        if (m_pos > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_pos, std::size_t(m_end - m_pos));
            m_end -= m_pos;
            m_pos = 0;
        }
        if (m_end > maxToken)
            return false;
        if (qsizetype(m_buffer.size()) - m_end < readSize)
            m_buffer.resize(std::size_t(m_end + readSize));
        const qint64 n = m_part.device().read(m_buffer.data() + m_end, qint64(m_buffer.size()) - m_end);
        if (n <= 0) {
            m_atEnd = true;
            return false;
        }
        m_end += qsizetype(n);
        return true;
    }

    const char* at(qsizetype offset) const { return m_buffer.data() + offset; }

    // Up to and including <sheetData>: checked for the few things that would make the
    // first "<sheetData" not the element (a comment, CDATA, a processing instruction) or
    // the bytes not UTF-8, then given to libxml2 with an empty <sheetData/> in its place.
    bool readPrefix(bool& empty)
    {
        qsizetype tag = -1;
        qsizetype searched = 0;
        while (tag < 0) {
            const std::string_view bytes(at(0), std::size_t(m_end));
            for (std::size_t found = bytes.find(sheetDataTag, std::size_t(searched)); found != std::string_view::npos;
                 found = bytes.find(sheetDataTag, found + 1)) {
                if (found + sheetDataTag.size() >= bytes.size())
                    break; // the byte after the name is still to come
                const char next = bytes[found + sheetDataTag.size()];
                if (isSpace(next) || next == '>' || next == '/') {
                    tag = qsizetype(found);
                    break;
                }
            }
            if (tag >= 0)
                break;
            searched = std::max<qsizetype>(0, m_end - qsizetype(sheetDataTag.size()));
            if (searched > maxPrefix || !fill())
                return false;
        }
        if (tag > maxPrefix)
            return false;
        if (!plainPrefix(std::string_view(at(0), std::size_t(tag))))
            return false;
        static constexpr std::string_view stand = "<sheetData/>";
        if (!m_part.push(m_outside, at(0), tag, false) || !m_part.push(m_outside, stand.data(), qsizetype(stand.size()), false))
            return false;

        m_pos = tag + qsizetype(sheetDataTag.size());
        for (;;) {
            while (m_pos < m_end && isSpace(*at(m_pos)))
                ++m_pos;
            if (m_end - m_pos >= 2)
                break;
            if (!fill())
                return false;
        }
        if (*at(m_pos) == '>') {
            m_pos += 1;
            return true;
        }
        if (*at(m_pos) == '/' && *at(m_pos + 1) == '>') {
            m_pos += 2;
            empty = true;
            return true;
        }
        return false; // <sheetData> takes no attributes
    }

    static bool plainPrefix(std::string_view prefix)
    {
        std::size_t from = prefix.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        const std::string_view start = prefix.substr(from);
        if (start.starts_with("<?xml") && start.size() > 5 && isSpace(start[5])) {
            const std::size_t close = start.find("?>");
            if (close == std::string_view::npos || !utf8Declared(start.substr(0, close)))
                return false;
            from += close + 2;
        }
        return prefix.find("<!", from) == std::string_view::npos && prefix.find("<?", from) == std::string_view::npos;
    }

    // The XML declaration names no encoding, or UTF-8.
    static bool utf8Declared(std::string_view declaration)
    {
        std::size_t i = declaration.find("encoding");
        if (i == std::string_view::npos)
            return true;
        i += 8;
        while (i < declaration.size() && isSpace(declaration[i]))
            ++i;
        if (i >= declaration.size() || declaration[i] != '=')
            return false;
        ++i;
        while (i < declaration.size() && isSpace(declaration[i]))
            ++i;
        if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
            return false;
        const std::size_t close = declaration.find(declaration[i], i + 1);
        if (close == std::string_view::npos)
            return false;
        std::string name(declaration.substr(i + 1, close - i - 1));
        for (char& c : name)
            c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return name == "utf-8";
    }

    // The content of <sheetData>, up to and including its end tag.
    bool readCells()
    {
        for (;;) {
            const char* const begin = at(m_pos);
            const char* const end = at(m_end);
            // Tags mostly follow one another with nothing between them, or with a plain text
            // ("12.5") that one pass up to the '<' takes; anything else goes the long way.
            const char* plainEnd = begin;
            while (plainEnd != end && textClasses[static_cast<unsigned char>(*plainEnd)] == Plain)
                ++plainEnd;
            const bool plainText = plainEnd != end && *plainEnd == '<';
            const char* const lt = plainText ? plainEnd : find(begin, end, '<');
            if (!lt) {
                if (!fill())
                    return false;
                continue;
            }
            if (lt != begin) {
                if (lt - begin > maxToken || !(plainText ? plain(begin, lt) : text(begin, lt)))
                    return false;
                m_pos += lt - begin;
            }
            qsizetype length;
            while ((length = tag(at(m_pos), at(m_end))) == 0)
                if (!fill())
                    return false;
            if (length < 0 || length > maxToken)
                return false;
            m_pos += length;
            if (m_kind == TagKind::End) {
                if (m_depth == 0)
                    return m_name == "sheetData";
                const auto& open = m_open[std::size_t(--m_depth)];
                if (!sameName(m_name,
                              std::string_view(open.data(), std::size_t(m_openLength[std::size_t(m_depth)]))))
                    return false;
                m_handler.endElement(m_name);
            } else if (m_kind == TagKind::Start && sameName(m_name, "c") && valueCell()) {
                // taken whole, up to and including </c>
            } else {
                m_handler.startElement(m_name, XmlAttributes(m_raw.data(), m_attributeCount));
                if (m_kind == TagKind::Empty) {
                    m_handler.endElement(m_name);
                } else {
                    if (m_depth == maxDepth)
                        return false;
                    std::memcpy(m_open[std::size_t(m_depth)].data(), m_name.data(), m_name.size());
                    m_openLength[std::size_t(m_depth)] = int(m_name.size());
                    m_maxDepth = std::max(m_maxDepth, ++m_depth);
                }
            }
            if (m_part.handlerFailed())
                return false;
        }
    }

    // Just after a cell's start tag: when the buffer holds "<v>", a plain value and
    // "</v></c>", the cell goes to the handler in one call, past its end tag. Anything else,
    // or a cell cut by the buffer's end, takes the element-by-element path, which decides
    // alike.
    bool valueCell()
    {
        static constexpr std::string_view open = "<v>";
        static constexpr std::string_view close = "</v></c>";
        if (m_depth + 2 > maxDepth)
            return false;
        const char* const begin = at(m_pos);
        const char* const end = at(m_end);
        if (end - begin < qsizetype(open.size() + close.size()) || std::memcmp(begin, open.data(), open.size()) != 0)
            return false;
        const char* const value = begin + open.size();
        const char* valueEnd = value;
        while (valueEnd != end && textClasses[static_cast<unsigned char>(*valueEnd)] == Plain)
            ++valueEnd;
        if (end - valueEnd < qsizetype(close.size()) || std::memcmp(valueEnd, close.data(), close.size()) != 0 ||
            valueEnd - value > maxToken)
            return false;
        m_handler.valueCell(XmlAttributes(m_raw.data(), m_attributeCount),
                            std::string_view(value, std::size_t(valueEnd - value)));
        m_maxDepth = std::max(m_maxDepth, m_depth + 2);
        m_pos = valueEnd + close.size() - m_buffer.data();
        return true;
    }

    // A text between two tags known to need neither checks nor decoding.
    bool plain(const char* p, const char* end)
    {
        m_handler.characters(std::string_view(p, std::size_t(end - p)));
        return true;
    }

    // The text between two tags, checked and given as libxml2 would: references resolved,
    // line ends made "\n".
    bool text(const char* p, const char* end)
    {
        bool plain = true;
        if (!checked(p, end, textClasses, plain))
            return false;
        if (plain) {
            m_handler.characters(std::string_view(p, std::size_t(end - p)));
            return true;
        }
        m_text.clear();
        for (const char* q = p; q < end;) {
            if (*q == '&') {
                const qsizetype n = decodeReference(q, end, m_text);
                if (n == 0)
                    return false;
                q += n;
            } else if (*q == '\r') {
                m_text += '\n';
                q += q + 1 < end && q[1] == '\n' ? 2 : 1;
            } else {
                m_text += *q++;
            }
        }
        if (!m_text.empty())
            m_handler.characters(m_text);
        return true;
    }

    // The tag at `p` ('<') into m_kind, m_name and the attributes: its length, 0 when the
    // buffer ends within it, -1 when the scanner does not take it.
    qsizetype tag(const char* const p, const char* const end)
    {
        const char* q = p + 1;
        if (q == end)
            return 0;
        m_kind = *q == '/' ? TagKind::End : TagKind::Start;
        if (m_kind == TagKind::End)
            ++q;
        const char* name = q;
        if (q == end)
            return 0;
        if (!isNameStart(*q))
            return -1; // also <!-- -->, <![CDATA[ ]]> and <? ?>
        while (q < end && isNameChar(*q))
            ++q;
        if (q == end)
            return 0;
        if (q - name > maxName)
            return -1;
        m_name = std::string_view(name, std::size_t(q - name));
        m_attributeCount = 0;
        if (m_kind == TagKind::End) {
            while (q < end && isSpace(*q))
                ++q;
            if (q == end)
                return 0;
            return *q == '>' ? q + 1 - p : -1;
        }
        for (;;) {
            const char* const afterName = q;
            while (q < end && isSpace(*q))
                ++q;
            if (q == end)
                return 0;
            if (*q == '>')
                return q + 1 - p;
            if (*q == '/') {
                if (q + 1 == end)
                    return 0;
                m_kind = TagKind::Empty;
                return q[1] == '>' ? q + 2 - p : -1;
            }
            if (q == afterName || !isNameStart(*q))
                return -1; // attributes are set apart by space; a prefixed name is not taken
            const char* const attribute = q;
            while (q < end && isNameChar(*q))
                ++q;
            const std::string_view attributeName(attribute, std::size_t(q - attribute));
            while (q < end && isSpace(*q))
                ++q;
            if (q == end)
                return 0;
            if (*q != '=' || attributeName.size() > std::size_t(maxName) ||
                isNamespaceDeclaration(attributeName) || m_attributeCount == maxAttributes)
                return -1;
            ++q;
            while (q < end && isSpace(*q))
                ++q;
            if (q == end)
                return 0;
            if (*q != '"' && *q != '\'')
                return -1;
            const char quote = *q;
            const char* const value = q + 1;
            // Most values are plain ("A1", "s"): checked in the one pass that finds their end.
            const char* close = value;
            while (close != end && *close != quote &&
                   attributeClasses[static_cast<unsigned char>(*close)] == Plain)
                ++close;
            const bool plainValue = close != end && *close == quote;
            if (!plainValue && !(close = find(value, end, quote)))
                return 0;
            if (!addAttribute(attributeName, value, close, plainValue))
                return -1;
            q = close + 1;
        }
    }

    // libxml2's attribute array: local name, prefix, namespace, value, end. The name stays
    // where it is in the tag, ended by the '=' or space after it.
    bool addAttribute(std::string_view name, const char* value, const char* end, bool knownPlain)
    {
        // libxml2 refuses a repeated attribute. Names are compared only when a bit taken from
        // their length and ends says they may be alike: a <row> has half a dozen.
        const std::uint64_t bit = std::uint64_t(1)
                                  << ((name.size() * 7 + std::size_t(name.front()) + std::size_t(name.back()) * 3) & 63);
        if (m_attributeCount == 0)
            m_nameBits = 0;
        if (m_nameBits & bit) {
            for (int i = 0; i < m_attributeCount; ++i)
                if (sameName(m_attributeNames[std::size_t(i)], name))
                    return false;
        }
        m_nameBits |= bit;
        m_attributeNames[std::size_t(m_attributeCount)] = name;

        bool plain = true;
        if (!knownPlain && !checked(value, end, attributeClasses, plain))
            return false;
        if (!plain) {
            std::string& decoded = m_values[std::size_t(m_attributeCount)];
            decoded.clear();
            for (const char* q = value; q < end;) {
                if (*q == '&') {
                    const qsizetype n = decodeReference(q, end, decoded);
                    if (n == 0)
                        return false;
                    q += n;
                } else if (isSpace(*q)) {
                    // A line end ("\r\n" as one) and a tab are a space in an attribute.
                    decoded += ' ';
                    q += *q == '\r' && q + 1 < end && q[1] == '\n' ? 2 : 1;
                } else {
                    decoded += *q++;
                }
            }
            value = decoded.data();
            end = value + decoded.size();
        }
        const std::size_t i = 5 * std::size_t(m_attributeCount);
        m_raw[i] = reinterpret_cast<const unsigned char*>(name.data());
        m_raw[i + 1] = nullptr;
        m_raw[i + 2] = nullptr;
        m_raw[i + 3] = reinterpret_cast<const unsigned char*>(value);
        m_raw[i + 4] = reinterpret_cast<const unsigned char*>(end);
        ++m_attributeCount;
        return true;
    }

    // After </sheetData>: the rest of the part to libxml2, then the checks only it can make.
    bool readSuffix()
    {
        if (!m_part.push(m_outside, at(m_pos), m_end - m_pos, false))
            return false;
        m_buffer.resize(std::size_t(std::max(qsizetype(m_buffer.size()), readSize)));
        for (;;) {
            const qint64 n = m_part.device().read(m_buffer.data(), qint64(m_buffer.size()));
            if (n < 0)
                return false;
            if (!m_part.push(m_outside, m_buffer.data(), qsizetype(n), n == 0))
                return false;
            if (n == 0)
                break;
        }
        return m_outside.sheetDataCount == 1 && m_outside.sheetDataDepth + m_maxDepth <= maxTotalDepth;
    }

    SaxPart& m_part;
    SaxHandler& m_handler;
    OutsideHandler m_outside;
    std::vector<char> m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_atEnd = false;

    TagKind m_kind = TagKind::Start;
    std::string_view m_name;
    int m_attributeCount = 0;
    std::array<const unsigned char*, 5 * maxAttributes> m_raw{};
    std::array<std::string_view, maxAttributes> m_attributeNames{};
    std::uint64_t m_nameBits = 0;
    std::array<std::string, maxAttributes> m_values;
    std::string m_text;

    std::array<std::array<char, maxName>, maxDepth> m_open{};
    std::array<int, maxDepth> m_openLength{};
    int m_depth = 0;
    int m_maxDepth = 0;
};

} // namespace

bool scanWorksheet(SaxPart& part, SaxHandler& handler)
{
    return Scanner(part, handler).run();
}

} // namespace varnel::sheet::package
