// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CellStore.h"
#include "core/Errors.h"
#include "fieldbook/FieldBook.h"
#include "fieldbook/TraitAnalysis.h"
#include "support/CellTextPrinting.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <tuple>

using namespace varnel;
using namespace varnel::fieldbook;
using varnel::sheet::Variant;

using Rows = std::vector<std::vector<Variant>>;
// Checks a field-book reader end to end: which sheets it takes for a field book, what it reads
// from them, which message it refuses them with, and the trait fits and means that follow. Sheets
// are written as Rows literals, packed into one block by blockOf() and passed through layout
// detection and reading by read(). Declaring Rows as a metatype lets addColumn<Rows>() and QFETCH
// carry whole sheets in the data tables. Index r of a Rows value is sheet row r + 1, so rows[3][1]
// is cell B4 in the expected messages.
Q_DECLARE_METATYPE(Rows)

namespace {

// Takes UTF-8, so that accented headings such as "População" survive whatever the local encoding
// is.
Variant T(const char* text)
{
    return Variant::fromText(QString::fromUtf8(text));
}
Variant N(double number)
{
    return Variant::fromDouble(number);
}
// An empty cell. As a plot value it stands for a lost plot; as a population, generation or block
// it is a fault.
const Variant E;

// The rows as the spreadsheet stand-in hands a block over: every row as wide as the widest.
Variant blockOf(const Rows& rows)
{
    std::size_t columns = 0;
    for (const auto& row : rows)
        columns = std::max(columns, row.size());
    // Elements go in row by row, so the cell at zero-based row r and column c lands at index r *
    // columns + c.
    std::vector<Variant> elements;
    for (const auto& row : rows) {
        elements.insert(elements.end(), row.begin(), row.end());
        // Short rows are filled up with empty cells. Without this, one short row would shift every
        // later cell to the left. A test may therefore lengthen only the heading row, as "two
        // block headings" does.
        elements.resize(elements.size() + (columns - row.size()));
    }
    return Variant::fromArray(int(rows.size()), int(columns), std::move(elements));
}

// Runs both steps as one, with the sheet name that Where expects. A sheet not recognised at all
// ends in std::runtime_error, which the tests' catch of Error does not take, so it cannot pass for
// a refusal with a message.
FieldBook read(const Rows& rows, QChar separator = u',')
{
    const Variant block = blockOf(rows);
    const std::optional<Layout> layout = detectLayout(block, QStringLiteral("Plan1"));
    if (!layout)
        throw std::runtime_error("not read as a field book");
    return readFieldBook(block, *layout, separator, QStringLiteral("Plan1"));
}

// Two populations, S0-S2, two blocks, two traits; sheet rows 2-7 are block 1 (P1 S0, P1 S1,
// P1 S2, P2 S0, P2 S1, P2 S2) and rows 8-13 block 2 in the same order.
Rows smallBook()
{
    // The comma is the default decimal mark in read(), and the first three columns are population,
    // generation and block, so the traits sit at indexes 3 (sheet column D) and 4 (column E).
    // Tests that edit single cells rely on this.
    Rows rows{{T("População"), T("Geração"), T("Bloco"), T("Altura"), T("Peso")}};
    for (int b = 1; b <= 2; ++b)
        for (const char* p : {"P1", "P2"})
            for (const char* g : {"S0", "S1", "S2"})
                rows.push_back({T(p), T(g), N(b), N(10 + b), N(1)});
    // "Altura" is 11 in block 1 and 12 in block 2, and "Peso" is 1 everywhere. Each "Altura" mean
    // is thus 11.5 and each block difference 1 until a test changes a cell.
    return rows;
}

// The twelve plots of smallBook() in its order, each row made by `plot` from the block
// (1, 2), the population ("P1", "P2") and the generation ("S0", "S1", "S2").
Rows plotsOf(const std::function<std::vector<Variant>(int, const char*, const char*)>& plot)
{
    Rows rows;
    for (int b = 1; b <= 2; ++b)
        for (const char* p : {"P1", "P2"})
            for (const char* g : {"S0", "S1", "S2"})
                rows.push_back(plot(b, p, g));
    return rows;
}

// Takes the headings by value and appends to that copy. More than one heading row may be given,
// which is how the units row gets between the titles and the plots.
Rows withHeadings(Rows headings, const Rows& plots)
{
    headings.insert(headings.end(), plots.begin(), plots.end());
    return headings;
}

// A plot's value that tells where it belongs: 100 p + 10 g + b.
double tag(int block, const char* population, const char* generation)
{
    return 100 * (population[1] - '0') + 10 * (generation[1] - '0') + block;
}

// The opening shared by the reader's messages. It carries the sheet name that read() passes, so
// the two have to change together.
const QString Where = QStringLiteral("Caderno de campo (planilha \"Plan1\")");

} // namespace

// Qt Test runs each private slot as a test, except that a slot whose name ends in _data fills the
// table for the slot it is named after. That test then runs once per row of the table. Slots
// without such a partner run once.
class TestFieldBook : public QObject
{
    Q_OBJECT

private slots:
    void detection_data();
    void detection();
    void badFieldBooks_data();
    void badFieldBooks();
    void realLayouts_data();
    void realLayouts();
    void groupsPlotsInAnyRowOrder();
    void generationsInEveryWriting_data();
    void generationsInEveryWriting();
    void meansInTheGeneralFormat();
    void traitFitRefusals_data();
    void traitFitRefusals();
    void shortTraitNames_data();
    void shortTraitNames();
};

