// The 2-norms every figure of the solver is formed with: right to rounding
// for every finite vector, however far below or above the doubles' range its
// squares fall, and no number where an entry is none.
#include "internal/Norms.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct NormCase {
    std::string name;
    std::vector<double> entries;
};

// The norm in extended precision, whose exponent range holds the squares of
// every double, denormals included; rounded once to a double.
double ReferenceNorm(const std::vector<double>& v)
{
    long double sum = 0;
    for (const double e : v)
        sum += static_cast<long double>(e) * static_cast<long double>(e);
    return static_cast<double>(std::sqrt(sum));
}

class Norms : public ::testing::TestWithParam<NormCase> {};

TEST_P(Norms, SafeAndScaledNormMatchTheExtendedOne)
{
    const NormCase& c = GetParam();
    const Eigen::Map<const Eigen::VectorXd> v(c.entries.data(), static_cast<Eigen::Index>(c.entries.size()));
    const double expected = ReferenceNorm(c.entries);
    const double results[] = {trsolver::internal::SafeNorm(v), trsolver::internal::ScaledNorm(v)};
    for (const double got : results) {
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else if (std::isinf(expected) || expected == 0) {
            EXPECT_EQ(got, expected);
        } else {
            // A few roundings of the sum, and where the norm itself is a
            // denormal, the spacing of the denormals.
            EXPECT_NEAR(got, expected,
                        4 * std::numeric_limits<double>::epsilon() * expected
                            + std::numeric_limits<double>::denorm_min())
                << "expected " << expected;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Solver, Norms,
    ::testing::Values(NormCase{"Zero", {0, 0, 0}}, NormCase{"Plain", {3, -4}},
                      NormCase{"Tiny1e_170", {1e-170, -1e-170, 2e-170}},
                      NormCase{"Huge1e300", {1e300, -1e300, 3e300}},
                      NormCase{"HugeBesideTiny", {1e300, 1e-300, -2e-170}},
                      NormCase{"Denormals", {4.9406564584124654e-324, 1e-310, -3e-320}},
                      NormCase{"OneDenormal", {0, 3.5226880548480879e-321}},
                      NormCase{"DenormalBesideNormal", {1e-310, 1.5e-300}},
                      NormCase{"NaN", {1, kNaN}}, NormCase{"NaNBesideHuge", {1e300, kNaN, 1e300}},
                      NormCase{"NaNBesideTiny", {1e-170, kNaN}},
                      NormCase{"NaNBesideDenormal", {kNaN, 1e-310}},
                      NormCase{"Infinity", {1, -kInf}}, NormCase{"InfinityBesideTiny", {1e-170, kInf}}),
    solvertest::CaseName<NormCase>);

}  // namespace
