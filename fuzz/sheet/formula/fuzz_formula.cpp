// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary formulas to the three formula parsers and the evaluator. The first byte
// picks the syntax (OOXML text, OpenFormula text, BIFF8 tokens, BIFF5 tokens, shared BIFF8
// tokens); the rest, split at '\n' (at most 16 pieces), gives the formulas of cells H1, H2...
// of a small two-sheet workbook, so that they can refer to each other and form cycles. Any
// outcome but results stored in the cells is a finding.
// Seed corpus: fuzz/corpus/formula, replayed under CTest (tests/sheet/fuzz_corpus.cmake).

#include "Harnesses.h"
#include "sheet/formula/Formula.h"
#include "sheet/xls/BiffFormula.h"

#include <QList>

#include <cstddef>
#include <cstdint>

using namespace varnel::sheet;

namespace {

Workbook sampleBook()
{
    Worksheet first(QStringLiteral("Plan1"));
    first.add(1, 1, CellValue::fromNumber(10));
    first.add(2, 1, CellValue::fromNumber(2.5));
    first.add(3, 1, CellValue::fromText(QStringLiteral("abc")));
    first.add(4, 1, CellValue::fromBoolean(true));
    first.add(6, 1, CellValue::fromError(0x07));
    first.add(1, 2, CellValue::fromNumber(-3));
    first.add(1, 6, CellValue::fromNumber(6.8417));
    first.finish();
    Worksheet second(QStringLiteral("Dados 2"));
    second.add(1, 1, CellValue::fromNumber(1));
    second.add(2, 2, CellValue::fromNumber(4));
    second.finish();
    Workbook book;
    book.addWorksheet(std::move(first));
    book.addWorksheet(std::move(second));
    return book;
}

} // namespace

void fuzzFormulas(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return;
    const int mode = data[0] % 5;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QList<QByteArray> pieces = rest.split('\n');
    if (pieces.size() > 16)
        pieces.resize(16);

    Workbook book = sampleBook();
    if (mode <= 1) {
        std::vector<PendingFormula> formulas;
        for (qsizetype i = 0; i < pieces.size(); ++i)
            formulas.push_back({0, int(i) + 1, 8, mode == 0 ? FormulaSyntax::Ooxml : FormulaSyntax::Odf,
                                QString::fromUtf8(pieces[i]), i % 2 == 1});
        computeFormulas(book, formulas);
    } else {
        BiffFormulaContext context;
        context.biff8 = mode != 3;
        context.externSheets = {0, 1, -1};
        context.decodeByteString = [](QByteArrayView bytes) { return QString::fromLatin1(bytes); };
        std::vector<PendingBiffFormula> formulas;
        for (qsizetype i = 0; i < pieces.size(); ++i)
            formulas.push_back({int(i % 2), int(i) + 1, 8, pieces[i], mode == 4, false});
        computeBiffFormulas(book, formulas, context);
    }
    double sum = 0;
    for (int s = 0; s < book.worksheetCount(); ++s)
        for (const auto& cell : book.worksheet(s).cells()) {
            const auto value = book.worksheet(s).value(cell);
            sum += value.number + double(value.text.size()) + int(value.kind);
        }
    volatile double sink = sum;
    (void)sink;
}

#ifdef VARNEL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzFormulas(data, size);
    return 0;
}
#endif
