// SPDX-License-Identifier: GPL-3.0-or-later
// Formulas computed in place of results a writer never calculated. The expected values
// were worked out by hand; those of the writers' files are what LibreOffice 7.4 shows
// after loading them (fixtures/formulas/make_formula_fixtures.sh prints it).

#include "core/Errors.h"
#include "sheet/ExcelApplication.h"
#include "sheet/formula/Formula.h"

#include <QTest>

using varnel::sheet::CellValue;
using varnel::sheet::computeFormulas;
using varnel::sheet::FormulaSyntax;
using varnel::sheet::PendingFormula;
using varnel::sheet::Workbook;
using varnel::sheet::Worksheet;
using Kind = CellValue::Kind;

namespace {

// What a cell holds, in one comparable line.
QString describe(const CellValue& v)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a Kind is added. The kind is part of each text, which keeps the number 1, the text "1"
    // and TRUE from comparing equal.
    switch (v.kind) {
    case Kind::Empty:
        return QStringLiteral("empty");
    case Kind::Number:
        // 17 significant digits tell any two different doubles apart, so comparing these texts is
        // an exact comparison: 0.1+0.2 prints as 0.30000000000000004 and would not pass for 0.3.
        return QStringLiteral("number %1").arg(v.number, 0, 'g', 17);
    case Kind::Text:
        return QStringLiteral("text \"%1\"").arg(v.text);
    case Kind::Boolean:
        return v.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Kind::Error:
        // At least two hexadecimal digits, padded with zero: code 7 becomes "error 0x07" and code
        // 42 "error 0x2a", the spelling the tables below use.
        return QStringLiteral("error 0x%1").arg(v.errorCode, 2, 16, QChar(u'0'));
    case Kind::Uncalculated:
        return QStringLiteral("uncalculated");
    }
    // Reached only if kind holds a value outside the enumeration. The empty text matches none of
    // the expected values, so such a cell fails its comparison.
    return {};
}

// Expected numbers pass through the same formatting as the cells, so a row can give a C++
// expression such as 1.0 / 3 instead of spelling out its digits.
QString number(double v)
{
    return describe(CellValue::fromNumber(v));
}

const QString uncalculated = QStringLiteral("uncalculated");

// Plan1: A1 10, A2 2.5, A3 "abc", A4 TRUE, A5 empty, A6 #DIV/0!, B1 -3, F1 6.8417,
// B2 "ABC"; "Dados 2": A1 1, B1 2, A2 3, B2 4, B3 7.
Workbook sampleBook()
{
    // The arguments of add() are row, then column, both counted from 1: A2 is (2, 1), B1 is (1, 2)
    // and F1 is (1, 6). Many expected values below rest on these cells, so changing one means
    // working those rows out again.
    Worksheet first(QStringLiteral("Plan1"));
    first.add(1, 1, CellValue::fromNumber(10));
    first.add(2, 1, CellValue::fromNumber(2.5));
    first.add(3, 1, CellValue::fromText(QStringLiteral("abc")));
    first.add(4, 1, CellValue::fromBoolean(true));
    // Row 5 is skipped on purpose: A5 has no cell at all, and the rows about blanks refer to it.
    first.add(6, 1, CellValue::fromError(0x07));
    first.add(1, 2, CellValue::fromNumber(-3));
    first.add(2, 2, CellValue::fromText(QStringLiteral("ABC")));
    first.add(1, 6, CellValue::fromNumber(6.8417));
    // Each batch of add() calls in these tests is closed with finish() before the sheet is
    // computed or read.
    first.finish();
    Worksheet second(QStringLiteral("Dados 2"));
    second.add(1, 1, CellValue::fromNumber(1));
    second.add(1, 2, CellValue::fromNumber(2));
    second.add(2, 1, CellValue::fromNumber(3));
    second.add(2, 2, CellValue::fromNumber(4));
    second.add(3, 2, CellValue::fromNumber(7));
    second.finish();
    Workbook book;
    // The book is marked Xlsx even when ODF formulas are computed in it, because the syntax
    // travels with each PendingFormula.
    book.setFormat(varnel::sheet::WorkbookFormat::Xlsx);
    // The order of these two calls sets the sheet indexes used throughout: Plan1 is 0 and Dados 2
    // is 1. Both sheets are moved from here and must not be used afterwards.
    book.addWorksheet(std::move(first));
    book.addWorksheet(std::move(second));
    return book;
}