void TestFieldBook::detection_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<bool>("isFieldBook");
    QTest::addColumn<QList<int>>("columns"); // population, generation, block
    QTest::addColumn<QStringList>("traits");

    // Expected column numbers count from 1, so {1, 2, 3} means A, B and C.
    QTest::newRow("portuguese") << Rows{{T("População"), T("Geração"), T("Bloco"), T("Produtividade (t/ha)")}}
                                << true << QList<int>{1, 2, 3} << QStringList{"Produtividade (t/ha)"};
    // The expected list keeps the order population, generation, block however the sheet orders
    // them. Here the block is in column 1, the population in 3 and the generation in 4, which
    // gives {3, 4, 1}. Trait names keep their own case.
    QTest::newRow("case, accents, spaces, any order")
        << Rows{{T("  REPETIÇÃO "), T("altura"), T("populacao"), T(" GER"), T("Espigas")}} << true
        << QList<int>{3, 4, 1} << QStringList{"altura", "Espigas"};
    QTest::newRow("english") << Rows{{T("Genotype"), T("Generation"), T("Replicate"), T("Yield")}} << true
                             << QList<int>{1, 2, 3} << QStringList{"Yield"};
    QTest::newRow("other synonyms")
        << Rows{{T("Progênie"), T("Gen"), T("Rep"), T("Entry?")}, {T("x"), T("S0"), N(1), N(2)}} << true << QList<int>{1, 2, 3}
        << QStringList{"Entry?"};
    // The untitled column D gets a number under it from detection(), so it is the lack of a title,
    // not of values, that keeps it out of the traits.
    QTest::newRow("headless column is no trait")
        << Rows{{T("Família"), T("Geração"), T("Block"), E, T("Altura")}} << true << QList<int>{1, 2, 3}
        << QStringList{"Altura"};
    // Recognition does not depend on a trait. The reader refuses such a sheet later with a message
    // of its own, checked by "no trait" in badFieldBooks.
    QTest::newRow("no trait yet still a field book")
        << Rows{{T("Cultivar"), T("Ger"), T("Bloco")}} << true << QList<int>{1, 2, 3} << QStringList{};
    // Line breaks, tabs and runs of spaces inside a title become one space, and those at its ends
    // go away.
    QTest::newRow("whitespace of headings collapsed")
        << Rows{{T("Pop"), T("Geração"), T("Bloco"), T("Altura\nda   planta"), T(" Peso\t(g) ")}} << true
        << QList<int>{1, 2, 3} << QStringList{"Altura da planta", "Peso (g)"};
    // The layout of means stays as it is.
    QTest::newRow("means, no heading") << Rows{{T("Cultivar A"), N(10), N(8), N(7)}} << false << QList<int>{}
                                       << QStringList{};
    QTest::newRow("means, heading Nome S0 S1 S2")
        << Rows{{T("Nome"), T("S0"), T("S1"), T("S2")}, {T("A"), N(10), N(8), N(7)}} << false << QList<int>{}
        << QStringList{};
    // A population heading alone is not enough: this one also fits a table of means whose columns
    // are the generations.
    QTest::newRow("means, heading População S0 S1 S2")
        << Rows{{T("População"), T("S0"), T("S1"), T("S2")}} << false << QList<int>{} << QStringList{};
    QTest::newRow("means, heading Cultivar S0 S1 S2 below numbers")
        << Rows{{T("Cultivar"), T("S0"), T("S1"), T("S2")}, {T("A"), N(10), N(8), N(7)}} << false
        << QList<int>{} << QStringList{};
    // A single heading word in the first cell may just as well be the name of a population, with
    // its three means beside it.
    QTest::newRow("means, no heading, a name that is a heading word")
        << Rows{{T("Bloco"), N(10), N(8), N(7)}} << false << QList<int>{} << QStringList{};
    // Only row 1 may hold the titles, even when the rows above them are blank.
    QTest::newRow("headings below row 1")
        << Rows{{E, E, E}, {T("Pop"), T("Geração"), T("Bloco")}} << false << QList<int>{} << QStringList{};
    // A title has to match a known word as a whole, so "Bloco A" is not a block heading.
    QTest::newRow("words inside a heading do not count")
        << Rows{{T("Pop 1"), T("Geração F"), T("Bloco A")}} << false << QList<int>{} << QStringList{};
}

void TestFieldBook::detection()
{
    QFETCH(Rows, rows);
    QFETCH(bool, isFieldBook);
    QFETCH(QList<int>, columns);
    QFETCH(QStringList, traits);
    // One plot under the headings, so that every trait column holds a number.
    if (rows.size() == 1)
        rows.push_back(std::vector<Variant>(rows.front().size(), N(1)));
    const std::optional<Layout> layout = detectLayout(blockOf(rows));
    QCOMPARE(layout.has_value(), isFieldBook);
    if (!layout)
        return;
    // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
    // its commas and see too many macro arguments.
    QCOMPARE((QList<int>{layout->populationColumn, layout->generationColumn, layout->blockColumn}), columns);
    QStringList names;
    for (const auto& trait : layout->traits)
        names << trait.name;
    QCOMPARE(names, traits);
}

