// SPDX-License-Identifier: GPL-3.0-or-later
// Parsers of formula text: OOXML (A1 style, as .xlsx stores it) and ODF OpenFormula (as
// .ods stores it). Both build the same tree; anything outside the supported subset fails
// the parse, and the formula is then not computed.

#include "sheet/formula/FormulaAst.h"

#include <cmath>
#include <cstdlib>
#include <span>

namespace varnel::sheet::formula {

namespace {

struct ParseFailure
{
};

[[noreturn]] void fail()
{
    throw ParseFailure();
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int sheetNamed(const Workbook& book, const QString& name)
{
    for (int i = 0; i < book.worksheetCount(); ++i) {
        if (book.worksheet(i).name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    fail(); // another workbook, a deleted sheet, a chart sheet
}

// A cell address "$B$12" or "B12" at `pos`; with `allowColumnOnly`, also "B" or "$B" (row 0).
// Advances `pos` past it on success.
bool cellAddress(QStringView text, qsizetype& pos, const Workbook& book, int& row, int& column,
                 bool allowColumnOnly = false)
{
    qsizetype i = pos;
    if (i < text.size() && text[i] == u'$')
        ++i;
    qint64 col = 0;
    const qsizetype lettersStart = i;
    while (i < text.size() && isAsciiLetter(text[i]) && i - lettersStart < 3) {
        col = col * 26 + (text[i].toUpper().unicode() - u'A' + 1);
        ++i;
    }
    if (i == lettersStart || (i < text.size() && isAsciiLetter(text[i])))
        return false;
    qsizetype j = i;
    if (j < text.size() && text[j] == u'$')
        ++j;
    qint64 r = 0;
    const qsizetype digitsStart = j;
    while (j < text.size() && isDigit(text[j]) && j - digitsStart < 8) {
        r = r * 10 + (text[j].unicode() - u'0');
        ++j;
    }
    if (j == digitsStart) {
        if (!allowColumnOnly || j != i)
            return false; // "$B$" is nothing
        r = 0;
    } else if (r < 1 || r > book.maxRows()) {
        return false;
    }
    if (j < text.size() && (isDigit(text[j]) || isAsciiLetter(text[j]) || text[j] == u'_' || text[j] == u'.'))
        return false; // part of a longer name
    if (col > book.maxColumns())
        return false;
    row = int(r);
    column = int(col);
    pos = j;
    return true;
}

Node makeReference(int sheet, int r1, int c1, int r2, int c2)
{
    Node n;
    n.type = Node::Type::Reference;
    n.sheet = sheet;
    n.row1 = std::min(r1, r2);
    n.row2 = std::max(r1, r2);
    n.column1 = std::min(c1, c2);
    n.column2 = std::max(c1, c2);
    return n;
}

Node makeOperator(Op op, std::vector<Node> children)
{
    Node n;
    n.type = Node::Type::Operator;
    n.op = op;
    n.children = std::move(children);
    return n;
}

// The operator grammar both syntaxes share; the syntax-specific parts are the operands.
// Precedence, lowest first: comparison, &, + -, * /, ^, postfix %, prefix - +.
class ExpressionParser
{
public:
    ExpressionParser(QStringView text, const Workbook& book, int sheet, FormulaSyntax syntax)
        : m_text(text), m_book(book), m_sheet(sheet), m_syntax(syntax)
    {
    }

    Node parseAll()
    {
        Node n = comparison();
        skipSpace();
        if (m_pos != m_text.size())
            fail();
        return n;
    }

private:
    struct Depth
    {
        explicit Depth(int& d) : depth(d)
        {
            if (++depth > maxDepth)
                fail();
        }
        ~Depth() { --depth; }
        int& depth;
    };

    void skipSpace()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == u' ' || m_text[m_pos] == u'\n' ||
                                         m_text[m_pos] == u'\r' || m_text[m_pos] == u'\t'))
            ++m_pos;
    }

    bool take(QStringView token)
    {
        skipSpace();
        if (m_text.sliced(m_pos).startsWith(token)) {
            m_pos += token.size();
            return true;
        }
        return false;
    }

    QChar peek()
    {
        skipSpace();
        return m_pos < m_text.size() ? m_text[m_pos] : QChar();
    }

    // The binary operators, from the loosest binding to the tightest; every level is
    // left-associative, as in the spreadsheets (2^3^2 is 64). Within a level a longer token
    // comes before its prefix.
    struct BinaryOperator
    {
        QStringView token;
        Op op;
    };
    static constexpr BinaryOperator comparisons[] = {{u"<>", Op::NotEqual}, {u"<=", Op::LessEqual},
                                                     {u">=", Op::GreaterEqual}, {u"<", Op::Less},
                                                     {u">", Op::Greater},       {u"=", Op::Equal}};
    static constexpr BinaryOperator concatenation[] = {{u"&", Op::Concat}};
    static constexpr BinaryOperator additive[] = {{u"+", Op::Add}, {u"-", Op::Subtract}};
    static constexpr BinaryOperator multiplicative[] = {{u"*", Op::Multiply}, {u"/", Op::Divide}};
    static constexpr BinaryOperator power[] = {{u"^", Op::Power}};
    static constexpr std::span<const BinaryOperator> binaryLevels[] = {comparisons, concatenation, additive,
                                                                       multiplicative, power};

    Node comparison() { return binary(0); }

    Node binary(size_t level)
    {
        if (level == std::size(binaryLevels))
            return percent();
        Depth d(m_depth);
        Node left = binary(level + 1);
        for (;;) {
            const BinaryOperator* taken = nullptr;
            for (const BinaryOperator& candidate : binaryLevels[level])
                if (take(candidate.token)) {
                    taken = &candidate;
                    break;
                }
            if (!taken)
                return left;
            left = makeOperator(taken->op, {std::move(left), binary(level + 1)});
            depthCheck();
        }
    }

    Node percent()
    {
        Depth d(m_depth);
        Node n = unary();
        while (take(u"%")) {
            n = makeOperator(Op::Percent, {std::move(n)});
            depthCheck();
        }
        return n;
    }

    // Prefix signs bind tighter than ^: -2^2 is 4.
    Node unary()
    {
        Depth d(m_depth);
        if (take(u"-"))
            return makeOperator(Op::Negate, {unary()});
        if (take(u"+"))
            return makeOperator(Op::Plus, {unary()});
        return primary();
    }

    // Chains such as 1+1+...+1 grow the tree without recursing in the parser; together
    // with the nesting they bound the tree's depth.
    void depthCheck()
    {
        if (++m_chain > maxDepth)
            fail();
    }

    Node primary()
    {
        const QChar c = peek();
        if (c.isNull())
            fail();
        if (c == u'(') {
            ++m_pos;
            Node inner = comparison();
            if (!take(u")"))
                fail();
            return inner;
        }
        if (c == u'"')
            return stringLiteral();
        if (isDigit(c) || c == u'.') {
            if (m_syntax == FormulaSyntax::Odf || !looksLikeRowRange())
                return numberLiteral();
            fail(); // whole-row ranges such as 1:3
        }
        if (c == u'#')
            return errorLiteral();
        if (m_syntax == FormulaSyntax::Odf && c == u'[')
            return odfReference();
        if (m_syntax == FormulaSyntax::Ooxml && (c == u'\'' || isAsciiLetter(c) || c == u'$' || c == u'_'))
            return ooxmlNameOrReference();
        if (m_syntax == FormulaSyntax::Odf && (isAsciiLetter(c) || c == u'_'))
            return odfName();
        fail();
    }

    bool looksLikeRowRange() const
    {
        qsizetype i = m_pos;
        while (i < m_text.size() && isDigit(m_text[i]))
            ++i;
        return i < m_text.size() && m_text[i] == u':';
    }

    Node numberLiteral()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
            ++m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == u'.') {
            ++m_pos;
            while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
                ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == u'E' || m_text[m_pos] == u'e')) {
            qsizetype i = m_pos + 1;
            if (i < m_text.size() && (m_text[i] == u'+' || m_text[i] == u'-'))
                ++i;
            if (i < m_text.size() && isDigit(m_text[i])) {
                while (i < m_text.size() && isDigit(m_text[i]))
                    ++i;
                m_pos = i;
            }
        }
        const QByteArray digits = m_text.sliced(start, m_pos - start).toLatin1();
        if (digits == "." || digits.isEmpty())
            fail();
        char* end = nullptr;
        const double value = std::strtod(digits.constData(), &end);
        if (end != digits.constData() + digits.size() || !std::isfinite(value))
            fail();
        Node n;
        n.type = Node::Type::Number;
        n.number = value;
        return n;
    }

    Node stringLiteral()
    {
        ++m_pos; // opening quote
        QString value;
        for (;;) {
            if (m_pos >= m_text.size())
                fail();
            const QChar ch = m_text[m_pos++];
            if (ch == u'"') {
                if (m_pos < m_text.size() && m_text[m_pos] == u'"') {
                    value += u'"';
                    ++m_pos;
                    continue;
                }
                break;
            }
            value += ch;
        }
        Node n;
        n.type = Node::Type::Text;
        n.text = std::move(value);
        return n;
    }

    Node errorLiteral()
    {
        static const struct
        {
            const char16_t* text;
            int code;
        } errors[] = {{u"#NULL!", errNull}, {u"#DIV/0!", errDiv0}, {u"#VALUE!", errValue}, {u"#REF!", errRef},
                      {u"#NAME?", errName}, {u"#NUM!", errNum},    {u"#N/A", errNA}};
        for (const auto& e : errors) {
            const QStringView t(e.text);
            if (m_text.sliced(m_pos).startsWith(t, Qt::CaseInsensitive)) {
                m_pos += t.size();
                Node n;
                n.type = Node::Type::Error;
                n.error = e.code;
                return n;
            }
        }
        fail();
    }

    // A function call after its name; the argument separator is ',' in OOXML, ';' in ODF.
    Node call(QStringView name)
    {
        QStringView bare = name;
        if (bare.startsWith(u"_xlfn.", Qt::CaseInsensitive))
            bare = bare.sliced(6);
        const std::optional<Function> f = functionNamed(bare);
        if (!f)
            fail();
        ++m_pos; // '('
        Node n;
        n.type = Node::Type::Call;
        n.function = *f;
        const char16_t separator = m_syntax == FormulaSyntax::Odf ? u';' : u',';
        if (peek() == u')') {
            ++m_pos;
        } else {
            for (;;) {
                const QChar next = peek();
                if (next == separator || next == u')') {
                    n.children.push_back(Node()); // a missing argument
                } else {
                    n.children.push_back(comparison());
                }
                if (take(QStringView(&separator, 1)))
                    continue;
                if (take(u")"))
                    break;
                fail();
            }
        }
        const int count = int(n.children.size());
        if (count < minArguments(*f) || count > maxArguments(*f))
            fail();
        return n;
    }

    // OOXML: a function call, TRUE/FALSE, or a reference with an optional sheet prefix
    // ("Sheet2!B3", "'My sheet'!A1:B2", "$A$1", "A:A").
    Node ooxmlNameOrReference()
    {
        skipSpace();
        int sheet = m_sheet;
        if (m_text[m_pos] == u'\'') {
            sheet = sheetNamed(m_book, quotedName());
            if (m_pos >= m_text.size() || m_text[m_pos] != u'!')
                fail();
            ++m_pos;
        } else {
            // A word: a name, a function, a sheet name before '!', or a cell address.
            qsizetype end = m_pos;
            while (end < m_text.size() &&
                   (m_text[end].isLetterOrNumber() || m_text[end] == u'_' || m_text[end] == u'.' ||
                    m_text[end] == u'$' || m_text[end] == u'\\'))
                ++end;
            const QStringView word = m_text.sliced(m_pos, end - m_pos);
            qsizetype after = end;
            while (after < m_text.size() && m_text[after] == u' ')
                ++after;
            if (end < m_text.size() && m_text[end] == u'!') {
                if (word.isEmpty())
                    fail();
                sheet = sheetNamed(m_book, word.toString());
                m_pos = end + 1;
            } else if (after < m_text.size() && m_text[after] == u'(') {
                m_pos = after;
                return call(word);
            } else if (word.compare(u"TRUE", Qt::CaseInsensitive) == 0 ||
                       word.compare(u"FALSE", Qt::CaseInsensitive) == 0) {
                m_pos = end;
                Node n;
                n.type = Node::Type::Boolean;
                n.boolean = word.compare(u"TRUE", Qt::CaseInsensitive) == 0;
                return n;
            }
        }
        int r1, c1;
        if (!cellAddress(m_text, m_pos, m_book, r1, c1, true))
            fail(); // a defined name, an external reference, R1C1 text
        int r2 = r1, c2 = c1;
        if (m_pos < m_text.size() && m_text[m_pos] == u':') {
            ++m_pos;
            if (!cellAddress(m_text, m_pos, m_book, r2, c2, true))
                fail();
        }
        // A column alone is only a range of whole columns ("A:C").
        if ((r1 == 0) != (r2 == 0))
            fail();
        if (r1 == 0) {
            if (r2 != 0)
                fail();
            r1 = 1;
            r2 = m_book.maxRows();
            if (m_pos < m_text.size() && m_text[m_pos] == u':')
                fail();
        } else if (r1 == r2 && c1 == c2 && m_pos < m_text.size() && m_text[m_pos] == u':') {
            fail();
        }
        return makeReference(sheet, r1, c1, r2, c2);
    }

    // 'It''s' at m_pos; leaves m_pos after the closing quote.
    QString quotedName()
    {
        ++m_pos;
        QString name;
        for (;;) {
            if (m_pos >= m_text.size())
                fail();
            const QChar ch = m_text[m_pos++];
            if (ch == u'\'') {
                if (m_pos < m_text.size() && m_text[m_pos] == u'\'') {
                    name += u'\'';
                    ++m_pos;
                    continue;
                }
                return name;
            }
            name += ch;
        }
    }

    // ODF: a function call or TRUE/FALSE (LibreOffice writes TRUE() and FALSE()).
    Node odfName()
    {
        qsizetype end = m_pos;
        while (end < m_text.size() &&
               (m_text[end].isLetterOrNumber() || m_text[end] == u'_' || m_text[end] == u'.'))
            ++end;
        const QStringView word = m_text.sliced(m_pos, end - m_pos);
        qsizetype after = end;
        while (after < m_text.size() && m_text[after] == u' ')
            ++after;
        if (after < m_text.size() && m_text[after] == u'(') {
            m_pos = after;
            return call(word);
        }
        if (word.compare(u"TRUE", Qt::CaseInsensitive) == 0 ||
            word.compare(u"FALSE", Qt::CaseInsensitive) == 0) {
            m_pos = end;
            Node n;
            n.type = Node::Type::Boolean;
            n.boolean = word.compare(u"TRUE", Qt::CaseInsensitive) == 0;
            return n;
        }
        fail(); // a named range or expression
    }

    // "[.A1]", "[.A1:.B2]", "[$Sheet2.B3]", "['My sheet'.A1:.B2]", "[.$A$1]".
    Node odfReference()
    {
        ++m_pos; // '['
        int sheet1 = m_sheet, r1 = 0, c1 = 0;
        odfCell(sheet1, r1, c1);
        int sheet2 = sheet1, r2 = r1, c2 = c1;
        if (m_pos < m_text.size() && m_text[m_pos] == u':') {
            ++m_pos;
            odfCell(sheet2, r2, c2);
        }
        if (m_pos >= m_text.size() || m_text[m_pos] != u']')
            fail();
        ++m_pos;
        if (sheet2 != sheet1)
            fail(); // a range across sheets
        return makeReference(sheet1, r1, c1, r2, c2);
    }

    // [$][sheet].cell, where the sheet is absent (the formula's own, or the range start's),
    // a bare name or a quoted one.
    void odfCell(int& sheet, int& row, int& column)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == u'$')
            ++m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == u'\'') {
            sheet = sheetNamed(m_book, quotedName());
        } else if (m_pos < m_text.size() && m_text[m_pos] != u'.') {
            qsizetype end = m_pos;
            while (end < m_text.size() && m_text[end] != u'.' && m_text[end] != u']' && m_text[end] != u':')
                ++end;
            sheet = sheetNamed(m_book, m_text.sliced(m_pos, end - m_pos).toString());
            m_pos = end;
        }
        if (m_pos >= m_text.size() || m_text[m_pos] != u'.')
            fail();
        ++m_pos;
        if (!cellAddress(m_text, m_pos, m_book, row, column))
            fail();
    }

    QStringView m_text;
    const Workbook& m_book;
    int m_sheet;
    FormulaSyntax m_syntax;
    qsizetype m_pos = 0;
    int m_depth = 0;
    int m_chain = 0;
};

