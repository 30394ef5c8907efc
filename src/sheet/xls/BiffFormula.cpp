// SPDX-License-Identifier: GPL-3.0-or-later
// The parsed tokens of .xls formulas (BIFF5 and BIFF8), in reverse Polish order, turned
// into the formula tree. Tokens outside the supported subset fail the parse.

#include "sheet/xls/ByteReading.h"
#include "sheet/xls/BiffFormula.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace varnel::sheet::formula {

namespace {

// Turns a formula's token bytes into a tree by running them against a stack: operands are pushed,
// while operators and calls pop their arguments and push the node that joins them. Whatever cannot
// be handled throws ParseFailure from deep inside the parser, and parseBiff turns that into an
// empty result, so one bad token costs the whole formula but not the workbook. The parser keeps a
// read position that only moves forward, and references become 1-based rectangles checked against
// the book's limits. computeBiffFormulas parses the pending formulas one by one and then hands the
// batch to the formula engine.
struct ParseFailure
{
};

[[noreturn]] void fail()
{
    throw ParseFailure();
}

// Built-in function numbers of the token stream.
std::optional<Function> biffFunction(int index)
{
    // An index without a case makes the parser give up on the formula. A function added here that
    // files store with token 0x21 also needs its count in fixedArguments, whose default case fails
    // the parse.
    switch (index) {
    case 1:
        return Function::If;
    case 4:
        return Function::Sum;
    case 5:
        return Function::Average;
    case 6:
        return Function::Min;
    case 7:
        return Function::Max;
    case 20:
        return Function::Sqrt;
    case 24:
        return Function::Abs;
    case 27:
        return Function::Round;
    case 34:
        return Function::True;
    case 35:
        return Function::False;
    default:
        return std::nullopt;
    }
}

// Argument count of a function stored with a fixed count.
int fixedArguments(Function f)
{
    switch (f) {
    case Function::Abs:
    case Function::Sqrt:
        return 1;
    case Function::Round:
        return 2;
    case Function::True:
    case Function::False:
        return 0;
    default:
        fail(); // the others always come with their count
    }
}

// One object parses one formula: parse moves the result out of the stack and leaves the position
// at the end, so it is called once. The tokens, the book and the context are held by view or
// reference and must outlive the object.
class TokenParser
{
public:
    // The cell arrives 1-based and is kept 0-based, so that address can add offsets to it and wrap
    // the sum with a plain modulo.
    TokenParser(QByteArrayView tokens, bool shared, int row, int column, const Workbook& book, int sheet,
                const BiffFormulaContext& context)
        : m_tokens(tokens), m_shared(shared), m_row(row - 1), m_column(column - 1), m_book(book),
          m_sheet(sheet), m_context(context)
    {
    }