// Computes one formula in Plan1!H10 and describes the cell.
QString computeOne(FormulaSyntax syntax, const QString& text)
{
    // A new book for each formula, so that no result from an earlier row can influence a later
    // one.
    Workbook book = sampleBook();
    // The fields are sheet index from 0, row and column from 1, syntax and text. H10 lies outside
    // every range the rows of semantics_data() name, so no formula there includes its own cell by
    // accident.
    computeFormulas(book, {{0, 10, 8, syntax, text}});
    return describe(book.worksheet(0).value(10, 8));
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the table for the slot of the same name, which then runs once per
// row.
class TestFormula : public QObject
{
    Q_OBJECT

private slots:
    void semantics_data();
    void semantics();
    void dependenciesAcrossCells();
    void longChainInEitherOrder();
    void cyclesStayUncalculated();
    void storedResultIsNeverUsed();
    void missingCellIsAdded();
    void suspectResultKeptWhereNotComputable();
    void cellNames_data();
    void cellNames();
    void writersFiles_data();
    void writersFiles();
};

// One row per rule: the formula as .xlsx stores it, as .ods stores it (empty where the
// syntax has no such form), and the cell's value afterwards.
void TestFormula::semantics_data()
{
    // The names must match those in the QFETCH lines of semantics(), and the order must match the
    // values streamed in at the end of this function.
    QTest::addColumn<QString>("ooxml");
    QTest::addColumn<QString>("odf");
    QTest::addColumn<QString>("expected");
    const QString u = uncalculated;
    // Two precedence rows differ from ordinary mathematical notation. The sign binds before the
    // power, so -2^2 is (-2)^2 = 4, and powers group from the left, so 2^3^2 is 8^2 = 64. Both
    // syntaxes of a row share one expected value, so a rule that held in only one of them would
    // need two rows.
    const struct
    {
        const char* name;
        // Without a leading equals sign, as .xlsx stores it; the ODF text carries its namespace
        // prefix and the sign, as in "of:=".
        const char* ooxml;
        const char* odf;
        // Worked examples: AVERAGE(A1:A3) skips the text and gives (10+2.5)/2 = 6.25.
        // SUM(A1,TRUE,2) counts the direct logical as 1 and gives 13, while SUM(A1:A4), which
        // meets TRUE inside a range, stays uncalculated. ROUND(2.675,2) must give 2.68 although
        // the nearest double lies just below 2.675. The nested row compares 12.5>=12.5, then
        // rounds (10-3)/2*2 to 7.
        QString expected;
    } rows[] = {
        // clang-format off
        // Arithmetic and precedence.
        {"precedence", "1+2*3", "of:=1+2*3", number(7)},
        {"parentheses", "(1+2)*3", "of:=(1+2)*3", number(9)},
        {"minus binds before power", "-2^2", "of:=-2^2", number(4)},
        {"power left to right", "2^3^2", "of:=2^3^2", number(64)},
        {"percent", "10%", "of:=10%", number(0.1)},
        {"exponent literal", "1.5E+3-1", "of:=1.5E+3-1", number(1499)},
        {"division", "1/3", "of:=1/3", number(1.0 / 3)},
        {"spaces", " A1 * 2 ", "of:= [.A1] * 2 ", number(20)},
        {"cells", "A1/A2", "of:=[.A1]/[.A2]", number(4)},
        {"absolute cells", "$A$1+A$2", "of:=[.$A$1]+[.A$2]", number(12.5)},
        {"logical as number", "A4*2+TRUE", "of:=[.A4]*2+TRUE()", number(3)},
        {"blank as zero", "A5+1", "of:=[.A5]+1", number(1)},
        {"overflow", "1E+300*1E+300", "of:=1E+300*1E+300", "error 0x24"},
        // Errors.
        {"division by zero", "A1/0", "of:=[.A1]/0", "error 0x07"},
        {"division by blank", "A1/A5", "of:=[.A1]/[.A5]", "error 0x07"},
        {"error cell propagates", "A6+1", "of:=[.A6]+1", "error 0x07"},
        {"left error first", "#N/A+A6", "of:=#N/A+[.A6]", "error 0x2a"},
        {"error literal", "#REF!", "", "error 0x17"},
        {"error in a summed range", "SUM(A1:A6)", "of:=SUM([.A1:.A6])", "error 0x07"},
        {"unchosen branch error", "IF(TRUE,1,1/0)", "of:=IF(TRUE();1;1/0)", number(1)},
        // Functions.
        {"ROUND", "ROUND(F1,2)", "of:=ROUND([.F1];2)", number(6.84)},
        {"ROUND of a binary half", "ROUND(2.675,2)", "of:=ROUND(2.675;2)", number(2.68)},
        {"ROUND 1.005", "ROUND(1.005,2)", "of:=ROUND(1.005;2)", number(1.01)},
        {"ROUND half away from zero", "ROUND(-2.5,0)", "of:=ROUND(-2.5;0)", number(-3)},
        {"ROUND to hundreds", "ROUND(1250,-2)", "of:=ROUND(1250;-2)", number(1300)},
        {"ROUND to nothing", "ROUND(0.0004,2)", "of:=ROUND(0.0004;2)", number(0)},
        {"ROUND carries", "ROUND(9.995,2)", "of:=ROUND(9.995;2)", number(10)},
        {"ROUND keeps small numbers", "ROUND(0.000123456,7)", "of:=ROUND(0.000123456;7)", number(0.0001235)},
        {"SUM skips texts and blanks in references", "SUM(A1:A3,A5)", "of:=SUM([.A1:.A3];[.A5])", number(12.5)},
        {"SUM counts logicals given directly", "SUM(A1,TRUE,2)", "of:=SUM([.A1];TRUE();2)", number(13)},
        {"SUM of whole columns", "SUM(B:C)", "", number(-3)},
        {"AVERAGE", "AVERAGE(A1:A3)", "of:=AVERAGE([.A1:.A3])", number(6.25)},
        {"AVERAGE of no number", "AVERAGE(A3,A5)", "of:=AVERAGE([.A3];[.A5])", "error 0x07"},
        {"MIN", "MIN(A1:B2)", "of:=MIN([.A1:.B2])", number(-3)},
        {"MAX", "MAX(B1,A1:A2)", "of:=MAX([.B1];[.A1:.A2])", number(10)},
        {"MAX of no number", "MAX(A3,A5)", "of:=MAX([.A3];[.A5])", number(0)},
        {"ABS", "ABS(B1)", "of:=ABS([.B1])", number(3)},
        {"SQRT", "SQRT(A1*10)", "of:=SQRT([.A1]*10)", number(10)},
        {"SQRT of a negative", "SQRT(B1)", "of:=SQRT([.B1])", "error 0x24"},
        {"IF true", "IF(A1>5,\"big\",\"small\")", "of:=IF([.A1]>5;\"big\";\"small\")", "text \"big\""},
        {"IF false without else", "IF(A1<5,1)", "of:=IF([.A1]<5;1)", "FALSE"},
        {"IF on a blank", "IF(A5,1,2)", "of:=IF([.A5];1;2)", number(2)},
        {"lower-case names", "round(a1/3,1)", "of:=round([.a1]/3;1)", number(3.3)},
        {"nested", "IF(SUM(A1:A2)>=12.5,ROUND(AVERAGE(A1,B1)*2,0),0)",
         "of:=IF(SUM([.A1:.A2])>=12.5;ROUND(AVERAGE([.A1];[.B1])*2;0);0)", number(7)},
        {"only a blank cell", "A5", "of:=[.A5]", number(0)},
        // Texts and comparisons.
        {"concatenation", "A3&\"-\"&A1", "of:=[.A3]&\"-\"&[.A1]", "text \"abc-10\""},
        {"quote in a text", "\"say \"\"hi\"\"\"", "of:=\"say \"\"hi\"\"\"", "text \"say \"hi\"\""},
        {"texts equal", "A3=\"abc\"", "of:=[.A3]=\"abc\"", "TRUE"},
        {"texts in order", "\"apple\"<\"Banana\"", "of:=\"apple\"<\"Banana\"", "TRUE"},
        {"numbers before texts", "\"b\"<1", "of:=\"b\"<1", "FALSE"},
        {"blank equals zero", "A5=0", "of:=[.A5]=0", "TRUE"},
        {"blank equals empty text", "A5=\"\"", "of:=[.A5]=\"\"", "TRUE"},
        {"not equal", "A1<>10", "of:=[.A1]<>10", "FALSE"},
        {"sum compares as written", "0.1+0.2=0.3", "of:=0.1+0.2=0.3", "TRUE"},
        // Other sheets.
        {"quoted sheet", "'Dados 2'!B3*2", "of:=['Dados 2'.B3]*2", number(14)},
        {"sheet range", "SUM('Dados 2'!A1:B2)", "of:=SUM(['Dados 2'.A1:.B2])", number(10)},
        {"absolute sheet", "Plan1!A1", "of:=[$Plan1.A1]", number(10)},
        {"unknown sheet", "Dados!A1", "of:=[$Dados.A1]", u},
        // Not computed: unsupported, or the programs disagree.
        {"other function", "VLOOKUP(1,A1:B2,2)", "of:=VLOOKUP(1;[.A1:.B2];2)", u},
        {"defined name", "Rate*2", "of:=Rate*2", u},
        {"range as a value", "A1:A2", "of:=[.A1:.A2]", u},
        {"text as a number", "A3+1", "of:=[.A3]+1", u},
        {"fraction in a text", "A1&A2", "of:=[.A1]&[.A2]", u},
        {"logical in a text", "\"x\"&TRUE", "of:=\"x\"&TRUE()", u},
        {"zero to the zero", "0^0", "of:=0^0", u},
        {"residue of a sum", "0.1+0.2-0.3", "of:=0.1+0.2-0.3", u},
        {"logical against number", "TRUE=1", "of:=TRUE()=1", u},
        {"logical in a summed range", "SUM(A1:A4)", "of:=SUM([.A1:.A4])", u},
        {"texts differing in case", "A3=B2", "of:=[.A3]=[.B2]", u},
        {"odd root of a negative", "(-8)^(1/3)", "of:=(-8)^(1/3)", u},
        {"intersection", "A1:B2 A2:B3", "of:=[.A1:.B2]![.A2:.B3]", u},
        {"array constant", "SUM({1,2})", "of:=SUM({1;2})", u},
        {"fractional ROUND digits", "ROUND(1.25,1.5)", "of:=ROUND(1.25;1.5)", u},
        {"too many arguments", "ABS(1,2)", "of:=ABS(1;2)", u},
        {"syntax error", "1+*2", "of:=1+*2", u},
        {"unclosed", "SUM(A1", "of:=SUM([.A1]", u},
        {"beyond the sheet", "XFE1", "of:=[.XFE1]", u},
        {"other namespace", "", "ooow:=1+1", u},
        {"Excel syntax in ODF", "", "msoxl:=SUM(A1:A2)", number(12.5)},
        // clang-format on
    };
    // An empty literal becomes an empty QString, which is how semantics() recognises a syntax
    // without such a form.
    for (const auto& row : rows)
        QTest::newRow(row.name) << QString::fromUtf8(row.ooxml) << QString::fromUtf8(row.odf) << row.expected;
}

void TestFormula::semantics()
{
    QFETCH(QString, ooxml);
    QFETCH(QString, odf);
    QFETCH(QString, expected);
    // A failed QCOMPARE returns from the function, so when the .xlsx form is wrong the ODF form of
    // that row is not tried.
    if (!ooxml.isEmpty())
        QCOMPARE(computeOne(FormulaSyntax::Ooxml, ooxml), expected);
    if (!odf.isEmpty())
        QCOMPARE(computeOne(FormulaSyntax::Odf, odf), expected);
}

// Formulas that use other pending formulas, given in any order and across sheets.
void TestFormula::dependenciesAcrossCells()
{
    Workbook book = sampleBook();
    // C1 comes first although it needs both C2 and Dados 2!C1, and C2 comes before the C3 it
    // needs, so computing in the given order would fail. The two syntaxes are mixed to show that
    // they can use each other's results.
    computeFormulas(book, {
                              {0, 1, 3, FormulaSyntax::Ooxml, "C2*2+'Dados 2'!C1"}, // C1
                              {1, 1, 3, FormulaSyntax::Ooxml, "SUM(A1:B2)"},        // Dados 2!C1
                              {0, 2, 3, FormulaSyntax::Odf, "of:=[.C3]+1"},         // C2
                              {0, 3, 3, FormulaSyntax::Odf, "of:=ROUND([.F1];1)"},  // C3
                          });
    // The chain runs C3 = ROUND(6.8417, 1) = 6.8, then C2 = 6.8+1 = 7.8. Dados 2!C1 = 1+2+3+4 =
    // 10, leaving out the 7 in B3. Finally C1 = 7.8*2+10 = 25.6.
    QCOMPARE(describe(book.worksheet(0).value(3, 3)), number(6.8));
    QCOMPARE(describe(book.worksheet(0).value(2, 3)), number(7.8));
    QCOMPARE(describe(book.worksheet(1).value(1, 3)), number(10));
    QCOMPARE(describe(book.worksheet(0).value(1, 3)), number(25.6));
}

// A column where each cell adds one to its neighbour: deep enough that evaluating by
// recursion would overflow the stack, in whichever direction the chain runs.
void TestFormula::longChainInEitherOrder()
{
    constexpr int length = 50000;
    // Downwards, each formula follows the one it needs; upwards, each precedes it. Both orders are
    // tried because a method that copes with one may still recurse deeply on the other.
    for (const bool downwards : {true, false}) {
        Workbook book = sampleBook();
        std::vector<PendingFormula> formulas;
        for (int row = 1; row <= length; ++row) {
            const int previous = downwards ? row - 1 : row + 1;
            // The end of the chain has no neighbour to refer to and holds the constant 1: row 1
            // when running downwards, row 50000 when running upwards.
            const QString text = (downwards ? row == 1 : row == length)
                                     ? QStringLiteral("1")
                                     : QStringLiteral("K%1+1").arg(previous);
            // Column 11 is K, the column the formula text refers to, and it is empty in the sample
            // book.
            formulas.push_back({0, row, 11, FormulaSyntax::Ooxml, text});
        }
        computeFormulas(book, formulas);
        // The far end depends on every other cell, so checking it alone is enough. Upwards, K50000
        // is 1, K49999 is 2, and so on until K1 is 50000.
        const int last = downwards ? length : 1;
        QCOMPARE(describe(book.worksheet(0).value(last, 11)), number(length));
    }
}

void TestFormula::cyclesStayUncalculated()
{
    Workbook book = sampleBook();
    computeFormulas(book, {
                              {0, 1, 8, FormulaSyntax::Ooxml, "H2+1"},          // H1 <-> H2
                              {0, 2, 8, FormulaSyntax::Ooxml, "H1+1"},          //
                              {0, 3, 8, FormulaSyntax::Ooxml, "H1*2"},          // depends on the cycle
                              {0, 4, 8, FormulaSyntax::Ooxml, "SUM(H4:H5)"},    // contains itself
                              {0, 5, 8, FormulaSyntax::Ooxml, "1+1"},           // independent
                              {0, 6, 8, FormulaSyntax::Ooxml, "IF(TRUE,1,H6)"}, // itself, unchosen
                          });
    const Worksheet& sheet = book.worksheet(0);
    QCOMPARE(describe(sheet.value(1, 8)), uncalculated);
    QCOMPARE(describe(sheet.value(2, 8)), uncalculated);
    // H3 is not part of the cycle, but it needs H1, and the lack of a result passes on to whatever
    // uses it.
    QCOMPARE(describe(sheet.value(3, 8)), uncalculated);
    QCOMPARE(describe(sheet.value(4, 8)), uncalculated);
    // H4's range includes H5, yet H5 does not refer back, so it is computed as usual.
    QCOMPARE(describe(sheet.value(5, 8)), number(2));
    // A reference counts as a dependency even in a branch that is not chosen. This differs from an
    // error in such a branch, which the "unchosen branch error" row shows being ignored.
    QCOMPARE(describe(sheet.value(6, 8)), uncalculated);
}

// The reader's stored figure (4 here, as a writer that never calculated might store) is
// replaced, and neither the formula nor one that uses it ever reads it.
void TestFormula::storedResultIsNeverUsed()
{
    Workbook book = sampleBook();
    book.worksheet(0).add(1, 8, CellValue::fromNumber(4));
    book.worksheet(0).add(2, 8, CellValue::fromNumber(4));
    // The sheet was already finished in sampleBook(); after further cells are added it is finished
    // again.
    book.worksheet(0).finish();
    computeFormulas(book, {
                              {0, 1, 8, FormulaSyntax::Ooxml, "NOW()"},
                              {0, 2, 8, FormulaSyntax::Ooxml, "H1*2"},
                          });
    // NOW() is not computed and keepStoredResult is not set, so the stored 4 gives way to
    // uncalculated. Had H2 read that 4, it would show 8.
    QCOMPARE(describe(book.worksheet(0).value(1, 8)), uncalculated);
    QCOMPARE(describe(book.worksheet(0).value(2, 8)), uncalculated);
}

// An .xlsx formula without <v> may reach here without a cell: it gets one, and the used
// block grows to hold it.
void TestFormula::missingCellIsAdded()
{
    Workbook book = sampleBook();
    computeFormulas(book,
                    {{0, 12, 9, FormulaSyntax::Ooxml, "A1+1"}, {1, 4, 1, FormulaSyntax::Ooxml, "ZZZ(1)"}});
    QCOMPARE(describe(book.worksheet(0).value(12, 9)), number(11));
    // The sample sheet ends at row 6 and column 6 (F), so the new cell I12 extends it both ways.
    QCOMPARE(book.worksheet(0).lastRow(), 12);
    QCOMPARE(book.worksheet(0).lastColumn(), 9);
    // A formula that cannot be computed gets a cell too, marked uncalculated, and it extends Dados
    // 2 from row 3 to row 4.
    QCOMPARE(describe(book.worksheet(1).value(4, 1)), uncalculated);
    QCOMPARE(book.worksheet(1).lastRow(), 4);
}

// A stored 0 or empty text is only suspect: computed where possible, kept where not.
void TestFormula::suspectResultKeptWhereNotComputable()
{
    Workbook book = sampleBook();
    book.worksheet(0).add(1, 8, CellValue::fromNumber(0));
    book.worksheet(0).add(2, 8, CellValue::fromText(QString()));
    book.worksheet(0).finish();
    PendingFormula notComputable{0, 1, 8, FormulaSyntax::Ooxml, "LN(A1)"};
    // The flag matters only when computing fails: the stored 0 of H1 survives because LN is not
    // computed. With H2 the flag is set as well, but A1 is 10, so the computed "alto" replaces the
    // empty text.
    notComputable.keepStoredResult = true;
    PendingFormula computable{0, 2, 8, FormulaSyntax::Ooxml, "IF(A1>5,\"alto\",\"baixo\")"};
    computable.keepStoredResult = true;
    computeFormulas(book, {notComputable, computable});
    QCOMPARE(describe(book.worksheet(0).value(1, 8)), number(0));
    QCOMPARE(describe(book.worksheet(0).value(2, 8)), "text \"alto\"");
}

void TestFormula::cellNames_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("name");
    // Column letters count in base 26 without a zero: Z is 26, AA is 27, IV is 9*26+22 = 256 and
    // XFD is 24*676+6*26+4 = 16384. The last two rows are the bottom right corners of an .xls and
    // an .xlsx sheet.
    QTest::newRow("B1") << 1 << 2 << "B1";
    QTest::newRow("Z9") << 9 << 26 << "Z9";
    QTest::newRow("AA10") << 10 << 27 << "AA10";
    QTest::newRow("IV65536") << 65536 << 256 << "IV65536";
    QTest::newRow("XFD1048576") << 1048576 << 16384 << "XFD1048576";
}

