// SPDX-License-Identifier: GPL-3.0-or-later
#include "stats/FieldTrial.h"

#include "core/Errors.h"

#include <boost/math/distributions/fisher_f.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace varnel::stats {

namespace {

constexpr int G = GenerationCount;

double square(double x)
{
    return x * x;
}

// A small symmetric positive definite system (the blocks, b x b), by Cholesky.
class Cholesky
{
public:
    // a is row-major n x n; only its lower triangle is read.
    Cholesky(std::vector<double> a, int n) : m_l(std::move(a)), m_n(n)
    {
        for (int j = 0; j < n; ++j) {
            double d = m_l[idx(j, j)];
            for (int k = 0; k < j; ++k)
                d -= square(m_l[idx(j, k)]);
            if (!(d > 0))
                m_ok = false;
            d = std::sqrt(std::max(d, std::numeric_limits<double>::min()));
            m_l[idx(j, j)] = d;
            for (int i = j + 1; i < n; ++i) {
                double s = m_l[idx(i, j)];
                for (int k = 0; k < j; ++k)
                    s -= m_l[idx(i, k)] * m_l[idx(j, k)];
                m_l[idx(i, j)] = s / d;
            }
        }
    }
    bool ok() const { return m_ok; }

    // x := A^-1 x, for one vector of length n.
    void solveInPlace(double* x) const
    {
        for (int i = 0; i < m_n; ++i) {
            double s = x[i];
            for (int k = 0; k < i; ++k)
                s -= m_l[idx(i, k)] * x[k];
            x[i] = s / m_l[idx(i, i)];
        }
        for (int i = m_n - 1; i >= 0; --i) {
            double s = x[i];
            for (int k = i + 1; k < m_n; ++k)
                s -= m_l[idx(k, i)] * x[k];
            x[i] = s / m_l[idx(i, i)];
        }
    }