    Node parse()
    {
        while (m_pos < m_tokens.size()) {
            const quint8 token = quint8(m_tokens[m_pos++]);
            // Tokens from 0x20 up exist in several classes that differ only in the high bits.
            // Folding them leaves one case for each: 0x44 and 0x64 both become 0x24. Tokens below
            // 0x20 have no class and stay as they are.
            const quint8 base = token >= 0x20 ? quint8((token & 0x1F) | 0x20) : token;
            switch (base) {
            case 0x03:
            case 0x04:
            case 0x05:
            case 0x06:
            case 0x07:
            case 0x08:
            case 0x09:
            case 0x0A:
            case 0x0B:
            case 0x0C:
            case 0x0D:
            case 0x0E:
                binary(base);
                break;
            case 0x12:
                unary(Op::Plus);
                break;
            case 0x13:
                unary(Op::Negate);
                break;
            case 0x14:
                unary(Op::Percent);
                break;
            case 0x15: // parentheses: the order is already in the tokens
                break;
            case 0x16:
                // An omitted argument still takes a stack entry, because the count stored with the
                // function includes it.
                push(Node(), 1);
                break;
            case 0x17:
                push(stringToken(), 1);
                break;
            case 0x19:
                attribute();
                break;
            case 0x1C: {
                Node n;
                n.type = Node::Type::Error;
                n.error = u8();
                push(std::move(n), 1);
                break;
            }
            case 0x1D: {
                Node n;
                n.type = Node::Type::Boolean;
                n.boolean = u8() != 0;
                push(std::move(n), 1);
                break;
            }
            case 0x1E: {
                Node n;
                n.type = Node::Type::Number;
                // The field is unsigned, 0 to 65535; a negative constant needs a separate negate
                // token after it.
                n.number = u16();
                push(std::move(n), 1);
                break;
            }
            case 0x1F: {
                Node n;
                n.type = Node::Type::Number;
                need(8);
                double v;
                // The number can start at any byte, so it is copied into an aligned double before
                // its byte order is converted.
                std::memcpy(&v, m_tokens.data() + m_pos, 8);
                m_pos += 8;
                n.number = qFromLittleEndian<double>(&v);
                // Eight arbitrary bytes can spell an infinity or a NaN, which must not enter the
                // tree as a constant.
                if (!std::isfinite(n.number))
                    fail();
                push(std::move(n), 1);
                break;
            }
            case 0x21: { // function with a fixed argument count
                const std::optional<Function> f = biffFunction(u16());
                if (!f)
                    fail();
                call(*f, fixedArguments(*f));
                break;
            }
            case 0x22: { // function with its argument count
                // The count comes before the index, and the top bit of each field is masked off: a
                // count byte of 0x83 means 3 arguments.
                const int count = u8() & 0x7F;
                const int index = u16() & 0x7FFF;
                const std::optional<Function> f = biffFunction(index);
                if (!f)
                    fail();
                call(*f, count);
                break;
            }
            case 0x24: // a cell
            case 0x2C: // a cell, relative to the formula's own (shared formulas)
                cellToken(base == 0x2C);
                break;
            case 0x25: // a rectangle
            case 0x2D:
                areaToken(base == 0x2D);
                break;
            case 0x2A: // a cell or rectangle that was deleted
            case 0x2B: {
                // The dead address is skipped so that the next token is read from the right place.
                // Its size follows the live tokens: a cell takes 2 + 2 bytes in BIFF8 and 2 + 1 in
                // BIFF5, a rectangle twice that.
                need(base == 0x2A ? (m_context.biff8 ? 4 : 3) : (m_context.biff8 ? 8 : 6));
                m_pos += base == 0x2A ? (m_context.biff8 ? 4 : 3) : (m_context.biff8 ? 8 : 6);
                Node n;
                n.type = Node::Type::Error;
                n.error = errRef;
                push(std::move(n), 1);
                break;
            }
            case 0x3A: // a cell on another sheet
            case 0x3B:
                reference3d(base == 0x3B);
                break;
            default: // array constants, names, memory areas, tables, shared-formula anchors...
                fail();
            }
        }
        // A complete formula leaves exactly one entry. None means there was nothing but tokens
        // without a value, and more than one means operands that no operator consumed.
        if (m_stack.size() != 1)
            fail();
        return std::move(m_stack.back().node);
    }

private:
    // A subtree with its height, kept beside it so that the nesting limit can be checked on each
    // push without walking the tree.
    struct Entry
    {
        Node node;
        int depth;
    };

    // Must run before bytes are read or skipped, since the reads themselves do not check. It does
    // not move the position.
    void need(qsizetype count) const
    {
        if (m_pos + count > m_tokens.size())
            fail();
    }
    quint8 u8()
    {
        need(1);
        return quint8(m_tokens[m_pos++]);
    }
    quint16 u16()
    {
        need(2);
        const quint16 v = readU16(m_tokens.data() + m_pos);
        m_pos += 2;
        return v;
    }

    // The one place where entries are added, so the depth limit holds for each subtree: a leaf
    // counts 1, an operator or call one more than its deepest child.
    void push(Node n, int depth)
    {
        if (depth > maxDepth)
            fail();
        m_stack.push_back({std::move(n), depth});
    }

    // An empty stack here means an operator that lacks an operand, which damaged tokens can
    // produce.
    Entry pop()
    {
        if (m_stack.empty())
            fail();
        Entry e = std::move(m_stack.back());
        m_stack.pop_back();
        return e;
    }

    void unary(Op op)
    {
        Entry a = pop();
        Node n;
        n.type = Node::Type::Operator;
        n.op = op;
        n.children.push_back(std::move(a.node));
        push(std::move(n), a.depth + 1);
    }

    void binary(quint8 token)
    {
        // Indexed by token minus 0x03, so the order must match the token numbers: 0x08 gives index
        // 5, Concat.
        static constexpr Op ops[] = {Op::Add,   Op::Subtract,     Op::Multiply, Op::Divide,
                                     Op::Power, Op::Concat,       Op::Less,     Op::LessEqual,
                                     Op::Equal, Op::GreaterEqual, Op::Greater,  Op::NotEqual};
        // The right operand was pushed last and comes off first. For A1-B1 the tokens are A1, B1,
        // 0x04, so b is B1 and a is A1; swapping the pops would compute B1-A1.
        Entry b = pop();
        Entry a = pop();
        Node n;
        n.type = Node::Type::Operator;
        n.op = ops[token - 0x03];
        n.children.push_back(std::move(a.node));
        n.children.push_back(std::move(b.node));
        push(std::move(n), std::max(a.depth, b.depth) + 1);
    }

