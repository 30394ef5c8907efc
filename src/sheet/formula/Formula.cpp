// SPDX-License-Identifier: GPL-3.0-or-later
// Computing formulas whose stored result cannot be trusted. The evaluator follows the
// spreadsheet programs where they agree; where Excel and LibreOffice would show different
// figures (0^0, text used as a number, a sum that one of them snaps to zero...), the
// formula is left uncalculated rather than given one program's answer.

#include "sheet/formula/FormulaAst.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace varnel::sheet {

QString cellName(int row, int column)
{
    QString letters;
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

void computeFormulas(Workbook& book, const std::vector<PendingFormula>& formulas)
{
    std::vector<formula::ParsedFormula> parsed;
    parsed.reserve(formulas.size());
    const PendingFormula* previous = nullptr;
    for (const PendingFormula& f : formulas) {
        std::optional<formula::Node> tree;
        // A formula's tree depends on its text and sheet only, and repeated rows hand the
        // same formula over many times in a row: it is parsed once.
        if (previous && previous->sheet == f.sheet && previous->syntax == f.syntax &&
            previous->text == f.text)
            tree = parsed.back().tree;
        else if (f.sheet >= 0 && f.sheet < book.worksheetCount())
            tree = f.syntax == FormulaSyntax::Ooxml ? formula::parseOoxml(f.text, book, f.sheet)
                                                    : formula::parseOdf(f.text, book, f.sheet);
        parsed.push_back({f.sheet, f.row, f.column, std::move(tree), f.keepStoredResult, f.dateOrTime});
        previous = &f;
    }
    formula::computeParsed(book, parsed);
}

namespace formula {

namespace {

// Thrown where a formula cannot be computed exactly; the cell stays uncalculated.
struct CannotCompute
{
};

// Texts longer than a spreadsheet cell holds are no result either program gives.
constexpr qsizetype maxTextLength = 32767;

struct Value
{
    enum class Kind { Number, Text, Boolean, Error, Blank };
    Kind kind = Kind::Blank;
    double number = 0;
    QString text;
    bool boolean = false;
    int error = 0;

    static Value ofNumber(double n)
    {
        if (!std::isfinite(n))
            return ofError(errNum);
        Value v;
        v.kind = Kind::Number;
        v.number = n == 0 ? 0.0 : n; // no negative zero
        return v;
    }
    static Value ofText(QString t)
    {
        if (t.size() > maxTextLength)
            throw CannotCompute();
        Value v;
        v.kind = Kind::Text;
        v.text = std::move(t);
        return v;
    }
    static Value ofBoolean(bool b)
    {
        Value v;
        v.kind = Kind::Boolean;
        v.boolean = b;
        return v;
    }
    static Value ofError(int code)
    {
        Value v;
        v.kind = Kind::Error;
        v.error = code;
        return v;
    }
    bool isError() const { return kind == Kind::Error; }
};

Value fromCell(const CellValue& cell)
{
    switch (cell.kind) {
    case CellValue::Kind::Empty:
        return Value();
    case CellValue::Kind::Number:
        return Value::ofNumber(cell.number);
    case CellValue::Kind::Text:
        return Value::ofText(cell.text);
    case CellValue::Kind::Boolean:
        return Value::ofBoolean(cell.boolean);
    case CellValue::Kind::Error:
        return Value::ofError(cell.errorCode);
    case CellValue::Kind::Uncalculated:
        break;
    }
    throw CannotCompute();
}

// LibreOffice treats numbers this close (relative 2^-48) as equal, and snaps a sum or
// difference of such numbers to zero; Excel compares on 15 digits.
bool approxEqual(double a, double b)
{
    if (a == b)
        return true;
    return std::fabs(a - b) < std::fabs(a) * (1.0 / (16777216.0 * 16777216.0));
}

// a + b where Excel and LibreOffice agree: a sum that LibreOffice would snap to zero while
// Excel keeps the rounding residue is not computed.
double add(double a, double b)
{
    const double sum = a + b;
    if (sum != 0 && ((a < 0 && b > 0) || (a > 0 && b < 0)) && approxEqual(a, -b))
        throw CannotCompute();
    return sum;
}

// Rounds half away from zero at `digits` decimals (negative: tens, hundreds...), on the
// number's 15 significant decimal digits as the spreadsheets show and round it: ROUND of
// 2.675 (stored as 2.67499999...) to 2 decimals is 2.68.
double roundDecimal(double x, int digits)
{
    if (!std::isfinite(x) || x == 0)
        return x;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(x)); // d.dddddddddddddde±XX
    int mantissa[16];
    int count = 0;
    for (const char* p = buffer; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            mantissa[count++] = *p - '0';
    }
    const int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
    // Digits kept: those before the decimal position `digits`.
    const int kept = exponent + 1 + digits;
    if (kept >= 15)
        return std::strtod(buffer, nullptr) * (x < 0 ? -1 : 1);
    if (kept < 0)
        return 0;
    QByteArray number;
    int carry = mantissa[kept] >= 5 ? 1 : 0;
    std::vector<int> kept_digits(mantissa, mantissa + kept);
    for (int i = kept - 1; i >= 0 && carry; --i) {
        kept_digits[size_t(i)] += carry;
        carry = kept_digits[size_t(i)] / 10;
        kept_digits[size_t(i)] %= 10;
    }
    if (carry)
        number += '1';
    for (int d : kept_digits)
        number += char('0' + d);
    if (number.isEmpty())
        return 0;
    number += 'e' + QByteArray::number(exponent + 1 - kept);
    const double result = std::strtod(number.constData(), nullptr);
    return x < 0 ? -result : result;
}

// The text a number takes in &: only whole numbers, whose text is the same in every
// locale and program.
QString numberAsText(double n)
{
    if (n != std::trunc(n) || std::fabs(n) >= 1e15)
        throw CannotCompute(); // decimal separator and digits depend on the program's locale
    return QString::number(qint64(n));
}

// Texts whose order is plain: letters, digits and spaces of ASCII. Others sort by each
// program's collation.
bool plainText(const QString& text)
{
    for (QChar c : text) {
        if (!(c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

class Evaluator
{
public:
    explicit Evaluator(const Workbook& book) : m_book(book) {}

    // A formula's value as a cell shows it.
    Value scalar(const Node& n)
    {
        switch (n.type) {
        case Node::Type::Number:
            return Value::ofNumber(n.number);
        case Node::Type::Text:
            return Value::ofText(n.text);
        case Node::Type::Boolean:
            return Value::ofBoolean(n.boolean);
        case Node::Type::Error:
            return Value::ofError(n.error);
        case Node::Type::Missing:
            throw CannotCompute();
        case Node::Type::Reference:
            if (!n.isSingleCell())
                throw CannotCompute(); // a rectangle where one value is wanted
            return fromCell(m_book.worksheet(n.sheet).value(n.row1, n.column1));
        case Node::Type::Operator:
            return operation(n);
        case Node::Type::Call:
            return call(n);
        }
        throw CannotCompute();
    }

private:
    static double number(const Value& v)
    {
        switch (v.kind) {
        case Value::Kind::Number:
            return v.number;
        case Value::Kind::Boolean:
            return v.boolean ? 1 : 0;
        case Value::Kind::Blank:
            return 0;
        case Value::Kind::Text: // converted by Excel, refused or converted by LibreOffice per its settings
        case Value::Kind::Error:
            break;
        }
        throw CannotCompute();
    }

    Value operation(const Node& n)
    {
        if (n.op == Op::Negate || n.op == Op::Plus || n.op == Op::Percent) {
            Value a = scalar(n.children[0]);
            if (a.isError())
                return a;
            if (n.op == Op::Plus) {
                if (a.kind == Value::Kind::Blank)
                    throw CannotCompute();
                return a;
            }
            const double x = number(a);
            return Value::ofNumber(n.op == Op::Negate ? -x : x / 100);
        }
        Value a = scalar(n.children[0]);
        Value b = scalar(n.children[1]);
        if (a.isError())
            return a;
        if (b.isError())
            return b;
        switch (n.op) {
        case Op::Add:
            return Value::ofNumber(add(number(a), number(b)));
        case Op::Subtract:
            return Value::ofNumber(add(number(a), -number(b)));
        case Op::Multiply:
            return Value::ofNumber(number(a) * number(b));
        case Op::Divide: {
            const double divisor = number(b);
            const double dividend = number(a);
            if (divisor == 0)
                return Value::ofError(errDiv0);
            return Value::ofNumber(dividend / divisor);
        }
        case Op::Power: {
            const double x = number(a), y = number(b);
            if (x == 0 && y <= 0)
                throw CannotCompute(); // 0^0 and 0^-n differ between the programs
            if (x < 0 && y != std::trunc(y))
                throw CannotCompute(); // #NUM! in Excel, an odd root in LibreOffice
            return Value::ofNumber(std::pow(x, y));
        }
        case Op::Concat:
            return Value::ofText(text(a) + text(b));
        case Op::Less:
        case Op::LessEqual:
        case Op::Equal:
        case Op::GreaterEqual:
        case Op::Greater:
        case Op::NotEqual:
            return Value::ofBoolean(compare(n.op, a, b));
        default:
            break;
        }
        throw CannotCompute();
    }

    static QString text(const Value& v)
    {
        switch (v.kind) {
        case Value::Kind::Text:
            return v.text;
        case Value::Kind::Blank:
            return QString();
        case Value::Kind::Number:
            return numberAsText(v.number);
        case Value::Kind::Boolean: // "TRUE" or the locale's word
        case Value::Kind::Error:
            break;
        }
        throw CannotCompute();
    }

    static bool compare(Op op, Value a, Value b)
    {
        // A blank cell compares as 0, as an empty text or as FALSE, after the other side.
        if (a.kind == Value::Kind::Blank && b.kind == Value::Kind::Blank)
            return op == Op::Equal || op == Op::LessEqual || op == Op::GreaterEqual;
        if (a.kind == Value::Kind::Blank)
            a = blankAs(b.kind);
        if (b.kind == Value::Kind::Blank)
            b = blankAs(a.kind);
        int order; // -1, 0, 1
        if (a.kind == Value::Kind::Boolean || b.kind == Value::Kind::Boolean) {
            // Excel orders logical values after texts; LibreOffice takes them as 0 and 1.
            if (a.kind != b.kind)
                throw CannotCompute();
            order = int(a.boolean) - int(b.boolean);
        } else if (a.kind == Value::Kind::Number && b.kind == Value::Kind::Number) {
            order = approxEqual(a.number, b.number) ? 0 : (a.number < b.number ? -1 : 1);
        } else if (a.kind == Value::Kind::Text && b.kind == Value::Kind::Text) {
            if (a.text == b.text) {
                order = 0;
            } else if (a.text.compare(b.text, Qt::CaseInsensitive) == 0) {
                throw CannotCompute(); // whether case counts is a setting of the document
            } else if (op == Op::Equal || op == Op::NotEqual) {
                order = 1;
            } else {
                if (!plainText(a.text) || !plainText(b.text))
                    throw CannotCompute();
                order = a.text.compare(b.text, Qt::CaseInsensitive) < 0 ? -1 : 1;
            }
        } else {
            order = a.kind == Value::Kind::Number ? -1 : 1; // numbers before texts
        }
        switch (op) {
        case Op::Less:
            return order < 0;
        case Op::LessEqual:
            return order <= 0;
        case Op::Equal:
            return order == 0;
        case Op::GreaterEqual:
            return order >= 0;
        case Op::Greater:
            return order > 0;
        default:
            return order != 0;
        }
    }

    static Value blankAs(Value::Kind kind)
    {
        switch (kind) {
        case Value::Kind::Number:
            return Value::ofNumber(0);
        case Value::Kind::Text:
            return Value::ofText(QString());
        default:
            return Value::ofBoolean(false);
        }
    }

    Value call(const Node& n)
    {
        switch (n.function) {
        case Function::Sum:
        case Function::Average:
        case Function::Min:
        case Function::Max:
            return aggregate(n);
        case Function::Round: {
            const Value x = scalar(n.children[0]);
            if (x.isError())
                return x;
            const Value d = scalar(n.children[1]);
            if (d.isError())
                return d;
            const double digits = number(d);
            if (digits != std::trunc(digits))
                throw CannotCompute(); // truncated by one program, floored by the other
            return Value::ofNumber(roundDecimal(number(x), int(std::clamp(digits, -400.0, 400.0))));
        }
        case Function::Abs:
        case Function::Sqrt: {
            const Value x = scalar(n.children[0]);
            if (x.isError())
                return x;
            const double v = number(x);
            if (n.function == Function::Abs)
                return Value::ofNumber(std::fabs(v));
            return v < 0 ? Value::ofError(errNum) : Value::ofNumber(std::sqrt(v));
        }
        case Function::If: {
            const Value c = scalar(n.children[0]);
            if (c.isError())
                return c;
            bool condition;
            switch (c.kind) {
            case Value::Kind::Number:
                condition = c.number != 0;
                break;
            case Value::Kind::Boolean:
                condition = c.boolean;
                break;
            case Value::Kind::Blank:
                condition = false;
                break;
            default:
                throw CannotCompute();
            }
            if (condition)
                return scalar(n.children[1]);
            if (n.children.size() < 3)
                return Value::ofBoolean(false);
            return scalar(n.children[2]);
        }
        case Function::True:
            return Value::ofBoolean(true);
        case Function::False:
            return Value::ofBoolean(false);
        }
        throw CannotCompute();
    }

    // SUM, AVERAGE, MIN and MAX: numbers in references count, their texts and blanks do
    // not; values given directly count when numbers or logical values.
    Value aggregate(const Node& n)
    {
        double sum = 0, compensation = 0; // Neumaier's summation, as LibreOffice sums
        double least = 0, most = 0;
        qint64 count = 0;
        bool logicalInReference = false;
        std::optional<Value> error; // the programs walk ranges in different orders
        auto take = [&](double v) {
            const double t = sum + v;
            compensation += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
            sum = t;
            least = count == 0 ? v : std::min(least, v);
            most = count == 0 ? v : std::max(most, v);
            ++count;
        };
        for (const Node& arg : n.children) {
            if (arg.type == Node::Type::Reference) {
                const Worksheet& sheet = m_book.worksheet(arg.sheet);
                const Worksheet::Cells& cells = sheet.cells();
                auto it = std::lower_bound(cells.begin(), cells.end(), std::pair(arg.row1, arg.column1),
                                           [](const Worksheet::Cell& c, std::pair<int, int> key) {
                                               return c.row != key.first ? c.row < key.first
                                                                         : c.column < key.second;
                                           });
                for (; it != cells.end() && it->row <= arg.row2; ++it) {
                    if (it->column < arg.column1 || it->column > arg.column2)
                        continue;
                    const Value v = fromCell(sheet.value(*it));
                    if (v.isError()) {
                        if (error && error->error != v.error)
                            throw CannotCompute();
                        error = v;
                    }
                    logicalInReference |=
                        v.kind == Value::Kind::Boolean; // skipped by Excel, counted by LibreOffice
                    if (v.kind == Value::Kind::Number)
                        take(v.number);
                }
                continue;
            }
            const Value v = scalar(arg);
            if (v.isError()) {
                if (error && error->error != v.error)
                    throw CannotCompute();
                error = v;
                continue;
            }
            if (v.kind != Value::Kind::Number && v.kind != Value::Kind::Boolean)
                throw CannotCompute();
            take(number(v));
        }
        if (error)
            return *error;
        if (logicalInReference)
            throw CannotCompute();
        switch (n.function) {
        case Function::Sum:
            return Value::ofNumber(sum + compensation);
        case Function::Average:
            if (count == 0)
                return Value::ofError(errDiv0);
            return Value::ofNumber((sum + compensation) / double(count));
        case Function::Min:
            return Value::ofNumber(least);
        default:
            return Value::ofNumber(most);
        }
    }

    const Workbook& m_book;
};

struct Area
{
    int sheet, row1, column1, row2, column2;
};

void collectReferences(const Node& n, std::vector<Area>& out)
{
    if (n.type == Node::Type::Reference)
        out.push_back({n.sheet, n.row1, n.column1, n.row2, n.column2});
    for (const Node& child : n.children)
        collectReferences(child, out);
}

CellValue uncalculated()
{
    CellValue v;
    v.kind = CellValue::Kind::Uncalculated;
    return v;
}

CellValue toCell(const Value& v)
{
    switch (v.kind) {
    case Value::Kind::Number:
        return CellValue::fromNumber(v.number);
    case Value::Kind::Text:
        return CellValue::fromText(v.text);
    case Value::Kind::Boolean:
        return CellValue::fromBoolean(v.boolean);
    case Value::Kind::Error:
        return CellValue::fromError(v.error);
    case Value::Kind::Blank: // a formula that only points at an empty cell shows 0
        break;
    }
    return CellValue::fromNumber(0);
}

} // namespace

void computeParsed(Workbook& book, std::vector<ParsedFormula>& formulas)
{
    // Every pending cell first reads as uncalculated, so that no formula uses a result that
    // cannot be trusted; cells the reader did not add are added.
    std::vector<bool> added(size_t(book.worksheetCount()), false);
    std::vector<bool> valid(formulas.size(), false);
    std::vector<std::optional<CellValue>> stored(formulas.size()); // kept where it cannot be computed
    for (size_t i = 0; i < formulas.size(); ++i) {
        const ParsedFormula& f = formulas[i];
        if (f.sheet < 0 || f.sheet >= book.worksheetCount() || f.row < 1 || f.row > book.maxRows() ||
            f.column < 1 || f.column > book.maxColumns())
            continue;
        valid[i] = true;
        Worksheet& sheet = book.worksheet(f.sheet);
        if (const size_t cell = sheet.find(f.row, f.column); cell < sheet.cells().size()) {
            if (f.keepStoredResult && sheet.cells()[cell].kind != CellValue::Kind::Uncalculated)
                stored[i] = sheet.value(sheet.cells()[cell]);
            sheet.set(cell, uncalculated());
        } else {
            sheet.add(f.row, f.column, uncalculated());
            added[size_t(f.sheet)] = true;
        }
    }
    for (int s = 0; s < book.worksheetCount(); ++s) {
        if (added[size_t(s)])
            book.worksheet(s).finish();
    }

    // Which pending formula sits where, per sheet.
    std::vector<std::map<std::pair<int, int>, int>> pending(size_t(book.worksheetCount()));
    std::vector<std::vector<Area>> references(formulas.size());
    for (size_t i = 0; i < formulas.size(); ++i) {
        if (!valid[i])
            continue;
        pending[size_t(formulas[i].sheet)][{formulas[i].row, formulas[i].column}] = int(i);
        if (formulas[i].tree)
            collectReferences(*formulas[i].tree, references[i]);
    }

    // Order the formulas so that each comes after the pending formulas it refers to (a
    // depth-first walk without recursion, since chains of formulas can be long). A formula
    // on a cycle stays uncalculated, and so does everything that depends on it.
    enum : quint8 { unvisited, active, done };
    std::vector<quint8> state(formulas.size(), unvisited);
    std::vector<bool> onCycle(formulas.size(), false);
    std::vector<int> order;
    order.reserve(formulas.size());
    struct Frame
    {
        int formula;
        size_t area = 0;
        bool started = false;
        std::map<std::pair<int, int>, int>::const_iterator next{};
    };
    std::vector<Frame> stack;
    for (size_t start = 0; start < formulas.size(); ++start) {
        if (!valid[start] || state[start] != unvisited)
            continue;
        state[start] = active;
        stack.push_back({int(start)});
        while (!stack.empty()) {
            Frame& top = stack.back();
            const std::vector<Area>& areas = references[size_t(top.formula)];
            if (top.area >= areas.size()) {
                state[size_t(top.formula)] = done;
                order.push_back(top.formula);
                stack.pop_back();
                continue;
            }
            const Area& a = areas[top.area];
            const auto& cells = pending[size_t(a.sheet)];
            if (!top.started) {
                top.next = cells.lower_bound({a.row1, a.column1});
                top.started = true;
            }
            // The next pending cell inside the area, jumping over the columns outside it.
            while (top.next != cells.end() && top.next->first.first <= a.row2 &&
                   (top.next->first.second < a.column1 || top.next->first.second > a.column2)) {
                const int row = top.next->first.first;
                top.next = top.next->first.second < a.column1 ? cells.lower_bound({row, a.column1})
                                                              : cells.lower_bound({row + 1, a.column1});
            }
            if (top.next == cells.end() || top.next->first.first > a.row2) {
                ++top.area;
                top.started = false;
                continue;
            }
            const int dependency = top.next->second;
            ++top.next;
            if (state[size_t(dependency)] == active) {
                onCycle[size_t(dependency)] = true;
                onCycle[size_t(top.formula)] = true;
            } else if (state[size_t(dependency)] == unvisited) {
                state[size_t(dependency)] = active;
                stack.push_back({dependency}); // `top` is not used after this
            }
        }
    }

    // Cell positions stay valid from here on: no cell is added any more.
    Evaluator evaluator(book);
    for (int i : order) {
        ParsedFormula& f = formulas[size_t(i)];
        // A later duplicate of the same cell wins, as in the readers.
        if (pending[size_t(f.sheet)][{f.row, f.column}] != i)
            continue;
        Worksheet& sheet = book.worksheet(f.sheet);
        const size_t cell = sheet.find(f.row, f.column);
        try {
            if (f.tree && !onCycle[size_t(i)]) {
                CellValue result = toCell(evaluator.scalar(*f.tree));
                result.dateOrTime = result.kind == CellValue::Kind::Number && f.dateOrTime;
                sheet.set(cell, std::move(result));
                continue;
            }
        } catch (const CannotCompute&) {
        }
        if (stored[size_t(i)])
            sheet.set(cell, std::move(*stored[size_t(i)]));
    }
}

} // namespace formula

} // namespace varnel::sheet
