#pragma once

#include <cstddef>

namespace solvane
{
// sin, cos, exp, log10 and 10^x over arrays, for the signal paths that need one per sample. They agree
// with the C library to a few units in the last place (not bit for bit), and with each other bit for
// bit on both vector paths: the AVX2 kernels do in each lane exactly the operations of the scalar
// functions below (range reduction by constants split so that their products are exact, polynomials
// evaluated in one fixed order, no fused multiply-add). Arguments the reduction does not cover (|x| of
// 1e8 and more for sin and cos, non-finite ones) go to the C library.
struct MathKernels
{
    void (*sin) (const double* x, double* y, std::size_t n) noexcept;
    void (*cos) (const double* x, double* y, std::size_t n) noexcept;
    void (*exp) (const double* x, double* y, std::size_t n) noexcept;
    void (*log10) (const double* x, double* y, std::size_t n) noexcept;
    void (*exp10) (const double* x, double* y, std::size_t n) noexcept; // 10^x
};

extern const MathKernels sse2MathKernels;
extern const MathKernels avx2MathKernels;

// The kernels of the process's vector path (dsp/VectorPath.h). Call it while preparing.
const MathKernels& mathKernels() noexcept;

// One value at a time, the same bits as the kernels, for code that works sample by sample.
double vectorSin (double x) noexcept;
double vectorCos (double x) noexcept;
double vectorExp (double x) noexcept;
double vectorLog10 (double x) noexcept;
double vectorExp10 (double x) noexcept;

// The constants and coefficients both paths share.
namespace vectormath
{
    inline constexpr double roundingMagic = 6755399441055744.0; // 1.5 * 2^52: x + it - it rounds x
    inline constexpr double twoOverPi = 0.6366197723675814;
    inline constexpr double piOver2Part1 = 0x1.921fb5p+0; // 26 bits: q times it is exact for |q| < 2^27
    inline constexpr double piOver2Part2 = 0x1.110b46p-26;
    inline constexpr double piOver2Part3 = 0x1.1a62633145c07p-54;
    inline constexpr double trigLimit = 1e8;

    inline constexpr double sin1 = -1.66666666666666324348e-01, sin2 = 8.33333333332248946124e-03,
                            sin3 = -1.98412698298579493134e-04, sin4 = 2.75573137070700676789e-06,
                            sin5 = -2.50507602534068634195e-08, sin6 = 1.58969099521155010221e-10;
    inline constexpr double cos1 = 4.16666666666666019037e-02, cos2 = -1.38888888888741095749e-03,
                            cos3 = 2.48015872894767294178e-05, cos4 = -2.75573143513906633035e-07,
                            cos5 = 2.08757232129817482790e-09, cos6 = -1.13596475577881948265e-11;

    inline constexpr double log2e = 1.4426950408889634;
    inline constexpr double ln2Hi = 0x1.62e42feep-1; // 32 bits: k times it is exact for |k| < 2^21
    inline constexpr double ln2Lo = 1.9082149292705877e-10;
    inline constexpr double expHigh = 709.0; // above: +inf
    inline constexpr double expLow = -700.0; // below: 0
    inline constexpr double ln10 = 2.302585092994046;
    // exp on |r| <= ln 2 / 2 by its Taylor series to r^13 / 13!.
    inline constexpr double expTerms[] = {1.0 / 6227020800.0,
                                          1.0 / 479001600.0,
                                          1.0 / 39916800.0,
                                          1.0 / 3628800.0,
                                          1.0 / 362880.0,
                                          1.0 / 40320.0,
                                          1.0 / 5040.0,
                                          1.0 / 720.0,
                                          1.0 / 120.0,
                                          1.0 / 24.0,
                                          1.0 / 6.0,
                                          0.5,
                                          1.0,
                                          1.0};

    inline constexpr double log10e = 0.4342944819032518;
    inline constexpr double log10Of2Hi = 0.3010299955494702;
    inline constexpr double log10Of2Lo = 1.1451100898021838e-10;
    inline constexpr double sqrt2 = 1.4142135623730951;
    inline constexpr double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01,
                            lg3 = 2.857142874366239149e-01, lg4 = 2.222219843214978396e-01,
                            lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01,
                            lg7 = 1.479819860511658591e-01;
} // namespace vectormath
} // namespace solvane