void TestFieldBook::badFieldBooks_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("message");

    Rows rows = smallBook();
    // Each case below starts from a fresh smallBook() and spoils as little as it can. The whole
    // message is compared, so a second fault would change the expected text.
    rows[3][1] = T("S3");
    QTest::newRow("unknown generation")
        << rows << Where + QStringLiteral(", célula B4: geração \"S3\" desconhecida; escreva S0, S1 ou S2, ou o "
                                          "coeficiente de endogamia F: 0, 0,5 ou 0,75.");
    rows = smallBook();
    // A number is quoted back with the separator given to the reader, so 0.25 appears as "0,25".
    rows[3][1] = N(0.25);
    QTest::newRow("unknown F") << rows
                               << Where + QStringLiteral(", célula B4: geração \"0,25\" desconhecida; escreva S0, "
                                                         "S1 ou S2, ou o coeficiente de endogamia F: 0, 0,5 ou "
                                                         "0,75.");
    rows = smallBook();
    rows[5][3] = T("dez");
    QTest::newRow("text in a trait")
        << rows << Where + QStringLiteral(", célula D6: \"dez\" não é um número (caráter \"Altura\"). Escreva o "
                                          "valor da parcela como número, ou deixe a célula vazia para uma "
                                          "parcela perdida.");
    rows = smallBook();
    rows[12][4] = Variant::fromError(qint32(0x800A07E7));
    QTest::newRow("error value in a trait")
        << rows << Where + QStringLiteral(", célula E13: um valor de erro não é um número (caráter \"Peso\"). "
                                          "Escreva o valor da parcela como número, ou deixe a célula vazia para "
                                          "uma parcela perdida.");
    rows = smallBook();
    // Sheet row 8 was P1 S0 in block 2. Moved to block 1, it collides with row 2, and the message
    // names both rows.
    rows[7][2] = N(1);
    QTest::newRow("same plot twice")
        << rows << Where + QStringLiteral(", linhas 2 e 8: a mesma parcela duas vezes (população \"P1\", S0, "
                                          "bloco \"1\").");
    rows = smallBook();
    // Row 12 was P2 S1 in block 2. With the generation changed to "s2" it equals row 13, so the
    // comparison has to use the cleaned names and the parsed generation, not the text as typed.
    rows[11][0] = T(" P2 "); // the same population once its spaces are gone
    rows[11][1] = T("s2");
    QTest::newRow("same plot twice, written otherwise")
        << rows << Where + QStringLiteral(", linhas 12 e 13: a mesma parcela duas vezes (população \"P2\", S2, "
                                          "bloco \"2\").");
    rows = smallBook();
    // The later row goes first. Erasing index 6 first would move the second P2 S2 row from 12 to
    // 11, and the next erase would then miss it.
    rows.erase(rows.begin() + 12);
    rows.erase(rows.begin() + 6);
    QTest::newRow("a population without S2")
        << rows << Where + QStringLiteral(": a população \"P2\" não tem nenhuma parcela de S2; cada população "
                                          "precisa de S0, S1 e S2 em pelo menos um bloco.");
    rows = smallBook();
    // Keeps the titles and the six plots of block 1.
    rows.resize(7);
    QTest::newRow("one block") << rows
                               << Where + QStringLiteral(": todas as parcelas estão no bloco \"1\"; a análise "
                                                         "precisa de pelo menos dois blocos.");
    rows = smallBook();
    // Twelve different block names make 2 × 3 × 12 = 72 places for 12 plots, so 60 would be empty.
    // More empty places than plots points to a wrong column, not to lost plots.
    for (std::size_t r = 1; r < rows.size(); ++r)
        rows[r][2] = N(double(r)); // the plot number typed in the block column
    QTest::newRow("more plots missing than present")
        << rows << Where + QStringLiteral(": 12 parcelas para 2 populações × 3 gerações × 12 blocos; faltariam "
                                          "mais parcelas do que há. Confira as colunas de população e de bloco.");
    rows = smallBook();
    for (auto& row : rows)
        row.resize(3);
    QTest::newRow("no trait") << rows
                              << Where + QStringLiteral(": nenhuma coluna de caráter. Além de população, geração "
                                                        "e bloco, dê a cada caráter medido uma coluna com título "
                                                        "na linha 1.");
    rows = smallBook();
    rows[4][0] = E;
    QTest::newRow("no population") << rows << Where + QStringLiteral(", célula A5: falta a população desta parcela.");
    rows = smallBook();
    // A cell of spaces alone counts as empty, so it gives the message for a lacking generation and
    // not the one for an unknown generation.
    rows[4][1] = T("  ");
    QTest::newRow("no generation") << rows << Where + QStringLiteral(", célula B5: falta a geração desta parcela.");
    rows = smallBook();
    rows[9][2] = E;
    QTest::newRow("no block") << rows << Where + QStringLiteral(", célula C10: falta o bloco desta parcela.");
    rows = smallBook();
    rows[9][0] = Variant::fromError(qint32(0x800A07E7));
    QTest::newRow("error value as population")
        << rows << Where + QStringLiteral(", célula A10: população sem texto nem número (valor de erro).");
    rows = smallBook();
    rows[3][1] = Variant::fromError(qint32(0x800A07FA)); // #N/A
    QTest::newRow("error value as generation")
        << rows << Where + QStringLiteral(", célula B4: geração sem texto nem número (valor de erro).");
    rows = smallBook();
    // Two error cells in one column share one message, in the plural and with both addresses,
    // where a single one uses the singular form seen above.
    rows[6][2] = Variant::fromError(qint32(0x800A07FA));
    rows[8][2] = Variant::fromError(qint32(0x800A07FA));
    QTest::newRow("error values as blocks")
        << rows << Where + QStringLiteral(", células C7 (bloco) e C9 (bloco): valores de erro onde deveria haver "
                                          "texto ou número.");
    rows = smallBook();
    rows.resize(1);
    QTest::newRow("headings only") << rows << Where + QStringLiteral(": não há parcelas abaixo da linha de títulos.");
    rows = smallBook();
    // The row is the sheet's row number and the column an index from 0, so only the row is reduced
    // by one below. Eleven texts fall in "Altura" and one in "Peso": ten are listed, the eleventh
    // becomes "e mais 1", and the other trait gets its own line.
    for (const auto& [row, column, text] : std::vector<std::tuple<int, int, const char*>>{
             {2, 3, "dez"}, {3, 3, "?"}, {4, 4, "x"}, {5, 3, "a"}, {6, 3, "b"}, {7, 3, "c"}, {8, 3, "d"},
             {9, 3, "e"}, {10, 3, "f"}, {11, 3, "g"}, {12, 3, "h"}, {13, 3, "i"}})
        rows[std::size_t(row - 1)][std::size_t(column)] = T(text);
    QTest::newRow("every text that is no number, ten and how many more")
        << rows << Where + QStringLiteral(", células D2 (\"dez\"), D3 (\"?\"), D5 (\"a\"), D6 (\"b\"), D7 (\"c\"), "
                                          "D8 (\"d\"), D9 (\"e\"), D10 (\"f\"), D11 (\"g\"), D12 (\"h\") e mais 1: "
                                          "não são números (caráter \"Altura\"). Escreva o valor de cada parcela "
                                          "como número, ou deixe a célula vazia para uma parcela perdida.\n")
                + Where + QStringLiteral(", célula E4: \"x\" não é um número (caráter \"Peso\"). Escreva o valor "
                                         "da parcela como número, ou deixe a célula vazia para uma parcela "
                                         "perdida.");
    rows = smallBook();
    // A mark followed by exactly three digits can be either kind: "6.700" is 6.7 or 6700, and
    // "1,250" is 1.25 or 1250. The decimal separator given to the reader does not settle it, so
    // both are refused.
    rows[2][3] = T("6.700");
    rows[3][3] = T("1,250");
    rows[4][3] = T("0,700"); // no thousands before a leading zero: 0.7
    QTest::newRow("numbers that read two ways")
        << rows << Where + QStringLiteral(", células D3 (\"6.700\") e D4 (\"1,250\"): números que podem ser lidos "
                                          "de duas formas, com o ponto ou a vírgula como separador de milhar ou "
                                          "como decimal (caráter \"Altura\"). Escreva os números sem separador "
                                          "de milhar.");
    rows = smallBook();
    // Faults of one kind are gathered into one message and the kinds are joined by a line break,
    // so the user sees all of them in one go.
    rows[2][1] = T("S9");
    rows[9][1] = T("F2");
    rows[4][2] = E;
    QTest::newRow("faults of two kinds, each with its cells")
        << rows << Where + QStringLiteral(", células B3 (S9) e B10 (F2): gerações desconhecidas; escreva S0, S1 ou "
                                          "S2, ou o coeficiente de endogamia F: 0, 0,5 ou 0,75.\n")
                + Where + QStringLiteral(", célula C5: falta o bloco desta parcela.");
    // The treatment column is recognised by its title, but bare numbers cannot be split into
    // population and generation. The message names the first such cell, C2.
    QTest::newRow("numbered treatments")
        << withHeadings({{T("plots"), T("block"), T("trt"), T("yield")}},
                        {{N(101), N(1), N(1), N(5.2)}, {N(102), N(1), N(2), N(4.8)}})
        << Where + QStringLiteral(": a coluna de tratamento \"trt\" traz números (célula C2: 1); tratamentos "
                                  "numerados não dizem qual população e qual geração cada um é. Escreva cada "
                                  "tratamento como população e geração (\"Pop8-S2\"), ou dê à planilha uma "
                                  "coluna de população e uma de geração.");
    // Block and plot titles together are enough to call the sheet a field book, so it must end in
    // a message about what it lacks and not be passed over as some other sheet.
    QTest::newRow("a block and a plot column, nothing more")
        << withHeadings({{T("plots"), T("block"), T("yield")}}, {{N(101), N(1), N(5.2)}})
        << Where + QStringLiteral(": a linha 1 é de um caderno de campo (achei as colunas bloco \"block\", parcela "
                                  "\"plots\"), mas não há nenhuma coluna de população nem de geração. Cada parcela "
                                  "precisa da sua população, da sua geração (ou de um tratamento que junte as "
                                  "duas, como \"Pop8-S2\") e do seu bloco.");
    // Compare "means, heading População S0 S1 S2" in detection_data(): the population title alone
    // is no field book, but with a generation title beside it the sheet is one, and the lacking
    // block has to be reported.
    QTest::newRow("a generation without a block")
        << withHeadings({{T("Pop"), T("Geração"), T("Altura")}}, {{T("P1"), T("S0"), N(5)}})
        << Where + QStringLiteral(": a linha 1 é de um caderno de campo (achei as colunas população \"Pop\", "
                                  "geração \"Geração\"), mas não há nenhuma coluna de bloco. Cada parcela precisa "
                                  "da sua população, da sua geração (ou de um tratamento que junte as duas, como "
                                  "\"Pop8-S2\") e do seu bloco.");
    // Two different places in three rows. P1 also has no S2 here, yet the expected text speaks
    // only of the environments, so that question has to be settled before the design is checked.
    QTest::newRow("several locations")
        << withHeadings({{T("Local"), T("Pop"), T("Ger"), T("Bloco"), T("Altura")}},
                        {{T("Sete Lagoas"), T("P1"), T("S0"), N(1), N(5)},
                         {T("Lavras"), T("P1"), T("S0"), N(2), N(5)},
                         {T("Sete Lagoas"), T("P1"), T("S1"), N(3), N(5)}})
        << Where + QStringLiteral(": a coluna \"Local\" separa 2 ambientes (Sete Lagoas, Lavras); a análise de "
                                  "vários locais ou anos ainda não é feita. Analise cada ambiente numa planilha à "
                                  "parte.");
    // "P1-S0" is a good treatment and stays out of the message. "P1" has no generation and "P1-S3"
    // an unknown one, and both count as the same fault.
    QTest::newRow("treatment without a generation")
        << withHeadings({{T("Tratamento"), T("Bloco"), T("Altura")}},
                        {{T("P1-S0"), N(1), N(5)}, {T("P1"), N(1), N(5)}, {T("P1-S3"), N(2), N(5)}})
        << Where + QStringLiteral(", células A3 (P1) e A4 (P1-S3): tratamentos que não juntam população e "
                                  "geração; escreva-os como \"Pop8-S2\", \"Pop8 S2\" ou \"Pop8_S2\".");
    // Rows 2 and 3 share a plot but differ in trait, which is normal in this layout. Row 4 repeats
    // the trait of row 2 once spaces and case are ignored, and the message uses the name as first
    // written.
    QTest::newRow("long layout, one trait of one plot twice")
        << withHeadings({{T("Pop"), T("Ger"), T("Bloco"), T("Variável"), T("Valor")}},
                        {{T("P1"), T("S0"), N(1), T("Altura"), N(5)},
                         {T("P1"), T("S0"), N(1), T("Peso"), N(2)},
                         {T("P1"), T("S0"), N(1), T(" altura "), N(6)}})
        << Where + QStringLiteral(", linhas 2 e 4: o mesmo caráter da mesma parcela duas vezes (caráter \"Altura\", "
                                  "população \"P1\", S0, bloco \"1\").");
    rows = smallBook();
    // Only the title row grows. blockOf() pads the plots below, so column F is empty and its title
    // alone makes the clash.
    rows[0].push_back(T("bloco"));
    QTest::newRow("two block headings")
        << rows << Where + QStringLiteral(": as células C1 e F1 são ambas títulos de bloco; deixe uma só coluna de "
                                          "bloco.");
}