void TestFormula::cellNames()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, name);
    QCOMPARE(varnel::sheet::cellName(row, column), name);
}

// The first worksheet's block as the import reads it through the stand-in, one line of
// texts per row ("." as decimal separator), or the message that stops it.
static QString importedBlock(const QString& path)
{
    using namespace varnel::sheet;
    TExcelApplication application;
    application.Connect();
    try {
        application.Workbooks().Open(path);
        application.Workbooks()
            .Item(1)
            ->Worksheets()
            .Item(1)
            ->Cells()
            .SpecialCells(xlCellTypeLastCell)
            .Activate();
        // The last used cell has just been activated, so its row and column give the size of the
        // block, counted from A1.
        const int rows = application.ActiveCell().Row();
        const int columns = application.ActiveCell().Column();
        const Variant block =
            application.Range(QStringLiteral("A1"), application.Cells().Item(rows, columns)).Value2();
        // The block is held in a local Variant, so the application can be closed before its
        // elements are turned into text.
        application.Quit();
        application.Disconnect();
        QStringList lines;
        // The elements of the block are counted from 1 in both directions, like the cells.
        for (int r = 1; r <= rows; ++r) {
            QStringList texts;
            for (int c = 1; c <= columns; ++c)
                texts << variantToText(variantElement(block, r, c), u'.');
            lines << texts.join(u',');
        }
        return lines.join(u'\n');
    } catch (const varnel::Error& e) {
        // An error skips the closing calls above, so they are repeated here. Returning the message
        // lets one expected column hold either a block or a refusal.
        application.Quit();
        application.Disconnect();
        return e.message();
    }
}

