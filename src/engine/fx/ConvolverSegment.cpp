#include "engine/fx/ConvolverSegment.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SOLVANE_CONVOLVER_SSE2 1
#endif

namespace solvane
{
namespace
{
    template <typename T>
    void zero (std::vector<T>& v) noexcept
    {
        std::memset (v.data(), 0, v.size() * sizeof (T));
    }

    void zero (float* data, std::size_t count) noexcept
    {
        std::memset (data, 0, count * sizeof (float));
    }

    // Spectrum bins 0..bins-1 of re/im, rounded to single precision, into a slot laid out as all real
    // parts followed by all imaginary parts.
    void storeSpectrum (const double* re, const double* im, float* slot, std::size_t bins) noexcept
    {
        for (std::size_t i = 0; i < bins; ++i)
        {
            slot[i] = static_cast<float> (re[i]);
            slot[bins + i] = static_cast<float> (im[i]);
        }
    }
} // namespace

void ConvolverSegment::setup (const double* data, std::size_t length, std::size_t blockSize)
{
    b = blockSize;
    fftSize = 2 * b;
    bins = b + 1;
    p = (length + b - 1) / b;
    plan.prepare (fftSize);

    binsRe.assign (bins, 0.0);
    binsIm.assign (bins, 0.0);
    timeBuffer.assign (fftSize, 0.0);
    partitionSpectra.assign (p * binStride(), 0.0f);
    for (std::size_t k = 0; k < p; ++k)
    {
        // Each partition zero-padded to 2B.
        std::fill (timeBuffer.begin(), timeBuffer.end(), 0.0);
        const std::size_t count = std::min (length - k * b, b);
        std::copy (data + k * b, data + k * b + count, timeBuffer.begin());
        plan.forward (timeBuffer.data(), binsRe.data(), binsIm.data());
        storeSpectrum (binsRe.data(), binsIm.data(), spectrumSlot (partitionSpectra, k), bins);
    }

    spectrumHistory.assign (p * binStride(), 0.0f);
    accumulatorRe.assign (bins, 0.0);
    accumulatorIm.assign (bins, 0.0);
    inputWindow.assign (fftSize, 0.0);
    outputBlock.assign (b, 0.0);
    slotNonZero.assign (p, 0);
    currentBlockNonZero = previousBlockNonZero = accumulatorNonZero = outputNonZero = false;
    filled = 0;
    historyIndex = 0;
    nextPartition = 1;
}

void ConvolverSegment::reset() noexcept
{
    for (std::size_t slot = 0; slot < p; ++slot)
    {
        if (slotNonZero[slot] != 0)
        {
            zero (spectrumSlot (spectrumHistory, slot), binStride());
            slotNonZero[slot] = 0;
        }
    }
    if (accumulatorNonZero)
    {
        zero (accumulatorRe);
        zero (accumulatorIm);
    }
    if (currentBlockNonZero || previousBlockNonZero)
        zero (inputWindow);
    if (outputNonZero)
        zero (outputBlock);
    currentBlockNonZero = previousBlockNonZero = accumulatorNonZero = outputNonZero = false;
    filled = 0;
    historyIndex = 0;
    nextPartition = 1;
}

void ConvolverSegment::multiplyAdd (const float* history, const float* partition) noexcept
{
    const float* hRe = history;
    const float* hIm = history + bins;
    const float* qRe = partition;
    const float* qIm = partition + bins;
    double* aRe = accumulatorRe.data();
    double* aIm = accumulatorIm.data();

    std::size_t i = 0;
#if SOLVANE_CONVOLVER_SSE2
    // Four bins at a time; the same single-precision products and double sums as the loop below.
    for (; i + 4 <= bins; i += 4)
    {
        const __m128 hr = _mm_loadu_ps (hRe + i), hi = _mm_loadu_ps (hIm + i);
        const __m128 qr = _mm_loadu_ps (qRe + i), qi = _mm_loadu_ps (qIm + i);
        const __m128 re = _mm_sub_ps (_mm_mul_ps (hr, qr), _mm_mul_ps (hi, qi));
        const __m128 im = _mm_add_ps (_mm_mul_ps (hr, qi), _mm_mul_ps (hi, qr));
        _mm_storeu_pd (aRe + i, _mm_add_pd (_mm_loadu_pd (aRe + i), _mm_cvtps_pd (re)));
        _mm_storeu_pd (aRe + i + 2, _mm_add_pd (_mm_loadu_pd (aRe + i + 2), _mm_cvtps_pd (_mm_movehl_ps (re, re))));
        _mm_storeu_pd (aIm + i, _mm_add_pd (_mm_loadu_pd (aIm + i), _mm_cvtps_pd (im)));
        _mm_storeu_pd (aIm + i + 2, _mm_add_pd (_mm_loadu_pd (aIm + i + 2), _mm_cvtps_pd (_mm_movehl_ps (im, im))));
    }
#endif
    for (; i < bins; ++i)
    {
        const float re = hRe[i] * qRe[i] - hIm[i] * qIm[i];
        const float im = hRe[i] * qIm[i] + hIm[i] * qRe[i];
        aRe[i] += static_cast<double> (re);
        aIm[i] += static_cast<double> (im);
    }
}

void ConvolverSegment::multiplyAdd2 (const float* historyA, const float* partitionA, const float* historyB,
                                     const float* partitionB) noexcept
{
    // Two partitions in one pass over the accumulator; each bin still adds A's product, then B's.
    const float* hRe = historyA;
    const float* hIm = historyA + bins;
    const float* qRe = partitionA;
    const float* qIm = partitionA + bins;
    const float* gRe = historyB;
    const float* gIm = historyB + bins;
    const float* pRe = partitionB;
    const float* pIm = partitionB + bins;
    double* aRe = accumulatorRe.data();
    double* aIm = accumulatorIm.data();

    std::size_t i = 0;
#if SOLVANE_CONVOLVER_SSE2
    for (; i + 4 <= bins; i += 4)
    {
        const __m128 hr = _mm_loadu_ps (hRe + i), hi = _mm_loadu_ps (hIm + i);
        const __m128 qr = _mm_loadu_ps (qRe + i), qi = _mm_loadu_ps (qIm + i);
        const __m128 reA = _mm_sub_ps (_mm_mul_ps (hr, qr), _mm_mul_ps (hi, qi));
        const __m128 imA = _mm_add_ps (_mm_mul_ps (hr, qi), _mm_mul_ps (hi, qr));
        const __m128 gr = _mm_loadu_ps (gRe + i), gi = _mm_loadu_ps (gIm + i);
        const __m128 pr = _mm_loadu_ps (pRe + i), pi = _mm_loadu_ps (pIm + i);
        const __m128 reB = _mm_sub_ps (_mm_mul_ps (gr, pr), _mm_mul_ps (gi, pi));
        const __m128 imB = _mm_add_ps (_mm_mul_ps (gr, pi), _mm_mul_ps (gi, pr));
        __m128d r0 = _mm_add_pd (_mm_loadu_pd (aRe + i), _mm_cvtps_pd (reA));
        __m128d r1 = _mm_add_pd (_mm_loadu_pd (aRe + i + 2), _mm_cvtps_pd (_mm_movehl_ps (reA, reA)));
        __m128d m0 = _mm_add_pd (_mm_loadu_pd (aIm + i), _mm_cvtps_pd (imA));
        __m128d m1 = _mm_add_pd (_mm_loadu_pd (aIm + i + 2), _mm_cvtps_pd (_mm_movehl_ps (imA, imA)));
        r0 = _mm_add_pd (r0, _mm_cvtps_pd (reB));
        r1 = _mm_add_pd (r1, _mm_cvtps_pd (_mm_movehl_ps (reB, reB)));
        m0 = _mm_add_pd (m0, _mm_cvtps_pd (imB));
        m1 = _mm_add_pd (m1, _mm_cvtps_pd (_mm_movehl_ps (imB, imB)));
        _mm_storeu_pd (aRe + i, r0);
        _mm_storeu_pd (aRe + i + 2, r1);
        _mm_storeu_pd (aIm + i, m0);
        _mm_storeu_pd (aIm + i + 2, m1);
    }
#endif
    for (; i < bins; ++i)
    {
        const float reA = hRe[i] * qRe[i] - hIm[i] * qIm[i];
        const float imA = hRe[i] * qIm[i] + hIm[i] * qRe[i];
        const float reB = gRe[i] * pRe[i] - gIm[i] * pIm[i];
        const float imB = gRe[i] * pIm[i] + gIm[i] * pRe[i];
        aRe[i] = aRe[i] + static_cast<double> (reA) + static_cast<double> (reB);
        aIm[i] = aIm[i] + static_cast<double> (imA) + static_cast<double> (imB);
    }
}

std::size_t ConvolverSegment::slotOfPartition (std::size_t k) const noexcept
{
    // The slot of the input window k blocks before the one being collected.
    return (historyIndex + p + 1 - k) % p;
}

void ConvolverSegment::addPartitions (std::size_t target) noexcept
{
    const std::size_t end = std::min (target, p);
    while (nextPartition < end)
    {
        const std::size_t k = nextPartition;
        const std::size_t slot = slotOfPartition (k);
        if (slotNonZero[slot] == 0) // its products are all zero
        {
            ++nextPartition;
            continue;
        }
        if (k + 1 < end && slotNonZero[slotOfPartition (k + 1)] != 0)
        {
            multiplyAdd2 (spectrumSlot (spectrumHistory, slot), spectrumSlot (partitionSpectra, k),
                          spectrumSlot (spectrumHistory, slotOfPartition (k + 1)),
                          spectrumSlot (partitionSpectra, k + 1));
            nextPartition += 2;
        }
        else
        {
            multiplyAdd (spectrumSlot (spectrumHistory, slot), spectrumSlot (partitionSpectra, k));
            ++nextPartition;
        }
        accumulatorNonZero = true;
    }
}

void ConvolverSegment::addNewestProduct() noexcept
{
    if (slotNonZero[historyIndex] == 0)
        return;
    multiplyAdd (spectrumSlot (spectrumHistory, historyIndex), spectrumSlot (partitionSpectra, 0));
    accumulatorNonZero = true;
}

void ConvolverSegment::process (const double* input, double* output, std::size_t count) noexcept
{
    const double* out = outputBlock.data() + filled;
    double* window = inputWindow.data() + b + filled;
    bool nonZero = false;
    for (std::size_t j = 0; j < count; ++j)
    {
        output[j] = out[j];
        window[j] = input[j];
        nonZero |= input[j] != 0.0; // a NaN counts as signal
    }
    currentBlockNonZero |= nonZero;
    filled += count;

    addPartitions (p >= 2 ? (p - 1) * filled / b + 1 : 1);

    if (filled == b)
        finishBlock();
}

void ConvolverSegment::finishBlock() noexcept
{
    historyIndex = (historyIndex + 1) % p;

    const bool windowNonZero = currentBlockNonZero || previousBlockNonZero;
    float* newest = spectrumSlot (spectrumHistory, historyIndex);
    if (windowNonZero)
    {
        plan.forward (inputWindow.data(), binsRe.data(), binsIm.data());
        storeSpectrum (binsRe.data(), binsIm.data(), newest, bins);
        slotNonZero[historyIndex] = 1;
    }
    else if (slotNonZero[historyIndex] != 0)
    {
        // The transform of a silent window.
        zero (newest, binStride());
        slotNonZero[historyIndex] = 0;
    }

    addNewestProduct();

    if (accumulatorNonZero)
    {
        // The accumulator holds bins 0..B of a real signal's transform (the rest mirror them).
        plan.inverse (accumulatorRe.data(), accumulatorIm.data(), timeBuffer.data());
        // Overlap-save: the first half is the wrapped part.
        std::memcpy (outputBlock.data(), timeBuffer.data() + b, b * sizeof (double));
        outputNonZero = true;
        zero (accumulatorRe);
        zero (accumulatorIm);
        accumulatorNonZero = false;
    }
    else if (outputNonZero)
    {
        zero (outputBlock);
        outputNonZero = false;
    }

    nextPartition = 1;
    if (windowNonZero)
        std::memcpy (inputWindow.data(), inputWindow.data() + b, b * sizeof (double));
    previousBlockNonZero = currentBlockNonZero;
    currentBlockNonZero = false;
    filled = 0;
}
} // namespace solvane
