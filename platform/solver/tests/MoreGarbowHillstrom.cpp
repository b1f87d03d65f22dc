/*
 * Gives each of the 18 problems its residuals and analytic Jacobian, lists the runs the test
 * driver instantiates, and scales the start points. MinpackDriverRuns builds each problem with
 * Make and pairs it with a count of starts, and MghStart turns x0 and a factor into the start
 * vector. MghResiduals and MghJacobian both switch on p.id, so id selects the formula and n and m
 * only size the loops. The Jacobian is column-major, with entry (i, j) at j*m + i.
 */
#include "MoreGarbowHillstrom.h"

#include <cmath>

namespace solvertest {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Observations indexed by residual row: case 8 reads kBardY[i] for every i < m, so m may be at
// most 15; the tables below bind m the same way (11, 16, 33, 65).
const double kBardY[15] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                           0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
const double kKowalikY[11] = {0.1957, 0.1947, 0.1735, 0.1600, 0.0844, 0.0627,
                              0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
// Paired by index with kKowalikY; residual and Jacobian both read u from here for row i.
const double kKowalikU[11] = {4.0, 2.0, 1.0, 0.5, 0.25, 0.167, 0.125, 0.1, 0.0833, 0.0714, 0.0625};
const double kMeyerY[16] = {34780, 28610, 23650, 19630, 16370, 13720, 11540, 9744,
                            8261,  7030,  6005,  5147,  4427,  3820,  3307,  2872};
const double kOsborne1Y[33] = {0.844, 0.908, 0.932, 0.936, 0.925, 0.908, 0.881, 0.850, 0.818,
                               0.784, 0.751, 0.718, 0.685, 0.658, 0.628, 0.603, 0.580, 0.558,
                               0.538, 0.522, 0.506, 0.490, 0.478, 0.467, 0.457, 0.448, 0.438,
                               0.431, 0.424, 0.420, 0.414, 0.411, 0.406};
const double kOsborne2Y[65] = {
    1.366, 1.191, 1.112, 1.013, 0.991, 0.885, 0.831, 0.847, 0.786, 0.725, 0.746, 0.679, 0.608,
    0.655, 0.616, 0.606, 0.602, 0.626, 0.651, 0.724, 0.649, 0.649, 0.694, 0.644, 0.624, 0.661,
    0.612, 0.558, 0.533, 0.495, 0.500, 0.423, 0.395, 0.375, 0.372, 0.391, 0.396, 0.405, 0.428,
    0.429, 0.523, 0.562, 0.607, 0.653, 0.672, 0.708, 0.633, 0.668, 0.645, 0.632, 0.591, 0.559,
    0.597, 0.625, 0.739, 0.710, 0.729, 0.720, 0.636, 0.581, 0.428, 0.292, 0.162, 0.098, 0.054};

// Takes x0 by value and moves it into the problem, so a braced list or Filled result goes straight
// in.
MghProblem Make(int id, const char* name, int n, int m, std::vector<double> x0, double optimal)
{
    MghProblem p;
    p.id = id;
    p.name = name;
    p.n = n;
    p.m = m;
    p.x0 = std::move(x0);
    p.optimalNorm = optimal;
    return p;
}

std::vector<double> Filled(int n, double v) { return std::vector<double>(static_cast<size_t>(n), v); }

// Evenly spaced interior points x_j = j / (n + 1) for j = 1..n: n = 1 gives {0.5}, n = 8 gives 1/9
// up to 8/9.
std::vector<double> ChebyquadStart(int n)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        x[static_cast<size_t>(j)] = (j + 1.0) / (n + 1.0);
    return x;
}

// Helical valley angle theta(x1, x2) in turns.
double Theta(double x1, double x2)
{
    // atan of the ratio only spans -1/4 to 1/4 of a turn, so a negative x1 adds half a turn. At
    // the helical valley start (-1, 0) this gives 0.5, and f[0] = 10 * (0 - 5) = -50.
    if (x1 > 0)
        return std::atan(x2 / x1) / (2 * kPi);
    if (x1 < 0)
        return std::atan(x2 / x1) / (2 * kPi) + 0.5;
    // x1 == 0 picks a quarter turn by the sign of x2 instead of dividing by zero.
    return x2 >= 0 ? 0.25 : -0.25;
}

}  // namespace

