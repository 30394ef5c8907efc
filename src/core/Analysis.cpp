/*
 * Fits a least-squares line to three generation means at F = 0, 1/2 and 3/4 and measures how far
 * they bend from it. The point figures come first, in closed form; with a usable trial error the
 * finished fit then goes on to the standard errors, t tests and 95% interval. Student
 * probabilities come from Boost, and no state is kept between calls.
 */
#include "core/Analysis.h"

#include <boost/math/distributions/students_t.hpp>

#include <cmath>

namespace varnel {

namespace {

std::optional<double> ratio(double numerator, double denominator)
{
    if (denominator == 0)
        return std::nullopt;
    return numerator / denominator;
}

SlopeInference infer(const PopulationAnalysis& fit, const TrialError& error)
{
    const double perReplicate = error.meanSquare / error.replicates;
    SlopeInference in;
    // QMR / r times each constant is a variance. With QMR 28 and r 4, perReplicate is 7 and this
    // error is sqrt(24), about 4.90.
    in.seSlope = std::sqrt(24.0 / 7.0 * perReplicate);
    in.tSlope = fit.slope / in.seSlope;
    in.pSlope = twoSidedP(in.tSlope, error.degreesOfFreedom);
    const double margin = studentQuantile(0.975, error.degreesOfFreedom) * in.seSlope;
    in.slopeLow = fit.slope - margin;
    in.slopeHigh = fit.slope + margin;
    in.tLinearity = fit.curvature / std::sqrt(14.0 * perReplicate);
    in.pLinearity = twoSidedP(in.tLinearity, error.degreesOfFreedom);
    in.seIntercept = std::sqrt(13.0 / 14.0 * perReplicate);
    in.seInbredMean = std::sqrt(1.5 * perReplicate);
    if (fit.intercept != 0) {
        // B% = 100 B / u0; Var(B) = 24/7, Var(u0) = 13/14, Cov(B, u0) = -10/7, all times QMR / r.
        const double u0 = fit.intercept;
        const double dB = 100.0 / u0;
        const double dU = -100.0 * fit.slope / (u0 * u0);
        const double variance =
            (dB * dB * 24.0 / 7.0 + dU * dU * 13.0 / 14.0 + 2.0 * dB * dU * (-10.0 / 7.0)) * perReplicate;
        in.seSlopePercent = std::sqrt(std::max(0.0, variance));
    }
    return in;
}

} // namespace

bool isUsable(const TrialError& error)
{
    return std::isfinite(error.meanSquare) && error.meanSquare > 0 && error.replicates >= 1 &&
           error.degreesOfFreedom >= 1;
}

PopulationAnalysis analysePopulation(double s0, double s1, double s2, const std::optional<TrialError>& error)
{
    PopulationAnalysis a;
    a.observedDepression1 = ratio(100.0 * (s0 - s1), s0);
    a.observedDepression2 = ratio(100.0 * (s0 - s2), s0);

    // F = 0, 1/2, 3/4: mean F 5/12, Sxx 7/24.
    a.slope = 2.0 * (-5.0 * s0 + s1 + 4.0 * s2) / 7.0;
    // Means 100, 90 and 85 give slope -20 and intercept 91.67 + 8.33 = 100, so 80 at F = 1.
    a.intercept = (s0 + s1 + s2) / 3.0 - a.slope * 5.0 / 12.0;
    a.dominance = -a.slope;
    a.inbredMean = a.intercept + a.slope;
    a.slopePercent = ratio(100.0 * a.slope, a.intercept);

    // Zero when the means lie on a line: 100 - 270 + 170 = 0.
    a.curvature = s0 - 3.0 * s1 + 2.0 * s2;
    a.s1Deviation = -3.0 * a.curvature / 14.0;
    a.s1DeviationPercent = ratio(100.0 * a.s1Deviation, a.intercept);
    a.declineRatio = ratio(s1 - s2, s0 - s1);

    if (error && isUsable(*error))
        a.inference = infer(a, *error);
    return a;
}

double studentQuantile(double probability, int degreesOfFreedom)
{
    const boost::math::students_t t(degreesOfFreedom);
    return boost::math::quantile(t, probability);
}

double twoSidedP(double t, int degreesOfFreedom)
{
    // NaN is passed on; an infinite t gives p = 0 without asking Boost.
    if (!std::isfinite(t))
        return std::isnan(t) ? t : 0.0;
    const boost::math::students_t dist(degreesOfFreedom);
    return 2.0 * boost::math::cdf(boost::math::complement(dist, std::fabs(t)));
}

} // namespace varnel