    void call(Function f, int count)
    {
        // The count can come from the file, so it is checked against the function's limits and the
        // stack before children are allocated.
        if (count < minArguments(f) || count > maxArguments(f) || size_t(count) > m_stack.size())
            fail();
        Node n;
        n.type = Node::Type::Call;
        n.function = f;
        int depth = 0;
        n.children.resize(size_t(count));
        // The last argument is on top of the stack, so the children are filled from the end to
        // restore their written order. Without arguments the depth stays 0 and the call counts as
        // 1.
        for (int i = count - 1; i >= 0; --i) {
            Entry e = pop();
            depth = std::max(depth, e.depth);
            n.children[size_t(i)] = std::move(e.node);
        }
        push(std::move(n), depth + 1);
    }

    void attribute()
    {
        const quint8 flags = u8();
        const quint16 data = u16();
        // The table holds data + 1 offsets of two bytes each, so data = 3 skips 8 bytes. Left in
        // place, they would be read as tokens.
        if (flags & 0x04) { // CHOOSE's jump table
            need((qsizetype(data) + 1) * 2);
            m_pos += (qsizetype(data) + 1) * 2;
        }
        if (flags & 0x10) // SUM of one argument, written as an attribute
            call(Function::Sum, 1);
        // The others (volatile, the jumps of IF and CHOOSE, spaces) do not change the value.
    }

    Node stringToken()
    {
        // The count is in characters, not bytes; in BIFF8 a flag byte follows it, whose lowest bit
        // says whether each character takes two bytes or one.
        const int count = u8();
        Node n;
        n.type = Node::Type::Text;
        if (m_context.biff8) {
            const bool wide = u8() & 0x01;
            need(qsizetype(count) * (wide ? 2 : 1));
            const char* p = m_tokens.data() + m_pos;
            if (wide) {
                n.text.resize(count);
                for (int i = 0; i < count; ++i)
                    n.text[i] = QChar(readU16(p + 2 * i));
            } else {
                // One-byte characters are UTF-16 units whose high byte is zero, which is exactly
                // Latin-1.
                n.text = QString::fromLatin1(p, count);
            }
            m_pos += qsizetype(count) * (wide ? 2 : 1);
        } else {
            need(count);
            const QByteArrayView bytes(m_tokens.data() + m_pos, count);
            // Without a decoder for the code page the bytes are read as Latin-1, so only ASCII
            // text is sure to come out right.
            n.text = m_context.decodeByteString ? m_context.decodeByteString(bytes)
                                                : QString::fromLatin1(bytes.data(), bytes.size());
            m_pos += count;
        }
        return n;
    }

    // One row field and one column field, as either version stores them, resolved against
    // the formula's cell when relative and `relative` (shared tokens).
    struct Address
    {
        int row;    // 0-based
        int column; // 0-based
    };

    // BIFF8 keeps the two relative flags in the top bits of the column field, BIFF5 in those of
    // the row field. Outside shared tokens the flags change nothing, since the fields already hold
    // the position itself.
    Address address(quint16 rowField, quint16 columnField, bool relative) const
    {
        bool rowRelative, columnRelative;
        int row, column;
        int rowCount;
        if (m_context.biff8) {
            rowRelative = columnField & 0x8000;
            columnRelative = columnField & 0x4000;
            row = rowField;
            column = columnField & 0x3FFF;
            rowCount = 65536;
            // In a shared token a relative row is a signed offset: 0xFFFF means one row up, not
            // row 65535.
            if (relative && rowRelative)
                row = qint16(rowField);
        } else {
            rowRelative = rowField & 0x8000;
            columnRelative = rowField & 0x4000;
            row = rowField & 0x3FFF;
            column = columnField & 0xFF;
            rowCount = 16384;
            // The BIFF5 offset has 14 bits, so its sign is bit 0x2000 and is extended by hand:
            // 0x3FFF becomes -1.
            if (relative && rowRelative && (row & 0x2000))
                row -= 0x4000;
        }
        if (relative) {
            // Column offsets are signed bytes in both versions, so 0xFF means one column to the
            // left.
            if (columnRelative)
                column = qint8(quint8(column & 0xFF));
            // Offsets wrap around the sheet, as the spreadsheets apply them.
            if (rowRelative)
                row = ((m_row + row) % rowCount + rowCount) % rowCount;
            // The remainder of a negative number is negative in C++, hence the added 256 and the
            // second modulo. From column 0, an offset of -1 gives 255, the last column.
            if (columnRelative)
                column = ((m_column + column) % 256 + 256) % 256;
        }
        return {row, column};
    }