std::vector<MghRun> MinpackDriverRuns()
{
    // -1 is the optimalNorm value the header marks as not checked; only the Chebyquad run with n =
    // 1, m = 8 uses it.
    const double nan = -1;
    // The second value is the number of starts, taken as factors 1, 10, 100 in turn. Optimal norms
    // are square roots of the squared sums, e.g. sqrt(m - n) for LinearFullRank: sqrt(5.0) for m =
    // 10, sqrt(45.0) for m = 50.
    return {
        {Make(1, "LinearFullRank", 5, 10, Filled(5, 1), std::sqrt(5.0)), 1},
        {Make(1, "LinearFullRank", 5, 50, Filled(5, 1), std::sqrt(45.0)), 1},
        {Make(2, "LinearRank1", 5, 10, Filled(5, 1), std::sqrt(90.0 / 42.0)), 1},
        {Make(2, "LinearRank1", 5, 50, Filled(5, 1), std::sqrt(2450.0 / 202.0)), 1},
        {Make(3, "LinearRank1ZeroColumnsRows", 5, 10, Filled(5, 1), std::sqrt(124.0 / 34.0)), 1},
        {Make(3, "LinearRank1ZeroColumnsRows", 5, 50, Filled(5, 1), std::sqrt(2644.0 / 194.0)), 1},
        {Make(4, "Rosenbrock", 2, 2, {-1.2, 1}, 0), 3},
        {Make(5, "HelicalValley", 3, 3, {-1, 0, 0}, 0), 3},
        {Make(6, "PowellSingular", 4, 4, {3, -1, 0, 1}, 0), 3},
        {Make(7, "FreudensteinRoth", 2, 2, {0.5, -2}, std::sqrt(48.9842536)), 3},
        {Make(8, "Bard", 3, 15, {1, 1, 1}, std::sqrt(8.21487730e-3)), 3},
        {Make(9, "KowalikOsborne", 4, 11, {0.25, 0.39, 0.415, 0.39}, std::sqrt(3.07505604e-4)), 3},
        {Make(10, "Meyer", 3, 16, {0.02, 4000, 250}, std::sqrt(87.9458551)), 2},
        {Make(11, "Watson", 6, 31, Filled(6, 0), std::sqrt(2.28767005e-3)), 3},
        {Make(11, "Watson", 9, 31, Filled(9, 0), std::sqrt(1.39976155e-6)), 3},
        {Make(11, "Watson", 12, 31, Filled(12, 0), std::sqrt(4.72238051e-10)), 3},
        {Make(12, "Box3D", 3, 10, {0, 10, 20}, 0), 1},
        {Make(13, "JennrichSampson", 2, 10, {0.3, 0.4}, std::sqrt(124.362182)), 1},
        {Make(14, "BrownDennis", 4, 20, {25, 5, -5, -1}, std::sqrt(85822.2016)), 3},
        {Make(15, "Chebyquad", 1, 8, ChebyquadStart(1), nan), 3},
        {Make(15, "Chebyquad", 8, 8, ChebyquadStart(8), std::sqrt(3.51687372e-3)), 1},
        {Make(15, "Chebyquad", 9, 9, ChebyquadStart(9), 0), 1},
        {Make(15, "Chebyquad", 10, 10, ChebyquadStart(10), std::sqrt(6.50395248e-3)), 1},
        {Make(16, "BrownAlmostLinear", 10, 10, Filled(10, 0.5), 0), 3},
        {Make(16, "BrownAlmostLinear", 30, 30, Filled(30, 0.5), 0), 1},
        {Make(16, "BrownAlmostLinear", 40, 40, Filled(40, 0.5), 0), 1},
        {Make(17, "Osborne1", 5, 33, {0.5, 1.5, -1, 0.01, 0.02}, std::sqrt(5.46489469e-5)), 1},
        {Make(18, "Osborne2", 11, 65, {1.3, 0.65, 0.65, 0.7, 0.6, 3, 5, 7, 2, 4.5, 5.5},
              std::sqrt(4.01377363e-2)),
         1},
    };
}