// Each writer's workbook: formulas it never calculated are computed (another sheet holds
// one that cannot be, which nothing imported needs), or the first that cannot be computed
// stops the import. LibreOffice's own files hold calculated results and are read as stored.
void TestFormula::writersFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    // Blank fields keep their commas, so each line has seven fields. The same block is expected
    // from all four writers and from LibreOffice's own file.
    const QString computed = QStringLiteral("Pop1,6.84,12.68,9.3417,,6.8417,2.5\n"
                                            "Pop2,42,4.67085,alto,,,\n"
                                            "Pop3,10,39.5,Pop3,,,");
    // The whole message is compared, including the cell and sheet it names, so rewording it in the
    // program means changing it here and in the "one cell" row.
    const QString refused = QStringLiteral(
        "A fórmula em C2 da planilha \"Plan1\" não traz o resultado calculado; abra o arquivo numa "
        "planilha (Excel, LibreOffice), salve-o e tente de novo");
    for (const char* writer : {"jxl", "poi", "writeexcel", "xlwt"}) {
        QTest::addRow("%s computed", writer) << QStringLiteral("%1_computed.xls").arg(writer) << computed;
        QTest::addRow("%s refused", writer) << QStringLiteral("%1_refused.xls").arg(writer) << refused;
    }
    QTest::newRow("one cell")
        << "xlwt_one_cell.xls"
        << "A fórmula em A1 da planilha \"Ensaio 1\" não traz o resultado calculado; abra o arquivo numa "
           "planilha (Excel, LibreOffice), salve-o e tente de novo";
    QTest::newRow("LibreOffice computed") << "libreoffice_computed.xls" << computed;
    // Despite its file name this workbook is read, not refused, because it holds results
    // LibreOffice stored.
    QTest::newRow("LibreOffice, functions it calculated") << "libreoffice_refused.xls"
                                                          << "Pop1,1,2\nPop2,3,1.09861228866811\nPop3,0,4";
}

void TestFormula::writersFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    const QString path = QFINDTESTDATA(QStringLiteral("../fixtures/formulas/") + file);
    // QFINDTESTDATA returns an empty path when the file is not found; stopping here reports the
    // file's name instead of a confusing mismatch of texts.
    QVERIFY2(!path.isEmpty(), qPrintable(file));
    QCOMPARE(importedBlock(path), expected);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFormula)
#include "tst_formula.moc"