std::optional<Node> parse(QStringView text, const Workbook& book, int sheet, FormulaSyntax syntax)
{
    if (sheet < 0 || sheet >= book.worksheetCount())
        return std::nullopt;
    try {
        return ExpressionParser(text, book, sheet, syntax).parseAll();
    } catch (const ParseFailure&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<Function> functionNamed(QStringView name)
{
    static const struct
    {
        const char16_t* name;
        Function function;
    } functions[] = {{u"SUM", Function::Sum},    {u"AVERAGE", Function::Average}, {u"MIN", Function::Min},
                     {u"MAX", Function::Max},    {u"ROUND", Function::Round},     {u"ABS", Function::Abs},
                     {u"SQRT", Function::Sqrt},  {u"IF", Function::If},           {u"TRUE", Function::True},
                     {u"FALSE", Function::False}};
    for (const auto& f : functions) {
        if (name.compare(QStringView(f.name), Qt::CaseInsensitive) == 0)
            return f.function;
    }
    return std::nullopt;
}

int minArguments(Function f)
{
    switch (f) {
    case Function::Sum:
    case Function::Average:
    case Function::Min:
    case Function::Max:
    case Function::Abs:
    case Function::Sqrt:
        return 1;
    case Function::Round:
        return 2;
    case Function::If:
        return 2;
    case Function::True:
    case Function::False:
        return 0;
    }
    return 0;
}

int maxArguments(Function f)
{
    switch (f) {
    case Function::Sum:
    case Function::Average:
    case Function::Min:
    case Function::Max:
        return 255;
    case Function::Abs:
    case Function::Sqrt:
        return 1;
    case Function::Round:
        return 2;
    case Function::If:
        return 3;
    case Function::True:
    case Function::False:
        return 0;
    }
    return 0;
}

std::optional<Node> parseOoxml(QStringView text, const Workbook& book, int sheet)
{
    // A formula cell's text has no '=', but some writers keep it.
    if (text.startsWith(u'='))
        text = text.sliced(1);
    return parse(text, book, sheet, FormulaSyntax::Ooxml);
}

std::optional<Node> parseOdf(QStringView text, const Workbook& book, int sheet)
{
    // "of:=..." is OpenFormula; "oooc:=..." the older OpenOffice syntax, alike for what is
    // supported here; "msoxl:=..." carries Excel syntax.
    if (text.startsWith(u"msoxl:"))
        return parseOoxml(text.sliced(6), book, sheet);
    const qsizetype colon = text.indexOf(u':');
    if (colon > 0 && colon < 8 && !text.first(colon).contains(u'[') && !text.first(colon).contains(u'(')) {
        const QStringView ns = text.first(colon);
        if (ns != u"of" && ns != u"oooc")
            return std::nullopt;
        text = text.sliced(colon + 1);
    }
    if (!text.startsWith(u'='))
        return std::nullopt;
    return parse(text.sliced(1), book, sheet, FormulaSyntax::Odf);
}

} // namespace varnel::sheet::formula