// Factor 1 returns x0 untouched, even when it is all zeros. Otherwise an all-zero x0 becomes
// factor in every entry (Watson n = 6 at factor 10 gives six 10s), and any other x0 is scaled, so
// (-1.2, 1) becomes (-12, 10) and Powell's 0 entry stays 0.
std::vector<double> MghStart(const MghProblem& p, double factor)
{
    std::vector<double> x = p.x0;
    bool zero = true;
    for (double v : x)
        zero = zero && v == 0;
    for (double& v : x)
        v = factor == 1 ? v : (zero ? factor : factor * v);
    return x;
}

// f must hold m values and x n; cases 4 to 7 write fixed rows and assume m and n match their runs.
void MghResiduals(const MghProblem& p, const double* x, double* f)
{
    const int n = p.n;
    const int m = p.m;
    switch (p.id) {
    // At x = ones with n = 5, m = 10: sum = 5, so rows below n give 1 - 1 - 1 = -1 and the others
    // -2.
    case 1: {
        double sum = 0;
        for (int j = 0; j < n; ++j)
            sum += x[j];
        for (int i = 0; i < m; ++i)
            f[i] = (i < n ? x[i] : 0.0) - 2.0 * sum / m - 1;
        break;
    }
    // Every row is a multiple of the same weighted sum, which is what makes the Jacobian rank one.
    // At x = ones, n = 5: sum = 15, f[0] = 14.
    case 2: {
        double sum = 0;
        for (int j = 0; j < n; ++j)
            sum += (j + 1) * x[j];
        for (int i = 0; i < m; ++i)
            f[i] = (i + 1) * sum - 1;
        break;
    }
    // The sum skips the first and last columns and the first and last rows are constant -1,
    // matching the zero border the Jacobian leaves.
    case 3: {
        double sum = 0;
        for (int j = 1; j < n - 1; ++j)
            sum += (j + 1) * x[j];
        for (int i = 0; i < m; ++i)
            f[i] = (i == 0 || i == m - 1) ? -1.0 : i * sum - 1;
        break;
    }
    // At (-1.2, 1): f[0] = 10 * (1 - 1.44) = -4.4 and f[1] = 2.2.
    case 4:
        f[0] = 10 * (x[1] - x[0] * x[0]);
        f[1] = 1 - x[0];
        break;
    case 5:
        f[0] = 10 * (x[2] - 10 * Theta(x[0], x[1]));
        f[1] = 10 * (std::hypot(x[0], x[1]) - 1);
        f[2] = x[2];
        break;
    case 6:
        f[0] = x[0] + 10 * x[1];
        f[1] = std::sqrt(5.0) * (x[2] - x[3]);
        f[2] = (x[1] - 2 * x[2]) * (x[1] - 2 * x[2]);
        f[3] = std::sqrt(10.0) * (x[0] - x[3]) * (x[0] - x[3]);
        break;
    // Both cubics in x[1] are in nested form.
    case 7:
        f[0] = -13 + x[0] + ((5 - x[1]) * x[1] - 2) * x[1];
        f[1] = -29 + x[0] + ((x[1] + 1) * x[1] - 14) * x[1];
        break;
    // u runs 1..15, v = 16 - u, w = min(u, v): row 0 has (1, 15, 1), row 14 has (15, 1, 1).
    case 8:
        for (int i = 0; i < m; ++i) {
            const double u = i + 1;
            const double v = 15 - i;
            const double w = std::min(u, v);
            f[i] = kBardY[i] - (x[0] + u / (v * x[1] + w * x[2]));
        }
        break;
    case 9:
        for (int i = 0; i < m; ++i) {
            const double u = kKowalikU[i];
            f[i] = kKowalikY[i] - x[0] * (u * u + u * x[1]) / (u * u + u * x[2] + x[3]);
        }
        break;
    // Denominator 45 + 5(i + 1) + x[2], e.g. 50 + x[2] in row 0.
    case 10:
        for (int i = 0; i < m; ++i)
            f[i] = x[0] * std::exp(x[1] / (45.0 + 5 * (i + 1) + x[2])) - kMeyerY[i];
        break;
    // Only 29 rows come from the t grid; rows 29 and 30 are written directly, so m must be 31.
    // sum1 is the sum of j x_j t^(j-1), since power is 1 when j = 1; sum2 is the sum of x_j t^j.
    case 11:
        for (int i = 0; i < 29; ++i) {
            const double t = (i + 1) / 29.0;
            double sum1 = 0;
            double power = 1;
            for (int j = 1; j < n; ++j) {
                sum1 += j * x[j] * power;
                power *= t;
            }
            double sum2 = 0;
            power = 1;
            for (int j = 0; j < n; ++j) {
                sum2 += x[j] * power;
                power *= t;
            }
            f[i] = sum1 - sum2 * sum2 - 1;
        }
        f[29] = x[0];
        f[30] = x[1] - x[0] * x[0] - 1;
        break;
    case 12:
        for (int i = 0; i < m; ++i) {
            const double t = 0.1 * (i + 1);
            f[i] = std::exp(-t * x[0]) - std::exp(-t * x[1]) - x[2] * (std::exp(-t) - std::exp(-10 * t));
        }
        break;
    case 13:
        for (int i = 0; i < m; ++i) {
            const double k = i + 1;
            f[i] = 2 + 2 * k - (std::exp(k * x[0]) + std::exp(k * x[1]));
        }
        break;
    case 14:
        for (int i = 0; i < m; ++i) {
            const double t = (i + 1) / 5.0;
            const double a = x[0] + t * x[1] - std::exp(t);
            const double b = x[2] + x[3] * std::sin(t) - std::cos(t);
            f[i] = a * a + b * b;
        }
        break;
    // For each x_j the Chebyshev recurrence T(k+1) = 2y T(k) - T(k-1), started at T(0) = 1 and
    // T(1) = y, adds T(i+1)(y) into f[i]. The sums are then averaged over n, and even k adds
    // 1/(k^2 - 1), e.g. 1/3 for k = 2.
    case 15:
        for (int i = 0; i < m; ++i)
            f[i] = 0;
        for (int j = 0; j < n; ++j) {
            const double y = 2 * x[j] - 1;
            double previous = 1;
            double current = y;
            for (int i = 0; i < m; ++i) {
                f[i] += current;
                const double next = 2 * y * current - previous;
                previous = current;
                current = next;
            }
        }
        for (int i = 0; i < m; ++i) {
            const int k = i + 1;
            f[i] /= n;
            if (k % 2 == 0)
                f[i] += 1.0 / (k * k - 1.0);
        }
        break;
    // Rows use n, not m, so m must equal n. At 30 entries of 0.5, product = 0.5^30, close to 1e-9.
    case 16: {
        double sum = 0;
        double product = 1;
        for (int j = 0; j < n; ++j) {
            sum += x[j];
            product *= x[j];
        }
        for (int i = 0; i < n - 1; ++i)
            f[i] = x[i] + sum - (n + 1);
        f[n - 1] = product - 1;
        break;
    }
    case 17:
        for (int i = 0; i < m; ++i) {
            const double t = 10.0 * i;
            f[i] = kOsborne1Y[i] - (x[0] + x[1] * std::exp(-t * x[3]) + x[2] * std::exp(-t * x[4]));
        }
        break;
    // For k = 1..3, x[k] scales a Gaussian of width factor x[k + 4] centred at x[k + 7]; x[0] and
    // x[4] form the exponential term.
    case 18:
        for (int i = 0; i < m; ++i) {
            const double t = i / 10.0;
            double model = x[0] * std::exp(-t * x[4]);
            for (int k = 1; k <= 3; ++k) {
                const double d = t - x[k + 7];
                model += x[k] * std::exp(-d * d * x[k + 4]);
            }
            f[i] = kOsborne2Y[i] - model;
        }
        break;
    default:
        break;
    }
}