void TestFieldBook::badFieldBooks()
{
    QFETCH(Rows, rows);
    QFETCH(QString, message);
    try {
        // Reached only to provoke the exception; a sheet that reads without one fails on the next
        // line.
        read(rows);
        QFAIL("the field book was read");
    } catch (const Error& e) {
        QCOMPARE(e.message(), message);
    }
}

void TestFieldBook::realLayouts_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QStringList>("traits");
    QTest::addColumn<QString>("notice");
    // Per trait, the plot of P2 S1 in block 2; each fixture writes tag() there unless it says.
    QTest::addColumn<QList<double>>("p2s1b2");

    // Four of the columns left out (Parcela, Linha, Coluna, Data) hold nothing but numbers, so
    // being numeric does not make a column a trait. The notice must give each column with its
    // reason, in sheet order.
    QTest::newRow("identifiers, positions, a date and notes left out")
        << withHeadings({{T("Parcela"), T("Linha"), T("Coluna"), T("Pop"), T("Ger"), T("Bloco"), T("Data"),
                          T("Produtividade"), T("Observações")}},
                        plotsOf([](int b, const char* p, const char* g) {
                            return std::vector<Variant>{N(100 + tag(b, p, g)), N(b), N(tag(b, p, g)), T(p), T(g),
                                                        N(b), N(45363), N(tag(b, p, g)),
                                                        b == 1 && g[1] == '2' ? T("acamamento") : E};
                        }))
        << QStringList{"Produtividade"}
        << QStringLiteral("Colunas não analisadas: Parcela (identificação), Linha (posição no campo), Coluna "
                          "(posição no campo), Data (data), Observações (texto).")
        << QList<double>{212};

    // Sheet row 2 has nothing under population, generation and block and only text elsewhere, so
    // it is read as units and not as a plot without a name. "Espigas" has no unit and keeps its
    // bare title.
    QTest::newRow("a units row joins the trait names")
        << withHeadings({{T("Pop"), T("Ger"), T("Bloco"), T("Produtividade"), T("Altura"), T("Espigas")},
                         {E, E, E, T("t/ha"), T(" cm "), E}},
                        plotsOf([](int b, const char* p, const char* g) {
                            return std::vector<Variant>{T(p), T(g), N(b), N(tag(b, p, g)), N(2 * tag(b, p, g)),
                                                        N(3)};
                        }))
        << QStringList{"Produtividade (t/ha)", "Altura (cm)", "Espigas"} << QString() << QList<double>{212, 424, 3};

    Rows typed = withHeadings({{T("Pop"), T("Ger"), T("Bloco"), T("Produtividade")}},
                              plotsOf([](int b, const char* p, const char* g) {
                                  return std::vector<Variant>{T(p), T(g), N(b), N(tag(b, p, g))};
                              }));
    // Each text repeats the number that tag() had put in that plot, so the values stay as expected
    // and only the notice differs. "212,0" and " 121.0 " have one digit after the mark, so unlike
    // "6.700" they can be read in one way only.
    typed[11][3] = T("212,0"); // P2 S1, block 2
    typed[3][3] = T(" 121.0 ");
    typed[5][3] = T("211");
    QTest::newRow("numbers typed as text, either mark")
        << typed << QStringList{"Produtividade"}
        << QStringLiteral("Números escritos como texto, lidos como números: células D4, D6 e D12.")
        << QList<double>{212};

    // The year column has one value throughout, so it is merely reported as unused. Two or more
    // values refuse the sheet, as "several locations" shows.
    QTest::newRow("one year is no environment to compare")
        << withHeadings({{T("Ano"), T("Pop"), T("Ger"), T("Bloco"), T("Peso")}},
                        plotsOf([](int b, const char* p, const char* g) {
                            return std::vector<Variant>{N(2024), T(p), T(g), N(b), N(tag(b, p, g))};
                        }))
        << QStringList{"Peso"} << QStringLiteral("Colunas não analisadas: Ano (um só ambiente).")
        << QList<double>{212};

    // Blocks may be named by text. "Avaliador" holds words and "Vigor" nothing at all, and the
    // notice gives a different reason for each.
    QTest::newRow("a column of names is text")
        << withHeadings({{T("Pop"), T("Ger"), T("Bloco"), T("Avaliador"), T("Peso"), T("Vigor")}},
                        plotsOf([](int b, const char* p, const char* g) {
                            return std::vector<Variant>{T(p), T(g), T(b == 1 ? "I" : "II"),
                                                        T(b == 1 ? "Ana" : "Rui"), N(tag(b, p, g)), E};
                        }))
        << QStringList{"Peso"} << QStringLiteral("Colunas não analisadas: Avaliador (texto), Vigor (vazia).")
        << QList<double>{212};

    QTest::newRow("design tool, treatment joins population and generation")
        << withHeadings({{T("plots"), T("block"), T("trt"), T("yield")}},
                        plotsOf([](int b, const char* p, const char* g) {
                            // Each generation uses another joiner, so one sheet covers all three:
                            // "P1-S0", "P1 S1" and "P1_S2".
                            const QString joined = QString::fromLatin1(p) +
                                                   (g[1] == '0' ? "-" : g[1] == '1' ? " " : "_") +
                                                   QString::fromLatin1(g);
                            return std::vector<Variant>{N(100 + tag(b, p, g)), N(b), T(qPrintable(joined)),
                                                        N(tag(b, p, g))};
                        }))
        << QStringList{"yield"} << QStringLiteral("Colunas não analisadas: plots (identificação).")
        << QList<double>{212};

    // The long layout: each plot's two traits on two rows, in another order for block 2.
    Rows longRows{{T("Parcela"), T("População"), T("Geração"), T("Bloco"), T("Caráter"), T("Valor"),
                   T("Data"), T("Avaliador")}};
    // Each plot is built once with an empty trait name, then copied into two rows that differ in
    // trait name and value.
    for (const auto& plot : plotsOf([](int b, const char* p, const char* g) {
             return std::vector<Variant>{T(qPrintable(QStringLiteral("ML24-%1").arg(tag(b, p, g)))), T(p), T(g),
                                         N(b), E, N(tag(b, p, g)), N(45363), T("Ana")};
         })) {
        std::vector<Variant> height = plot, weight = plot;
        height[4] = T("Altura\n(cm)");
        weight[4] = T("Peso");
        // The weight is the height negated, so a value filed under the wrong trait shows by its
        // sign: P2 S1 in block 2 gives 212 and -212.
        weight[5] = N(-plot[5].toDouble());
        const bool second = plot[3].toDouble() == 2;
        // In block 2 the weight row comes first, so a reader that went by row position instead of
        // by the trait name would swap the two.
        longRows.push_back(second ? weight : height);
        longRows.push_back(second ? height : weight);
    }
    QTest::newRow("long layout, one row per observation")
        << longRows << QStringList{"Altura (cm)", "Peso"}
        << QStringLiteral("Colunas não analisadas: Parcela (identificação), Data (data), Avaliador (sem uso no "
                          "formato longo).")
        << QList<double>{212, -212};
}