    std::vector<double> inverse() const
    {
        std::vector<double> inv(std::size_t(m_n) * m_n, 0.0);
        std::vector<double> col(m_n);
        for (int j = 0; j < m_n; ++j) {
            std::fill(col.begin(), col.end(), 0.0);
            col[j] = 1;
            solveInPlace(col.data());
            for (int i = 0; i < m_n; ++i)
                inv[idx(i, j)] = col[i];
        }
        return inv;
    }

private:
    std::size_t idx(int i, int j) const { return std::size_t(i) * m_n + j; }
    std::vector<double> m_l;
    int m_n;
    bool m_ok = true;
};

// x' M^-1 x for a symmetric positive definite r x r matrix, r = 1 or 2.
double quadraticInverse(const double* m, const double* x, int r)
{
    if (r == 1)
        return square(x[0]) / m[0];
    const double det = m[0] * m[3] - m[1] * m[2];
    return (m[3] * square(x[0]) - (m[1] + m[2]) * x[0] * x[1] + m[0] * square(x[1])) / det;
}

// r x r inverse, r = 1 or 2.
void invertSmall(const double* m, double* out, int r)
{
    if (r == 1) {
        out[0] = 1 / m[0];
        return;
    }
    const double det = m[0] * m[3] - m[1] * m[2];
    out[0] = m[3] / det;
    out[1] = -m[1] / det;
    out[2] = -m[2] / det;
    out[3] = m[0] / det;
}

// The generation contrasts a term is built on: r rows of coefficients over S0, S1, S2.
struct GenerationRows
{
    int r = 1;
    std::array<std::array<double, G>, 2> e{};
};

GenerationRows rowsOf(std::initializer_list<std::array<double, G>> rows)
{
    GenerationRows out;
    out.r = int(rows.size());
    int k = 0;
    for (const auto& row : rows)
        out.e[k++] = row;
    return out;
}

const GenerationRows PopulationMargin = rowsOf({{1.0 / 3, 1.0 / 3, 1.0 / 3}});
const GenerationRows BothContrasts = rowsOf({LinearContrast, DeviationContrast});
const GenerationRows LinearOnly = rowsOf({LinearContrast});
const GenerationRows DeviationOnly = rowsOf({DeviationContrast});

// What the fits hand to the table.
struct SumsOfSquares
{
    std::array<double, AnovaRowCount> ss{};
    double residual = 0;
};

void refuse(const QString& message)
{
    throw Error(message);
}

// Checks what both fits need and counts the observed plots.
int checkDesign(const TrialPlots& plots)
{
    if (plots.populations < 1)
        refuse(QStringLiteral("O ensaio não tem nenhuma população."));
    if (plots.blocks < 2)
        refuse(QStringLiteral("O ensaio precisa de pelo menos dois blocos; há %1.").arg(plots.blocks));
    const std::size_t expected = std::size_t(plots.populations) * G * std::size_t(plots.blocks);
    if (plots.values.size() != expected)
        refuse(
            QStringLiteral("O ensaio tem %1 parcelas, mas %2 populações × 3 gerações × %3 blocos pedem %4.")
                .arg(plots.values.size())
                .arg(plots.populations)
                .arg(plots.blocks)
                .arg(expected));

    const int b = plots.blocks;
    const int cells = plots.populations * G;
    std::vector<int> blockPlots(b, 0);
    int observed = 0;
    for (int t = 0; t < cells; ++t) {
        int cellPlots = 0;
        for (int j = 0; j < b; ++j) {
            const double y = plots.values[std::size_t(t) * b + j];
            if (std::isnan(y))
                continue;
            if (!std::isfinite(y))
                refuse(QStringLiteral(
                           "A parcela da população %1, geração S%2, bloco %3 não tem um valor finito.")
                           .arg(t / G + 1)
                           .arg(t % G)
                           .arg(j + 1));
            ++cellPlots;
            ++blockPlots[j];
        }
        if (cellPlots == 0)
            refuse(QStringLiteral("A população %1 não tem parcela de S%2 em nenhum bloco; "
                                  "suas médias não podem ser estimadas.")
                       .arg(t / G + 1)
                       .arg(t % G));
        observed += cellPlots;
    }
    for (int j = 0; j < b; ++j)
        if (blockPlots[j] == 0)
            refuse(QStringLiteral("O bloco %1 não tem nenhuma parcela; seu efeito não pode ser estimado.")
                       .arg(j + 1));

    const int parameters = cells + b - 1;
    if (observed - parameters <= 0)
        refuse(QStringLiteral("O ensaio não deixa graus de liberdade para o resíduo (%1 parcelas para %2 "
                              "parâmetros); a análise de variância não pode ser feita.")
                   .arg(observed)
                   .arg(parameters));

    // Blocks compare only through treatments they share: the cells and blocks must form one
    // connected graph, or block and treatment effects are confounded.
    if (observed < int(expected)) {
        std::vector<int> parent(std::size_t(cells) + b);
        std::iota(parent.begin(), parent.end(), 0);
        auto find = [&](int x) {
            while (parent[x] != x)
                x = parent[x] = parent[parent[x]];
            return x;
        };
        for (int t = 0; t < cells; ++t)
            for (int j = 0; j < b; ++j)
                if (!std::isnan(plots.values[std::size_t(t) * b + j]))
                    parent[find(t)] = find(cells + j);
        for (int j = 1; j < b; ++j)
            if (find(cells + j) != find(cells))
                refuse(QStringLiteral("Os blocos 1 e %1 não têm tratamentos ligados por parcelas em comum; "
                                      "os efeitos de blocos e de tratamentos não podem ser separados.")
                           .arg(j + 1));
    }
    return observed;
}

// Every plot present: the classical partition from means.
SumsOfSquares fitBalanced(const TrialPlots& plots, double shift, TrialFit& fit)
{
    const int p = plots.populations, b = plots.blocks, cells = p * G;
    std::vector<double> cell(cells, 0.0), block(b, 0.0), pop(p, 0.0);
    std::array<double, G> gen{};
    for (int t = 0; t < cells; ++t) {
        for (int j = 0; j < b; ++j) {
            const double y = plots.values[std::size_t(t) * b + j] - shift;
            cell[t] += y;
            block[j] += y;
        }
        cell[t] /= b;
        pop[t / G] += cell[t] / G;
        gen[t % G] += cell[t] / p;
    }
    double grand = 0;
    for (int j = 0; j < b; ++j) {
        block[j] /= cells;
        grand += block[j] / b;
    }

    SumsOfSquares out;
    auto& ss = out.ss;
    for (int j = 0; j < b; ++j)
        ss[int(AnovaTerm::Blocks)] += cells * square(block[j] - grand);
    for (int i = 0; i < p; ++i)
        ss[int(AnovaTerm::Populations)] += G * b * square(pop[i] - grand);
    const double linearNorm =
        std::inner_product(LinearContrast.begin(), LinearContrast.end(), LinearContrast.begin(), 0.0);
    const double deviationNorm = std::inner_product(DeviationContrast.begin(), DeviationContrast.end(),
                                                    DeviationContrast.begin(), 0.0);
    auto contrast = [](const std::array<double, G>& c, const double* m) {
        return c[0] * m[0] + c[1] * m[1] + c[2] * m[2];
    };
    const double genLinear = contrast(LinearContrast, gen.data());
    const double genDeviation = contrast(DeviationContrast, gen.data());
    ss[int(AnovaTerm::Linear)] = p * b * square(genLinear) / linearNorm;
    ss[int(AnovaTerm::Deviation)] = p * b * square(genDeviation) / deviationNorm;
    ss[int(AnovaTerm::Generations)] = ss[int(AnovaTerm::Linear)] + ss[int(AnovaTerm::Deviation)];
    for (int i = 0; i < p; ++i) {
        const double* m = &cell[std::size_t(i) * G];
        ss[int(AnovaTerm::PopulationsByLinear)] +=
            b * square(contrast(LinearContrast, m) - genLinear) / linearNorm;
        ss[int(AnovaTerm::PopulationsByDeviation)] +=
            b * square(contrast(DeviationContrast, m) - genDeviation) / deviationNorm;
    }
    ss[int(AnovaTerm::PopulationsByGenerations)] =
        ss[int(AnovaTerm::PopulationsByLinear)] + ss[int(AnovaTerm::PopulationsByDeviation)];

    for (int t = 0; t < cells; ++t)
        for (int j = 0; j < b; ++j)
            out.residual += square(plots.values[std::size_t(t) * b + j] - shift - cell[t] - block[j] + grand);

    for (int t = 0; t < cells; ++t) {
        fit.means[t].mean = cell[t] + shift;
        fit.means[t].plots = b;
    }
    for (auto& v : fit.meanCovariance)
        v = {1.0 / b, 0, 0, 0, 1.0 / b, 0, 0, 0, 1.0 / b};
    return out;
}

// Missing plots: the cell means are absorbed, leaving the b x b reduced system for the
// blocks, C beta = Q with C = diag(n_j) - N' D^-1 N. C is singular along the vector of ones
// (the blocks' sum-to-zero constraint), so A = C + J/b is solved instead; Q sums to zero, so
// its solution is the constrained one and A^-1 - J/b is the generalised inverse C+.
//
// Cov(mu) = s2 (D^-1 + W C+ W'), W = D^-1 N: diagonal plus rank b. Each term's type III sum of
// squares is the Wald form of its contrasts on the cell means, taken through Woodbury's
// identity so that only b x b systems are ever solved.
SumsOfSquares fitAbsorbed(const TrialPlots& plots, double shift, TrialFit& fit)
{
    const int p = plots.populations, b = plots.blocks, cells = p * G;
    const std::size_t bb = std::size_t(b) * b;

    std::vector<int> count(cells, 0);
    std::vector<double> total(cells, 0.0);
    std::vector<double> w(std::size_t(cells) * b, 0.0); // W = D^-1 N, row per cell
    std::vector<double> c(bb, 0.0), q(b, 0.0);
    for (int t = 0; t < cells; ++t) {
        double* wt = &w[std::size_t(t) * b];
        for (int j = 0; j < b; ++j) {
            const double y = plots.values[std::size_t(t) * b + j];
            if (std::isnan(y))
                continue;
            ++count[t];
            total[t] += y - shift;
            wt[j] = 1;
            q[j] += y - shift;
            c[std::size_t(j) * b + j] += 1;
        }
        const double inv = 1.0 / count[t];
        for (int j = 0; j < b; ++j) {
            if (wt[j] == 0)
                continue;
            wt[j] = inv;
            q[j] -= total[t] * inv;
            for (int k = 0; k <= j; ++k)
                c[std::size_t(j) * b + k] -= wt[k]; // n_tj n_tk / n_t
        }
    }
    std::vector<double> a = c;
    for (int j = 0; j < b; ++j)
        for (int k = 0; k < b; ++k)
            a[std::size_t(j) * b + k] =
                (k <= j ? c[std::size_t(j) * b + k] : c[std::size_t(k) * b + j]) + 1.0 / b;
    const Cholesky aChol(a, b);
    if (!aChol.ok())
        refuse(QStringLiteral("Os efeitos de blocos não podem ser estimados com as parcelas presentes."));
    std::vector<double> beta = q;
    aChol.solveInPlace(beta.data());
    const std::vector<double> aInv = aChol.inverse();

    SumsOfSquares out;
    auto& ss = out.ss;
    ss[int(AnovaTerm::Blocks)] = std::max(0.0, std::inner_product(beta.begin(), beta.end(), q.begin(), 0.0));

    std::vector<double> mu(cells);
    for (int t = 0; t < cells; ++t) {
        const double* wt = &w[std::size_t(t) * b];
        double m = total[t] / count[t];
        for (int j = 0; j < b; ++j)
            m -= wt[j] * beta[j];
        mu[t] = m;
        fit.means[t].mean = m + shift;
        fit.means[t].plots = count[t];
        for (int j = 0; j < b; ++j) {
            const double y = plots.values[std::size_t(t) * b + j];
            if (!std::isnan(y))
                out.residual += square(y - shift - m - beta[j]);
        }
    }

    // Covariance of each population's three means: D^-1 + W C+ W', C+ = A^-1 - J/b.
    std::vector<double> cPlus = aInv;
    for (double& v : cPlus)
        v -= 1.0 / b;
    std::vector<double> wc(std::size_t(G) * b);
    for (int i = 0; i < p; ++i) {
        const double* wi = &w[std::size_t(i) * G * b];
        for (int g = 0; g < G; ++g)
            for (int k = 0; k < b; ++k) {
                double s = 0;
                for (int j = 0; j < b; ++j)
                    s += wi[std::size_t(g) * b + j] * cPlus[std::size_t(j) * b + k];
                wc[std::size_t(g) * b + k] = s;
            }
        auto& v = fit.meanCovariance[i];
        for (int g = 0; g < G; ++g)
            for (int h = 0; h < G; ++h) {
                double s = g == h ? 1.0 / count[i * G + g] : 0.0;
                for (int k = 0; k < b; ++k)
                    s += wc[std::size_t(g) * b + k] * wi[std::size_t(h) * b + k];
                v[g * G + h] = s;
            }
    }

    // Per population, z_i = E mu_i (r values), Delta_i = E D_i^-1 E' and U_i = E W_i (r x b).
    // Cov(z)/s2 = Delta + U C+ U'. Where E's rows are contrasts U 1 = 0, so C+ may be
    // replaced by A^-1; for the populations' margins the difference is a common shift of all
    // z_i, which a test of their equality does not see.
    std::vector<double> z, delta, u;
    auto prepare = [&](const GenerationRows& rows) {
        const int r = rows.r;
        z.assign(std::size_t(p) * r, 0.0);
        delta.assign(std::size_t(p) * r * r, 0.0);
        u.assign(std::size_t(p) * r * b, 0.0);
        for (int i = 0; i < p; ++i) {
            const double* wi = &w[std::size_t(i) * G * b];
            for (int k = 0; k < r; ++k) {
                const auto& e = rows.e[k];
                double zk = 0;
                double* uk = &u[(std::size_t(i) * r + k) * b];
                for (int g = 0; g < G; ++g) {
                    zk += e[g] * mu[i * G + g];
                    for (int j = 0; j < b; ++j)
                        uk[j] += e[g] * wi[std::size_t(g) * b + j];
                }
                z[std::size_t(i) * r + k] = zk;
                for (int l = 0; l < r; ++l) {
                    double d = 0;
                    for (int g = 0; g < G; ++g)
                        d += e[g] * rows.e[l][g] / count[i * G + g];
                    delta[(std::size_t(i) * r + k) * r + l] = d;
                }
            }
        }
    };

    // H0: z_1 = ... = z_p. Generalised least squares: the SS is min over m of
    // (z - 1 (x) m)' Sigma^-1 (z - 1 (x) m), with Sigma^-1 by Woodbury:
    // Delta^-1 - Delta^-1 U R^-1 U' Delta^-1, R = A + U' Delta^-1 U.
    auto equalityTest = [&](const GenerationRows& rows) {
        if (p < 2)
            return 0.0;
        prepare(rows);
        const int r = rows.r;
        // Centring keeps the large common level out of the difference taken below.
        std::array<double, 2> centre{};
        for (int i = 0; i < p; ++i)
            for (int k = 0; k < r; ++k)
                centre[k] += z[std::size_t(i) * r + k] / p;
        for (int i = 0; i < p; ++i)
            for (int k = 0; k < r; ++k)
                z[std::size_t(i) * r + k] -= centre[k];

        std::vector<double> big = a;                      // R
        std::vector<double> uDz(b, 0.0);                  // U' Delta^-1 z
        std::vector<double> sDu(std::size_t(r) * b, 0.0); // S' Delta^-1 U
        std::array<double, 4> sDs{};                      // S' Delta^-1 S
        std::array<double, 2> sDz{};                      // S' Delta^-1 z
        double zDz = 0;
        std::array<double, 4> dInv{};
        std::vector<double> dInvU(std::size_t(r) * b);
        for (int i = 0; i < p; ++i) {
            invertSmall(&delta[std::size_t(i) * r * r], dInv.data(), r);
            const double* zi = &z[std::size_t(i) * r];
            const double* ui = &u[std::size_t(i) * r * b];
            std::array<double, 2> dz{};
            for (int k = 0; k < r; ++k)
                for (int l = 0; l < r; ++l)
                    dz[k] += dInv[k * r + l] * zi[l];
            for (int k = 0; k < r; ++k) {
                zDz += zi[k] * dz[k];
                sDz[k] += dz[k];
                for (int l = 0; l < r; ++l)
                    sDs[k * r + l] += dInv[k * r + l];
                for (int j = 0; j < b; ++j) {
                    double s = 0;
                    for (int l = 0; l < r; ++l)
                        s += dInv[k * r + l] * ui[std::size_t(l) * b + j];
                    dInvU[std::size_t(k) * b + j] = s;
                    sDu[std::size_t(k) * b + j] += s;
                }
            }
            for (int j = 0; j < b; ++j)
                for (int k = 0; k < r; ++k)
                    uDz[j] += ui[std::size_t(k) * b + j] * dz[k];
            for (int j = 0; j < b; ++j)
                for (int m = 0; m <= j; ++m) {
                    double s = 0;
                    for (int k = 0; k < r; ++k)
                        s += ui[std::size_t(k) * b + j] * dInvU[std::size_t(k) * b + m];
                    big[std::size_t(j) * b + m] += s;
                }
        }
        const Cholesky rChol(big, b);
        // z' Sigma^-1 z, S' Sigma^-1 z and S' Sigma^-1 S.
        std::vector<double> t = uDz;
        rChol.solveInPlace(t.data());
        double q1 = zDz - std::inner_product(uDz.begin(), uDz.end(), t.begin(), 0.0);
        std::array<double, 2> s{};
        std::array<double, 4> m{};
        std::vector<double> rsu(std::size_t(r) * b);
        for (int k = 0; k < r; ++k) {
            std::copy_n(&sDu[std::size_t(k) * b], b, &rsu[std::size_t(k) * b]);
            rChol.solveInPlace(&rsu[std::size_t(k) * b]);
        }
        for (int k = 0; k < r; ++k) {
            s[k] = sDz[k];
            for (int j = 0; j < b; ++j)
                s[k] -= rsu[std::size_t(k) * b + j] * uDz[j];
            for (int l = 0; l < r; ++l) {
                m[k * r + l] = sDs[k * r + l];
                for (int j = 0; j < b; ++j)
                    m[k * r + l] -= sDu[std::size_t(k) * b + j] * rsu[std::size_t(l) * b + j];
            }
        }
        return std::max(0.0, q1 - quadraticInverse(m.data(), s.data(), r));
    };

    // H0: the mean over populations of z_i is 0. Cov(mean z)/s2 =
    // (sum Delta_i + (sum U_i) A^-1 (sum U_i)') / p^2.
    auto zeroMeanTest = [&](const GenerationRows& rows) {
        prepare(rows);
        const int r = rows.r;
        std::array<double, 2> mean{};
        std::array<double, 4> cov{};
        std::vector<double> uSum(std::size_t(r) * b, 0.0);
        for (int i = 0; i < p; ++i)
            for (int k = 0; k < r; ++k) {
                mean[k] += z[std::size_t(i) * r + k];
                for (int l = 0; l < r; ++l)
                    cov[k * r + l] += delta[(std::size_t(i) * r + k) * r + l];
                for (int j = 0; j < b; ++j)
                    uSum[std::size_t(k) * b + j] += u[(std::size_t(i) * r + k) * b + j];
            }
        for (int k = 0; k < r; ++k)
            for (int l = 0; l < r; ++l)
                for (int j = 0; j < b; ++j)
                    for (int m = 0; m < b; ++m)
                        cov[k * r + l] += uSum[std::size_t(k) * b + j] * aInv[std::size_t(j) * b + m] *
                                          uSum[std::size_t(l) * b + m];
        // The 1/p and 1/p^2 scalings cancel in the Wald form.
        return std::max(0.0, quadraticInverse(cov.data(), mean.data(), r));
    };

    ss[int(AnovaTerm::Populations)] = equalityTest(PopulationMargin);
    ss[int(AnovaTerm::Generations)] = zeroMeanTest(BothContrasts);
    ss[int(AnovaTerm::Linear)] = zeroMeanTest(LinearOnly);
    ss[int(AnovaTerm::Deviation)] = zeroMeanTest(DeviationOnly);
    ss[int(AnovaTerm::PopulationsByGenerations)] = equalityTest(BothContrasts);
    ss[int(AnovaTerm::PopulationsByLinear)] = equalityTest(LinearOnly);
    ss[int(AnovaTerm::PopulationsByDeviation)] = equalityTest(DeviationOnly);
    return out;
}

TrialFit fitModel(const TrialPlots& plots, bool closedFormsWhenBalanced)
{
    const int observed = checkDesign(plots);
    const int p = plots.populations, b = plots.blocks;
    const int cells = p * G;

    double sum = 0, largest = 0;
    for (double y : plots.values)
        if (!std::isnan(y)) {
            sum += y;
            largest = std::max(largest, std::fabs(y));
        }
    const double mean = sum / observed;
    double totalSs = 0;
    for (double y : plots.values)
        if (!std::isnan(y))
            totalSs += square(y - mean);

    TrialFit fit;
    fit.populations = p;
    fit.blocks = b;
    fit.observedPlots = observed;
    fit.missingPlots = int(plots.values.size()) - observed;
    fit.adjusted = fit.missingPlots > 0;
    fit.generalMean = mean;
    fit.residualDf = observed - (b - 1) - cells;
    fit.means.resize(cells);
    fit.meanCovariance.resize(p);

    // The fits work on y - mean, so that sums of squares are not differences of large numbers.
    SumsOfSquares ss = fit.adjusted || !closedFormsWhenBalanced ? fitAbsorbed(plots, mean, fit)
                                                                : fitBalanced(plots, mean, fit);

    // Values near the top of the double range overflow the sums and squares: refuse, naming
    // the largest, rather than show infinities or hand the F distribution a NaN.
    bool finite = std::isfinite(totalSs) && std::isfinite(ss.residual);
    for (double s : ss.ss)
        finite = finite && std::isfinite(s);
    for (const CellMean& m : fit.means)
        finite = finite && std::isfinite(m.mean);
    if (!finite) {
        std::size_t at = 0;
        while (at + 1 < plots.values.size() && !(std::fabs(plots.values[at]) == largest))
            ++at;
        const auto t = int(at / std::size_t(b));
        throw ValuesTooLarge(
            QStringLiteral("A parcela da população %1, geração S%2, bloco %3 tem um valor grande "
                           "demais para a análise de variância: as somas de quadrados passam do "
                           "maior número representável.")
                .arg(t / G + 1)
                .arg(t % G)
                .arg(int(at % std::size_t(b)) + 1),
            at);
    }

    // A residual no bigger than rounding says the plots fit exactly; F is then undefined.
    const double roundoff = 256 * std::numeric_limits<double>::epsilon() * largest;
    if (ss.residual <= observed * square(roundoff))
        ss.residual = 0;
    const double qmr = ss.residual / fit.residualDf;
    fit.residualMeanSquare = qmr;
    if (mean != 0)
        fit.cv = 100 * std::sqrt(qmr) / mean;

    ss.ss[int(AnovaTerm::Residual)] = ss.residual;
    ss.ss[int(AnovaTerm::Total)] = totalSs;
    const std::array<int, AnovaRowCount> df{b - 1, p - 1,          2,           1, 1, 2 * (p - 1), p - 1,
                                            p - 1, fit.residualDf, observed - 1};
    fit.anova.reserve(AnovaRowCount);
    for (int k = 0; k < AnovaRowCount; ++k) {
        const auto term = AnovaTerm(k);
        AnovaRow row;
        row.term = term;
        row.name = anovaTermName(term);
        row.split = term == AnovaTerm::Linear || term == AnovaTerm::Deviation ||
                    term == AnovaTerm::PopulationsByLinear || term == AnovaTerm::PopulationsByDeviation;
        row.df = df[k];
        row.ss = ss.ss[k];
        if (term != AnovaTerm::Total && row.df > 0)
            row.ms = row.ss / row.df;
        if (term != AnovaTerm::Residual && term != AnovaTerm::Total && row.ms && qmr > 0) {
            row.f = *row.ms / qmr;
            const boost::math::fisher_f_distribution<double> dist(row.df, fit.residualDf);
            row.p = boost::math::cdf(boost::math::complement(dist, *row.f));
        }
        fit.anova.push_back(row);
    }

    for (int t = 0; t < cells; ++t)
        fit.means[t].standardError = std::sqrt(qmr * fit.meanCovariance[t / G][(t % G) * (G + 1)]);
    return fit;
}

} // namespace

