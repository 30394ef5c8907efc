// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ColumnHelp.h"

namespace varnel {

// Gives the tooltip texts by column index, in the order of columnHeadings() and of the column
// numbers computeEstimateRow() uses: entry 7 describes B(a), the slope that r.write(7, ...)
// stores, and entry 11 that slope divided by 100.
const std::array<QString, EstimatesColumnCount>& columnDescriptions()
{
    // Built once, on the first call. Order matters, as position is the only link to a column. An
    // entry too many fails to compile, but one too few compiles and leaves the last text null.
    static const std::array<QString, EstimatesColumnCount> descriptions = {
        QStringLiteral("Nome da população (cultivar)"),
        QStringLiteral("Média do caráter na geração S0, sem endogamia (F = 0), em unidades do caráter"),
        QStringLiteral("Média do caráter em S1, após uma autofecundação (F = 1/2), em unidades do caráter"),
        QStringLiteral("Média do caráter em S2, após duas autofecundações (F = 3/4), em unidades do caráter"),
        QStringLiteral("Soma das três médias: S0 + S1 + S2"),
        QStringLiteral("Soma de F × média: 0,5·S1 + 0,75·S2"),
        QStringLiteral(
            "Intercepto da reta ajustada: média estimada sem endogamia (F = 0), em unidades do caráter"),
        QStringLiteral(
            "Inclinação da reta ajustada: variação da média de F = 0 a F = 1, em unidades do caráter "
            "(negativa quando há depressão por endogamia)"),
        QStringLiteral("B(a) em porcentagem de u0: depressão de F = 0 a F = 1, em %"),
        QStringLiteral("B% dividido por 2, em %"),
        QStringLiteral("B% dividido por 4, em %"),
        QStringLiteral("Variação da média por 1% de endogamia, B(a)/100, em unidades do caráter (não é uma "
                       "porcentagem)"),
        QStringLiteral(
            "Média prevista da linhagem totalmente endogâmica (F = 1), u0 + B(a), em unidades do caráter"),
    };
    return descriptions;
}

} // namespace varnel