// Every entry is cleared first, so each case writes only its nonzero entries and an unknown id
// yields the zero matrix.
void MghJacobian(const MghProblem& p, const double* x, double* jac)
{
    const int n = p.n;
    const int m = p.m;
    auto at = [&](int i, int j) -> double& { return jac[static_cast<size_t>(j) * m + i]; };
    for (int k = 0; k < m * n; ++k)
        jac[k] = 0;
    switch (p.id) {
    // Each row holds 1 on the diagonal (only where i < n) minus the 2/m that every column's share
    // of the sum contributes.
    case 1:
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j)
                at(i, j) = (i == j ? 1.0 : 0.0) - 2.0 / m;
        break;
    case 2:
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j)
                at(i, j) = (i + 1.0) * (j + 1.0);
        break;
    // Rows 0 and m - 1 and columns 0 and n - 1 keep the zeros from the clearing loop.
    case 3:
        for (int i = 1; i < m - 1; ++i)
            for (int j = 1; j < n - 1; ++j)
                at(i, j) = i * (j + 1.0);
        break;
    case 4:
        at(0, 0) = -20 * x[0];
        at(0, 1) = 10;
        at(1, 0) = -1;
        break;
    // Differentiating -100 times the angle in turns gives +100 x2 / (2 pi r^2) for x1 and the
    // opposite sign for x2.
    case 5: {
        const double r2 = x[0] * x[0] + x[1] * x[1];
        const double r = std::sqrt(r2);
        at(0, 0) = 100 * x[1] / (2 * kPi * r2);
        at(0, 1) = -100 * x[0] / (2 * kPi * r2);
        at(0, 2) = 10;
        at(1, 0) = 10 * x[0] / r;
        at(1, 1) = 10 * x[1] / r;
        at(2, 2) = 1;
        break;
    }
    case 6:
        at(0, 0) = 1;
        at(0, 1) = 10;
        at(1, 2) = std::sqrt(5.0);
        at(1, 3) = -std::sqrt(5.0);
        // Each squared term differentiates to 2 times its inner value times the inner coefficient,
        // so the -2 on x[2] gives -4.
        at(2, 1) = 2 * (x[1] - 2 * x[2]);
        at(2, 2) = -4 * (x[1] - 2 * x[2]);
        at(3, 0) = 2 * std::sqrt(10.0) * (x[0] - x[3]);
        at(3, 3) = -2 * std::sqrt(10.0) * (x[0] - x[3]);
        break;
    case 7:
        at(0, 0) = 1;
        at(0, 1) = 10 * x[1] - 3 * x[1] * x[1] - 2;
        at(1, 0) = 1;
        at(1, 1) = 3 * x[1] * x[1] + 2 * x[1] - 14;
        break;
    // f = y - x0 - u/d, so each denominator term contributes u times its coefficient over d
    // squared.
    case 8:
        for (int i = 0; i < m; ++i) {
            const double u = i + 1;
            const double v = 15 - i;
            const double w = std::min(u, v);
            const double d = v * x[1] + w * x[2];
            at(i, 0) = -1;
            at(i, 1) = u * v / (d * d);
            at(i, 2) = u * w / (d * d);
        }
        break;
    // Quotient rule on num/den: x[1] appears only in num, x[2] and x[3] only in den.
    case 9:
        for (int i = 0; i < m; ++i) {
            const double u = kKowalikU[i];
            const double num = u * u + u * x[1];
            const double den = u * u + u * x[2] + x[3];
            at(i, 0) = -num / den;
            at(i, 1) = -x[0] * u / den;
            at(i, 2) = x[0] * num * u / (den * den);
            at(i, 3) = x[0] * num / (den * den);
        }
        break;
    case 10:
        for (int i = 0; i < m; ++i) {
            const double d = 45.0 + 5 * (i + 1) + x[2];
            const double e = std::exp(x[1] / d);
            at(i, 0) = e;
            at(i, 1) = x[0] * e / d;
            at(i, 2) = -x[0] * e * x[1] / (d * d);
        }
        break;
    case 11:
        for (int i = 0; i < 29; ++i) {
            const double t = (i + 1) / 29.0;
            double sum2 = 0;
            double power = 1;
            for (int j = 0; j < n; ++j) {
                sum2 += x[j] * power;
                power *= t;
            }
            double powerJm2 = 0;  // t^(j-1), used from j = 1 on
            double powerJm1 = 1;
            // At step j, powerJm1 holds t^j and powerJm2 holds t^(j-1). For j = 2 the entry is 2t
            // - 2 sum2 t^2, from sum1 and from -sum2^2.
            for (int j = 0; j < n; ++j) {
                at(i, j) = (j > 0 ? j * powerJm2 : 0.0) - 2 * sum2 * powerJm1;
                powerJm2 = powerJm1;
                powerJm1 *= t;
            }
        }
        // Rows 29 and 30 are x[0] and x[1] - x[0]^2 - 1, whose only nonzero partials are these.
        at(29, 0) = 1;
        at(30, 0) = -2 * x[0];
        at(30, 1) = 1;
        break;
    case 12:
        for (int i = 0; i < m; ++i) {
            const double t = 0.1 * (i + 1);
            at(i, 0) = -t * std::exp(-t * x[0]);
            at(i, 1) = t * std::exp(-t * x[1]);
            at(i, 2) = -(std::exp(-t) - std::exp(-10 * t));
        }
        break;
    case 13:
        for (int i = 0; i < m; ++i) {
            const double k = i + 1;
            at(i, 0) = -k * std::exp(k * x[0]);
            at(i, 1) = -k * std::exp(k * x[1]);
        }
        break;
    case 14:
        for (int i = 0; i < m; ++i) {
            const double t = (i + 1) / 5.0;
            const double a = x[0] + t * x[1] - std::exp(t);
            const double b = x[2] + x[3] * std::sin(t) - std::cos(t);
            at(i, 0) = 2 * a;
            at(i, 1) = 2 * a * t;
            at(i, 2) = 2 * b;
            at(i, 3) = 2 * b * std::sin(t);
        }
        break;
    // Differentiating the recurrence, with dy/dx_j = 2, gives dT(k+1) = 4 T(k) + 2y dT(k) -
    // dT(k-1), starting at dT(0) = 0 and dT(1) = 2. The result is divided by n as in the residual,
    // and only column j depends on x_j.
    case 15:
        for (int j = 0; j < n; ++j) {
            const double y = 2 * x[j] - 1;
            double previous = 1;
            double current = y;
            double dPrevious = 0;
            double dCurrent = 2;
            for (int i = 0; i < m; ++i) {
                at(i, j) = dCurrent / n;
                const double next = 2 * y * current - previous;
                const double dNext = 4 * current + 2 * y * dCurrent - dPrevious;
                previous = current;
                current = next;
                dPrevious = dCurrent;
                dCurrent = dNext;
            }
        }
        break;
    // The first n - 1 rows get 1 from the sum and another 1 on the diagonal.
    case 16:
        for (int i = 0; i < n - 1; ++i)
            for (int j = 0; j < n; ++j)
                at(i, j) = i == j ? 2.0 : 1.0;
        // The last row's partial is the product of the other entries, formed directly rather than
        // dividing the full product, so a zero x entry needs no special case. At 30 entries of 0.5
        // each value is 0.5^29.
        for (int j = 0; j < n; ++j) {
            double product = 1;
            for (int k = 0; k < n; ++k)
                if (k != j)
                    product *= x[k];
            at(n - 1, j) = product;
        }
        break;
    case 17:
        for (int i = 0; i < m; ++i) {
            const double t = 10.0 * i;
            const double e4 = std::exp(-t * x[3]);
            const double e5 = std::exp(-t * x[4]);
            at(i, 0) = -1;
            at(i, 1) = -e4;
            at(i, 2) = -e5;
            at(i, 3) = t * x[1] * e4;
            at(i, 4) = t * x[2] * e5;
        }
        break;
    // Per Gaussian: -g for the amplitude, x_k d^2 g for the width factor, and -2 x_k x_(k+4) d g
    // for the centre, since d falls as the centre rises.
    case 18:
        for (int i = 0; i < m; ++i) {
            const double t = i / 10.0;
            const double e = std::exp(-t * x[4]);
            at(i, 0) = -e;
            at(i, 4) = t * x[0] * e;
            for (int k = 1; k <= 3; ++k) {
                const double d = t - x[k + 7];
                const double g = std::exp(-d * d * x[k + 4]);
                at(i, k) = -g;
                at(i, k + 4) = x[k] * d * d * g;
                at(i, k + 7) = -x[k] * g * 2 * x[k + 4] * d;
            }
        }
        break;
    default:
        break;
    }
}

}  // namespace solvertest