void TestFieldBook::realLayouts()
{
    QFETCH(Rows, rows);
    QFETCH(QStringList, traits);
    QFETCH(QString, notice);
    QFETCH(QList<double>, p2s1b2);
    const FieldBook book = read(rows);
    QStringList names;
    for (const Trait& trait : book.traits)
        names << trait.name;
    QCOMPARE(names, traits);
    QCOMPARE(readingNotice(book), notice);
    QCOMPARE(book.populations, (QStringList{"P1", "P2"}));
    QCOMPARE(book.blocks.size(), 2);
    QList<double> actual;
    // The arguments are population, generation and block, each from 0, so this is P2, S1, block 2.
    for (const Trait& trait : book.traits)
        actual << trait.plots.at(1, 1, 1);
    QCOMPARE(actual, p2s1b2);
    // Every plot of the first trait where tag() put it.
    if (traits.size() == 1 || notice.contains(u"longo"))
        for (int b = 0; b < 2; ++b)
            for (int p = 0; p < 2; ++p)
                for (int g = 0; g < 3; ++g)
                    QCOMPARE(book.traits[0].plots.at(p, g, b), double(100 * (p + 1) + 10 * g + (b + 1)));
}

void TestFieldBook::groupsPlotsInAnyRowOrder()
{
    // Three populations (one named by a number), three blocks (numbers and a text), two
    // traits; each plot's value tells where it belongs: 100 p + 10 g + b.
    const QStringList populations{"Pira", "101", "BR-1"};
    const QList<Variant> populationCells{T("Pira"), N(101), T("BR-1")};
    const QList<Variant> blockCells{N(1), N(2), T("III")};
    Rows plots;
    // 3 × 3 × 3 = 27 plots. The second trait is -1 everywhere except for an empty cell at BR-1,
    // S1, block 1.
    for (int p = 0; p < 3; ++p)
        for (int g = 0; g < 3; ++g)
            for (int b = 0; b < 3; ++b)
                plots.push_back({populationCells[p], T(qPrintable(QStringLiteral("S%1").arg(g))), blockCells[b],
                                 N(100 * (p + 1) + 10 * g + (b + 1)), (p == 2 && g == 1 && b == 0) ? E : N(-1)});
    plots.push_back({E, E, E, E, E}); // a blank row between plots is skipped
    // A fixed seed gives the same sequence on each run of a build, so a failing order can be
    // repeated. Every round shuffles the order left by the one before.
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(plots.begin(), plots.end(), random);
        Rows rows{{T("Pop"), T("Geração"), T("Rep"), T("Produtividade (t/ha)"), T("Altura")}};
        rows.insert(rows.end(), plots.begin(), plots.end());
        const FieldBook book = read(rows);

        // Populations and blocks in the order of their first plot.
        QStringList firstSeen, blocksSeen;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            if (rows[r][0].isEmpty())
                continue;
            // The only population typed as a number is 101, so a cell that is not text needs no
            // conversion here.
            const QString name = rows[r][0].type() == Variant::Type::Text ? rows[r][0].toText() : QStringLiteral("101");
            const QString block = rows[r][2].type() == Variant::Type::Text
                                      ? rows[r][2].toText()
                                      : QString::number(int(rows[r][2].toDouble()));
            if (!firstSeen.contains(name))
                firstSeen << name;
            if (!blocksSeen.contains(block))
                blocksSeen << block;
        }
        QCOMPARE(book.populations, firstSeen);
        QCOMPARE(book.blocks, blocksSeen);
        // The blank row is not counted, but the row whose second trait is empty is, as its plot
        // exists.
        QCOMPARE(book.plotRows, 27);
        QCOMPARE(int(book.traits.size()), 2);
        QCOMPARE(book.traits[0].name, QStringLiteral("Produtividade (t/ha)"));
        QCOMPARE(book.traits[1].column, 5);

        const QStringList blockNames{"1", "2", "III"};
        for (int p = 0; p < 3; ++p) {
            for (int g = 0; g < 3; ++g) {
                for (int b = 0; b < 3; ++b) {
                    // The reader numbers populations and blocks by first appearance, which changes
                    // with every shuffle, so the fixed p and b are looked up by name first.
                    const int pi = int(book.populations.indexOf(populations[p]));
                    const int bi = int(book.blocks.indexOf(blockNames[b]));
                    QCOMPARE(book.traits[0].plots.at(pi, g, bi), double(100 * (p + 1) + 10 * g + (b + 1)));
                    const double second = book.traits[1].plots.at(pi, g, bi);
                    // A lost plot is kept as NaN in its place and not as 0 or as a shorter list,
                    // so the other plots keep their positions.
                    if (p == 2 && g == 1 && b == 0)
                        QVERIFY(std::isnan(second));
                    else
                        QCOMPARE(second, -1.0);
                }
            }
        }
    }
}

