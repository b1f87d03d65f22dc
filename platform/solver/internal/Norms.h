// 2-norms that neither overflow nor underflow while the entries are finite.
#pragma once

#include <Eigen/Core>
#include <cmath>

namespace trsolver::internal {

// The range in which the plain sum of squares is the 2-norm to rounding:
// below it the squares of the entries that matter fall to denormals or 0
// (from entries of about 1e-154 on), above it their sum overflows (from
// about 1.3e154 on).
constexpr double kPlainNormLow = 0x1p-450;
constexpr double kPlainNormHigh = 0x1p+450;

// The plain 2-norm of v taken on v times 2^-e, e the exponent of its largest
// entry, and scaled back: exact scalings both, so the result is the plain
// norm's to the last bit, only in another unit. No number when an entry is
// none (the largest entry may pass over a NaN; the sums do not).
template <typename Vector>
double ScaledNorm(const Vector& v)
{
    const double largest = v.cwiseAbs().maxCoeff();
    if (!(largest > 0) || !std::isfinite(largest))
        return v.norm();
    // 2^-e is representable for every e of a normal double; a denormal
    // largest entry first goes up by 2^600.
    if (largest < 0x1p-1000) {
        const Eigen::VectorXd up = v * 0x1p+600;
        return std::ldexp(ScaledNorm(up), -600);
    }
    const int e = std::ilogb(largest);
    return std::ldexp((v * std::ldexp(1.0, -e)).norm(), e);
}

// ||v||_2 for every finite v: the plain sum of squares where it is in range,
// the scaled one (above) where it is not.
template <typename Vector>
double SafeNorm(const Vector& v)
{
    const double plain = v.norm();
    if (plain >= kPlainNormLow && plain <= kPlainNormHigh)
        return plain;
    return ScaledNorm(v);
}

}  // namespace trsolver::internal