    Node reference(int sheet, Address a, Address b) const
    {
        // The book's own limits decide here, and they need not equal the 65536 or 16384 rows used
        // for wrapping.
        if (std::max(a.row, b.row) >= m_book.maxRows() || std::max(a.column, b.column) >= m_book.maxColumns())
            fail();
        Node n;
        n.type = Node::Type::Reference;
        n.sheet = sheet;
        // Wrapped offsets can put the second corner before the first, so the corners are sorted
        // while they become 1-based: rows 4 and 1 give row1 = 2 and row2 = 5.
        n.row1 = std::min(a.row, b.row) + 1;
        n.row2 = std::max(a.row, b.row) + 1;
        n.column1 = std::min(a.column, b.column) + 1;
        n.column2 = std::max(a.column, b.column) + 1;
        return n;
    }

    void cellToken(bool relative)
    {
        // Offset tokens belong to shared formulas and plain ones to ordinary formulas; a mix would
        // resolve the address against the wrong base, so it fails.
        if (relative != m_shared)
            fail();
        Address a;
        if (m_context.biff8) {
            // The row is read in its own statement because C++ does not fix the order in which
            // call arguments are evaluated; two reads inside the call could swap the fields.
            const quint16 row = u16();
            a = address(row, u16(), relative);
        } else {
            const quint16 row = u16();
            a = address(row, u8(), relative);
        }
        push(reference(m_sheet, a, a), 1);
    }

    void areaToken(bool relative)
    {
        if (relative != m_shared)
            fail();
        Address a, b;
        if (m_context.biff8) {
            // Both rows are stored before both columns, and declarators in one declaration are
            // evaluated from left to right, so the reads follow the file.
            const quint16 r1 = u16(), r2 = u16(), c1 = u16(), c2 = u16();
            a = address(r1, c1, relative);
            b = address(r2, c2, relative);
        } else {
            const quint16 r1 = u16(), r2 = u16();
            const quint8 c1 = u8(), c2 = u8();
            a = address(r1, c1, relative);
            b = address(r2, c2, relative);
        }
        push(reference(m_sheet, a, b), 1);
    }

    void reference3d(bool area)
    {
        if (!m_context.biff8)
            fail(); // the Excel 5 form names sheets through tables not kept here
        const quint16 index = u16();
        // A negative entry marks a target that is not a single worksheet of this book, so the
        // formula is given up.
        if (index >= m_context.externSheets.size() || m_context.externSheets[index] < 0)
            fail();
        const int sheet = m_context.externSheets[index];
        Address a, b;
        if (area) {
            const quint16 r1 = u16(), r2 = u16(), c1 = u16(), c2 = u16();
            // In a shared formula these tokens are accepted only when both corners are fully
            // absolute, since the fields are then taken as positions without adding the formula's
            // cell.
            if (m_shared && ((c1 | c2) & 0xC000))
                fail();
            a = address(r1, c1, false);
            b = address(r2, c2, false);
        } else {
            const quint16 row = u16(), column = u16();
            if (m_shared && (column & 0xC000))
                fail();
            a = b = address(row, column, false);
        }
        push(reference(sheet, a, b), 1);
    }

    QByteArrayView m_tokens;
    bool m_shared;
    int m_row;    // 0-based
    int m_column; // 0-based
    const Workbook& m_book;
    int m_sheet;
    const BiffFormulaContext& m_context;
    qsizetype m_pos = 0;
    std::vector<Entry> m_stack;
};

} // namespace

// Returns nullopt for empty tokens, for a sheet outside the book and for a failed parse. Only
// ParseFailure is caught; other exceptions, such as running out of memory, reach the caller.
std::optional<Node> parseBiff(QByteArrayView tokens, bool shared, int row, int column, const Workbook& book,
                              int sheet, const BiffFormulaContext& context)
{
    if (tokens.isEmpty() || sheet < 0 || sheet >= book.worksheetCount())
        return std::nullopt;
    try {
        return TokenParser(tokens, shared, row, column, book, sheet, context).parse();
    } catch (const ParseFailure&) {
        return std::nullopt;
    }
}

} // namespace varnel::sheet::formula

namespace varnel::sheet {

// Parsing takes only the sheet count and size limits from the book, so all trees can be built
// before a value is computed. A formula that fails to parse keeps its entry, without a tree, and
// its flags go along unchanged.
void computeBiffFormulas(Workbook& book, const std::vector<PendingBiffFormula>& formulas,
                         const BiffFormulaContext& context)
{
    std::vector<formula::ParsedFormula> parsed;
    parsed.reserve(formulas.size());
    for (const PendingBiffFormula& f : formulas)
        parsed.push_back({f.sheet, f.row, f.column,
                          formula::parseBiff(f.tokens, f.shared, f.row, f.column, book, f.sheet, context),
                          f.keepStoredResult, f.dateOrTime});
    formula::computeParsed(book, parsed);
}

} // namespace varnel::sheet