void TestFieldBook::generationsInEveryWriting_data()
{
    QTest::addColumn<Variant>("cell");
    QTest::addColumn<int>("generation"); // -1: refused
    QTest::newRow("S0") << T("S0") << 0;
    QTest::newRow("s1") << T("s1") << 1;
    QTest::newRow(" S2 ") << T(" S2 ") << 2;
    // Numbers are inbreeding coefficients and not generation numbers: 0, 0.5 and 0.75 stand for
    // S0, S1 and S2. That is why the number 1 is refused below and does not mean S1.
    QTest::newRow("number 0") << N(0) << 0;
    QTest::newRow("integer 0") << Variant::fromInteger(0) << 0;
    QTest::newRow("number 0.5") << N(0.5) << 1;
    QTest::newRow("number 0.75") << N(0.75) << 2;
    // The parser gets no separator, so it has to take both the comma and the point.
    QTest::newRow("text 0,5") << T("0,5") << 1;
    QTest::newRow("text 0.75") << T("0.75") << 2;
    QTest::newRow("text .5") << T(".5") << 1;
    QTest::newRow("text 3/4") << T("3/4") << -1;
    QTest::newRow("S3") << T("S3") << -1;
    QTest::newRow("S") << T("S") << -1;
    QTest::newRow("F1 number") << N(1) << -1;
    QTest::newRow("integer 1") << Variant::fromInteger(1) << -1;
    // Close to 0.75 is not enough; the value is not rounded to the nearest generation.
    QTest::newRow("text 0,7") << T("0,7") << -1;
    QTest::newRow("empty") << E << -1;
    // A logical false must not slip through as the number 0, which would be S0.
    QTest::newRow("logical") << Variant::fromBoolean(false) << -1;
}