TrialPlots TrialPlots::allMissing(int populations, int blocks)
{
    TrialPlots plots;
    plots.populations = populations;
    plots.blocks = blocks;
    plots.values.assign(std::size_t(std::max(populations, 0)) * G * std::size_t(std::max(blocks, 0)),
                        std::numeric_limits<double>::quiet_NaN());
    return plots;
}

QString anovaTermName(AnovaTerm term)
{
    switch (term) {
    case AnovaTerm::Blocks:
        return QStringLiteral("Blocos");
    case AnovaTerm::Populations:
        return QStringLiteral("Populações");
    case AnovaTerm::Generations:
        return QStringLiteral("Gerações");
    case AnovaTerm::Linear:
        return QStringLiteral("Linear");
    case AnovaTerm::Deviation:
        return QStringLiteral("Desvio da linearidade");
    case AnovaTerm::PopulationsByGenerations:
        return QStringLiteral("Populações × Gerações");
    case AnovaTerm::PopulationsByLinear:
        return QStringLiteral("Pop. × Linear");
    case AnovaTerm::PopulationsByDeviation:
        return QStringLiteral("Pop. × Desvio");
    case AnovaTerm::Residual:
        return QStringLiteral("Resíduo");
    case AnovaTerm::Total:
        return QStringLiteral("Total");
    }
    return {};
}

double TrialFit::contrastVariance(int population, std::array<double, GenerationCount> coefficients) const
{
    const auto& v = meanCovariance[std::size_t(population)];
    double s = 0;
    for (int g = 0; g < G; ++g)
        for (int h = 0; h < G; ++h)
            s += coefficients[g] * v[g * G + h] * coefficients[h];
    return residualMeanSquare * s;
}

TrialFit fitTrial(const TrialPlots& plots)
{
    return fitModel(plots, true);
}

namespace detail {
TrialFit fitTrialAbsorbed(const TrialPlots& plots)
{
    return fitModel(plots, false);
}
} // namespace detail

} // namespace varnel::stats
