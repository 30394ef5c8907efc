// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/formula/Formula.h"

#include <optional>
#include <vector>

// The formula tree shared by the parsers and the evaluator (internal to the sheet library).

namespace varnel::sheet::formula {

enum class Op {
    Add,
    Subtract,
    Multiply,
    Divide,
    Power,
    Concat,
    Less,
    LessEqual,
    Equal,
    GreaterEqual,
    Greater,
    NotEqual,
    Negate,
    Plus,
    Percent
};

enum class Function { Sum, Average, Min, Max, Round, Abs, Sqrt, If, True, False };

// BIFF error codes, which the workbook model uses for every format.
enum ErrorCode : int {
    errNull = 0x00,
    errDiv0 = 0x07,
    errValue = 0x0F,
    errRef = 0x17,
    errName = 0x1D,
    errNum = 0x24,
    errNA = 0x2A
};

struct Node
{
    enum class Type { Number, Text, Boolean, Error, Missing, Reference, Operator, Call };
    Type type = Type::Missing;
    double number = 0;
    QString text;
    bool boolean = false;
    int error = 0;
    // Reference: one cell when row1 == row2 and column1 == column2, else a rectangle;
    // 0-based sheet, 1-based rows and columns, row1 <= row2, column1 <= column2.
    int sheet = 0;
    int row1 = 0, column1 = 0, row2 = 0, column2 = 0;
    Op op = Op::Add;
    Function function = Function::Sum;
    std::vector<Node> children;

    bool isSingleCell() const { return row1 == row2 && column1 == column2; }
};

// Longer or deeper formulas are not computed: no real formula comes near, and the parsers
// and the evaluator recurse. Bounds the parser's nesting, its operator chains, and the
// depth of a tree built from .xls tokens.
inline constexpr int maxDepth = 1000;

// The function of a name ("SUM", "round"), if supported.
std::optional<Function> functionNamed(QStringView name);
// Arguments a function accepts.
int minArguments(Function f);
int maxArguments(Function f);

// Parsers: nullopt for anything not understood or not supported. `sheet` is the formula's
// own worksheet; references to unknown sheets or beyond the format's sheet size fail.
std::optional<Node> parseOoxml(QStringView text, const Workbook& book, int sheet);
std::optional<Node> parseOdf(QStringView text, const Workbook& book, int sheet);

struct ParsedFormula
{
    int sheet;
    int row;
    int column;
    std::optional<Node> tree;
    bool keepStoredResult = false;
    bool dateOrTime = false; // as in PendingFormula
};

// Stores each result, or Uncalculated, as computeFormulas describes.
void computeParsed(Workbook& book, std::vector<ParsedFormula>& formulas);

} // namespace varnel::sheet::formula