void TestFieldBook::generationsInEveryWriting()
{
    QFETCH(Variant, cell);
    QFETCH(int, generation);
    // An empty result stands for a refusal and becomes -1, a value no generation has.
    QCOMPARE(parseGeneration(cell).value_or(-1), generation);
}

void TestFieldBook::meansInTheGeneralFormat()
{
    // Plots 11 and 12 (block 1, block 2) for every cell but P2 S1: 9 and 10.25; means by hand.
    Rows rows = smallBook();
    // P2 S1 becomes 9 and 10.25, so its mean is 19.25 / 2 = 9.625. The other cells stay at (11 +
    // 12) / 2 = 11.5.
    rows[5][3] = N(9);
    rows[11][3] = N(10.25);
    const FieldBook book = read(rows);
    const stats::TrialFit fit = fitTrait(book, 0);
    CellStore cells;
    // Put in before the means are written, at column 5, row 9, well below the rows they fill. It
    // must still be there afterwards.
    cells.setCell(5, 9, QStringLiteral("kept"));
    fillMeans(cells, book, fit, u',');
    // Row 0 and one row for each of the two populations.
    QCOMPARE(cells.rowCount(), 3);
    QCOMPARE(cells.colCount(), 13);
    const QStringList expected{"P1", "11,5", "11,5", "11,5", "P2", "11,5", "9,625", "11,5"};
    QStringList actual;
    // Cells are addressed column first. Row 0 is passed over; column 0 holds the population and
    // columns 1 to 3 the means of S0, S1 and S2, with the comma asked for above.
    for (int row = 1; row <= 2; ++row)
        for (int col = 0; col < 4; ++col)
            actual << cells.cell(col, row).toString();
    QCOMPARE(actual, expected);
    QCOMPARE(cells.cell(5, 9), QStringLiteral("kept"));

    // A missing plot: P1 S0 in block 2 is gone. The block difference is then the mean of the
    // complete cells' differences (block 2 - block 1: 1, 1, 1, 1.25, 1 -> 1.05), and the
    // least-squares mean of P1 S0 its one plot, 11, plus half of it.
    rows[7][3] = E;
    const FieldBook missing = read(rows);
    const stats::TrialFit adjusted = fitTrait(missing, 0);
    QVERIFY(adjusted.adjusted);
    QCOMPARE(adjusted.missingPlots, 1);
    // Compared with a tolerance because the mean comes out of floating-point arithmetic. 11 +
    // 0.525 = 11.525, where a plain average of the plots present would give 11.
    QVERIFY(std::fabs(adjusted.mean(0, 0).mean - (11 + 1.05 / 2)) < 1e-12);
    // Writes over the means of the first fit in the same store, this time with a point, so cell
    // (1, 1) goes from "11,5" to "11.525".
    fillMeans(cells, missing, adjusted, u'.');
    QCOMPARE(cells.cell(1, 1), QStringLiteral("11.525"));
}

