// SPDX-License-Identifier: GPL-3.0-or-later
#include "fieldbook/FieldBook.h"

#include "core/Errors.h"
#include "core/NumberText.h"

#include <QHash>

#include <array>
#include <cmath>
#include <limits>

namespace varnel::fieldbook {

namespace {

using sheet::Variant;

enum class Role { None, Population, Generation, Block };

Role roleOf(const QString& key)
{
    static const QHash<QString, Role> roles{
        {QStringLiteral("populacao"), Role::Population}, {QStringLiteral("pop"), Role::Population},
        {QStringLiteral("cultivar"), Role::Population},  {QStringLiteral("genotipo"), Role::Population},
        {QStringLiteral("familia"), Role::Population},   {QStringLiteral("progenie"), Role::Population},
        {QStringLiteral("population"), Role::Population}, {QStringLiteral("genotype"), Role::Population},
        {QStringLiteral("entry"), Role::Population},     {QStringLiteral("geracao"), Role::Generation},
        {QStringLiteral("ger"), Role::Generation},       {QStringLiteral("generation"), Role::Generation},
        {QStringLiteral("gen"), Role::Generation},       {QStringLiteral("bloco"), Role::Block},
        {QStringLiteral("repeticao"), Role::Block},      {QStringLiteral("rep"), Role::Block},
        {QStringLiteral("block"), Role::Block},          {QStringLiteral("replicate"), Role::Block},
    };
    return roles.value(key, Role::None);
}

QString roleName(Role role)
{
    switch (role) {
    case Role::Population:
        return QStringLiteral("população");
    case Role::Generation:
        return QStringLiteral("geração");
    case Role::Block:
        return QStringLiteral("bloco");
    case Role::None:
        break;
    }
    return {};
}

// The start of every message: the reader should know the sheet was taken as a field book.
QString where(const QString& sheetName)
{
    return sheetName.isEmpty() ? QStringLiteral("Caderno de campo")
                               : QStringLiteral("Caderno de campo (planilha \"%1\")").arg(sheetName);
}

[[noreturn]] void refuse(const QString& message)
{
    throw Error(message);
}

// A heading cell's text; headings written as numbers keep their general form.
QString headingText(const Variant& value)
{
    switch (value.type()) {
    case Variant::Type::Text:
        return sheet::variantTextOf(value.toText()).toString().trimmed();
    case Variant::Type::Double:
        return formatGeneral(value.toDouble(), u'.');
    case Variant::Type::Integer:
        return QString::number(value.toInteger());
    case Variant::Type::Boolean:
        return value.toBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return {};
    }
}

Variant element(const sheet::VariantArray& values, int row, int column)
{
    if (row < 1 || column < 1 || row > values.rows || column > values.columns)
        return {};
    return values.at(row, column);
}

bool isBlank(const Variant& value)
{
    return value.isEmpty() ||
           (value.type() == Variant::Type::Text && sheet::variantTextOf(value.toText()).trimmed().isEmpty());
}

std::optional<double> numberText(QStringView text)
{
    for (QChar mark : {QChar(u'.'), QChar(u',')}) {
        try {
            return double(parseNumber(text.trimmed(), mark));
        } catch (const EConvertError&) {
        }
    }
    return std::nullopt;
}

std::optional<int> generationOfF(double f)
{
    for (int g = 0; g < stats::GenerationCount; ++g)
        if (f == stats::InbreedingCoefficients[std::size_t(g)])
            return g;
    return std::nullopt;
}

QString generationName(int generation)
{
    return QStringLiteral("S%1").arg(generation);
}

} // namespace

QString cellName(int row, int column)
{
    QString letters;
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

QString headingKey(QStringView heading)
{
    const QString decomposed = heading.trimmed().toString().normalized(QString::NormalizationForm_D);
    QString key;
    key.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            key += c;
    return key.toCaseFolded();
}

std::optional<int> parseGeneration(const Variant& value)
{
    switch (value.type()) {
    case Variant::Type::Double:
        return generationOfF(value.toDouble());
    case Variant::Type::Integer:
        return value.toInteger() == 0 ? std::optional<int>(0) : std::nullopt;
    case Variant::Type::Text: {
        const QStringView text = sheet::variantTextOf(value.toText()).trimmed();
        if (text.size() == 2 && (text[0] == u'S' || text[0] == u's') && text[1] >= u'0' && text[1] <= u'2')
            return text[1].unicode() - u'0';
        if (const std::optional<double> f = numberText(text))
            return generationOfF(*f);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<Layout> detectLayout(const Variant& block, const QString& sheetName)
{
    const sheet::VariantArray* values = block.array();
    if (!values)
        return std::nullopt;
    Layout layout;
    std::array<int, 4> found{}; // by Role
    std::vector<Layout::TraitColumn> others;
    for (int column = 1; column <= values->columns; ++column) {
        const QString heading = headingText(element(*values, 1, column));
        if (heading.isEmpty())
            continue;
        const Role role = roleOf(headingKey(heading));
        if (role == Role::None) {
            others.push_back({column, heading});
            continue;
        }
        int& at = found[std::size_t(role)];
        if (at != 0) {
            // Reported only once the sheet is known to be a field book, below.
            others.push_back({-column, roleName(role)});
            continue;
        }
        at = column;
    }
    layout.populationColumn = found[std::size_t(Role::Population)];
    layout.generationColumn = found[std::size_t(Role::Generation)];
    layout.blockColumn = found[std::size_t(Role::Block)];
    if (!layout.populationColumn || !layout.generationColumn || !layout.blockColumn)
        return std::nullopt;
    for (const Layout::TraitColumn& other : others) {
        if (other.column < 0) {
            const Role role = roleOf(headingKey(headingText(element(*values, 1, -other.column))));
            refuse(QStringLiteral("%1: as células %2 e %3 são ambas títulos de %4; deixe uma só coluna de %4.")
                       .arg(where(sheetName), cellName(1, found[std::size_t(role)]), cellName(1, -other.column),
                            other.name));
        }
        layout.traits.push_back(other);
    }
    return layout;
}

FieldBook readFieldBook(const Variant& block, const Layout& layout, QChar decimalSeparator,
                        const QString& sheetName)
{
    const sheet::VariantArray* values = block.array();
    if (!values)
        refuse(QStringLiteral("%1: não há parcelas abaixo da linha de títulos.").arg(where(sheetName)));
    const QString at = where(sheetName);
    if (layout.traits.empty())
        refuse(QStringLiteral("%1: nenhuma coluna de caráter. Além de população, geração e bloco, dê a cada "
                              "caráter medido uma coluna com título na linha 1.")
                   .arg(at));

    FieldBook book;
    book.layout = layout;
    for (const auto& trait : layout.traits)
        book.traits.push_back({trait.name, trait.column, {}});

    struct Plot
    {
        int population;
        int generation;
        int block;
        int row;
        std::vector<double> values; // per trait
    };
    std::vector<Plot> plots;
    QHash<QString, int> populationIndex;
    QHash<QString, int> blockIndex;
    GeneralNumberText buffer;

    // The text of a population or block cell, as the grid would show it.
    const auto keyText = [&](const Variant& value, int row, int column, Role role) {
        if (value.type() == Variant::Type::Null || value.type() == Variant::Type::Error ||
            value.type() == Variant::Type::Array)
            refuse(QStringLiteral("%1, célula %2: %3 sem texto nem número (valor de erro).")
                       .arg(at, cellName(row, column), roleName(role)));
        QString text = sheet::variantToText(value, decimalSeparator, buffer).toString().trimmed();
        if (text.isEmpty())
            refuse(QStringLiteral("%1, célula %2: falta %3 desta parcela.")
                       .arg(at, cellName(row, column),
                            (role == Role::Block ? QStringLiteral("o ") : QStringLiteral("a ")) + roleName(role)));
        return text;
    };

    for (int row = 2; row <= values->rows; ++row) {
        const Variant population = element(*values, row, layout.populationColumn);
        const Variant generation = element(*values, row, layout.generationColumn);
        const Variant blockValue = element(*values, row, layout.blockColumn);
        bool anything = !isBlank(population) || !isBlank(generation) || !isBlank(blockValue);
        for (const auto& trait : layout.traits)
            anything = anything || !isBlank(element(*values, row, trait.column));
        if (!anything)
            continue;

        Plot plot;
        plot.row = row;
        const QString populationName = keyText(population, row, layout.populationColumn, Role::Population);
        if (isBlank(generation))
            refuse(QStringLiteral("%1, célula %2: falta a geração desta parcela.")
                       .arg(at, cellName(row, layout.generationColumn)));
        const std::optional<int> g = parseGeneration(generation);
        if (!g) {
            QString shown;
            try {
                shown = sheet::variantToText(generation, decimalSeparator);
            } catch (const Error&) {
                shown = QStringLiteral("#ERRO");
            }
            refuse(QStringLiteral("%1, célula %2: geração \"%3\" desconhecida; escreva S0, S1 ou S2, ou o "
                                  "coeficiente de endogamia F: 0, 0,5 ou 0,75.")
                       .arg(at, cellName(row, layout.generationColumn), shown));
        }
        const QString blockName = keyText(blockValue, row, layout.blockColumn, Role::Block);

        plot.population = int(populationIndex.size());
        if (const auto found = populationIndex.constFind(populationName); found != populationIndex.cend())
            plot.population = *found;
        else {
            populationIndex.insert(populationName, plot.population);
            book.populations << populationName;
        }
        plot.block = int(blockIndex.size());
        if (const auto found = blockIndex.constFind(blockName); found != blockIndex.cend())
            plot.block = *found;
        else {
            blockIndex.insert(blockName, plot.block);
            book.blocks << blockName;
        }
        plot.generation = *g;

        plot.values.reserve(layout.traits.size());
        for (const auto& trait : layout.traits) {
            const Variant value = element(*values, row, trait.column);
            switch (value.type()) {
            case Variant::Type::Double:
                plot.values.push_back(value.toDouble());
                break;
            case Variant::Type::Integer:
                plot.values.push_back(double(value.toInteger()));
                break;
            default:
                if (isBlank(value)) {
                    plot.values.push_back(std::numeric_limits<double>::quiet_NaN());
                    break;
                }
                QString shown;
                try {
                    shown = QStringLiteral("\"%1\"").arg(sheet::variantToText(value, decimalSeparator));
                } catch (const Error&) {
                    shown = QStringLiteral("um valor de erro");
                }
                refuse(QStringLiteral("%1, célula %2: %3 não é um número (caráter \"%4\"). Escreva o valor "
                                      "da parcela como número, ou deixe a célula vazia para uma parcela "
                                      "perdida.")
                           .arg(at, cellName(row, trait.column), shown, trait.name));
            }
        }
        plots.push_back(std::move(plot));
    }

    if (plots.empty())
        refuse(QStringLiteral("%1: não há parcelas abaixo da linha de títulos.").arg(at));
    if (book.blocks.size() < 2)
        refuse(QStringLiteral("%1: todas as parcelas estão no bloco \"%2\"; a análise precisa de pelo menos "
                              "dois blocos.")
                   .arg(at, book.blocks.front()));

    const int populations = int(book.populations.size());
    const int blocks = int(book.blocks.size());
    // Every trait holds a value for each population, generation and block. A book whose names
    // mostly differ from row to row (a typing slip, or the wrong column) would ask for far
    // more room than its plots; no trial worth analysing misses more plots than it has.
    const double cells = double(populations) * stats::GenerationCount * double(blocks);
    if (cells > 2.0 * double(plots.size()))
        refuse(QStringLiteral("%1: %2 parcelas para %3 populações × 3 gerações × %4 blocos; faltariam mais "
                              "parcelas do que há. Confira as colunas de população e de bloco.")
                   .arg(at)
                   .arg(plots.size())
                   .arg(populations)
                   .arg(blocks));
    std::vector<int> rowOf(std::size_t(populations) * stats::GenerationCount * std::size_t(blocks), 0);
    std::vector<bool> generationSeen(std::size_t(populations) * stats::GenerationCount, false);
    const stats::TrialPlots empty = stats::TrialPlots::allMissing(populations, blocks);
    for (Trait& trait : book.traits)
        trait.plots = empty;
    for (const Plot& plot : plots) {
        const std::size_t index = empty.index(plot.population, plot.generation, plot.block);
        if (rowOf[index] != 0)
            refuse(QStringLiteral("%1, linhas %2 e %3: a mesma parcela duas vezes (população \"%4\", %5, "
                                  "bloco \"%6\").")
                       .arg(at)
                       .arg(rowOf[index])
                       .arg(plot.row)
                       .arg(book.populations[plot.population], generationName(plot.generation),
                            book.blocks[plot.block]));
        rowOf[index] = plot.row;
        generationSeen[std::size_t(plot.population) * stats::GenerationCount + std::size_t(plot.generation)] =
            true;
        for (std::size_t t = 0; t < book.traits.size(); ++t)
            book.traits[t].plots.values[index] = plot.values[t];
    }
    for (int p = 0; p < populations; ++p)
        for (int g = 0; g < stats::GenerationCount; ++g)
            if (!generationSeen[std::size_t(p) * stats::GenerationCount + std::size_t(g)])
                refuse(QStringLiteral("%1: a população \"%2\" não tem nenhuma parcela de %3; cada população "
                                      "precisa de S0, S1 e S2 em pelo menos um bloco.")
                           .arg(at, book.populations[p], generationName(g)));
    book.plotRows = int(plots.size());
    book.rowOfPlot = std::move(rowOf);
    return book;
}

} // namespace varnel::fieldbook