void TestFieldBook::traitFitRefusals_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("trait");
    QTest::addColumn<QString>("message");

    Rows rows = smallBook();
    // The reader accepts this sheet, since both plots exist and have an "Altura". The gap concerns
    // one trait only, so it is the fit of that trait that refuses.
    rows[5][4] = E; // P2 S1 in both blocks of "Peso"
    rows[11][4] = E;
    QTest::newRow("a generation without a value")
        << rows << 1
        << QStringLiteral("Caráter \"Peso\": a população \"P2\" não tem valor de S1 em nenhum bloco; sua média "
                          "não pode ser estimada.");

    // A finite value whose square is not: the cell is named, not a numbered plot.
    rows = smallBook();
    // The square is about 1.8e313, beyond the largest double of about 1.8e308, although the value
    // itself is an ordinary finite number.
    rows[8][3] = N(4.3e156); // P1 S1, block 2
    QTest::newRow("a value too large")
        << rows << 0
        << QStringLiteral("Caráter \"Altura\", célula D9: o valor é grande demais para a análise de variância; "
                          "as somas de quadrados passam do maior número representável.");

    // One population, two blocks, two plots gone: nothing left for the residual.
    rows = smallBook();
    rows.resize(4);
    for (int r = 1; r <= 3; ++r) {
        // A copy, so the push_back below may move the rows without harm. It turns the three plots
        // of block 1 into those of block 2.
        std::vector<Variant> second = rows[std::size_t(r)];
        second[2] = N(2);
        rows.push_back(second);
    }
    // Takes away S1 and S2 of block 2. Four values remain for four parameters, three generation
    // means and one block difference, which leaves 4 - 4 = 0 degrees of freedom. "Peso" still has
    // all six plots and can be fitted.
    rows[5][3] = E;
    rows[6][3] = E;
    QTest::newRow("no residual")
        << rows << 0
        << QStringLiteral("Caráter \"Altura\": O ensaio não deixa graus de liberdade para o resíduo (4 parcelas "
                          "para 4 parâmetros); a análise de variância não pode ser feita.");

    // The long layout names the value's own cell.
    Rows longRows{{T("Pop"), T("Ger"), T("Bloco"), T("Caráter"), T("Valor")}};
    for (const auto& plot : smallBook()) {
        // Skips the title row of smallBook(), as the long layout has titles of its own.
        if (plot[0].type() != Variant::Type::Text || plot[0].toText() == u"População")
            continue;
        longRows.push_back({plot[0], plot[1], plot[2], T("Altura"), plot[3]});
    }
    // The plots keep their order, so index 9 is sheet row 10, and the value stands in column E
    // whatever the trait. The message must say E10 and not an address worked out from a trait
    // column.
    longRows[9][4] = N(4.3e156);
    QTest::newRow("a value too large, long layout")
        << longRows << 0
        << QStringLiteral("Caráter \"Altura\", célula E10: o valor é grande demais para a análise de variância; "
                          "as somas de quadrados passam do maior número representável.");
}

void TestFieldBook::traitFitRefusals()
{
    QFETCH(Rows, rows);
    QFETCH(int, trait);
    QFETCH(QString, message);
    // Stays outside the try block: these sheets have to read without fault, and an Error from here
    // must not be taken for the refusal of the fit.
    const FieldBook book = read(rows);
    try {
        fitTrait(book, trait);
        QFAIL("fitted");
    } catch (const Error& e) {
        QCOMPARE(e.message(), message);
    }
    // The other traits are whole.
    for (int t = 0; t < int(book.traits.size()); ++t)
        if (t != trait)
            QCOMPARE(fitTrait(book, t).missingPlots, 0);
}

void TestFieldBook::shortTraitNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortName");
    QTest::newRow("unit") << "Produtividade (t/ha)" << "Produtividade";
    QTest::newRow("square bracket") << "Altura [cm]" << "Altura";
    QTest::newRow("plain") << " Espigas " << "Espigas";
    // Dropping the bracket would leave no name at all, so it stays.
    QTest::newRow("only a bracket") << "(kg)" << "(kg)";
}

void TestFieldBook::shortTraitNames()
{
    QFETCH(QString, name);
    QFETCH(QString, shortName);
    QCOMPARE(shortTraitName(name), shortName);
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFieldBook)
#include "tst_fieldbook.moc"
