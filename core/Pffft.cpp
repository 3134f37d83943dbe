/*
 * Computes real FFTs of N floats, and their unscaled inverse, four SSE lanes at a time.
 * PffftNewSetup factors L = N/4 and fills the twiddle tables, which PffftTransformOrdered later
 * only reads. Forward, the interleaved input makes four length-L transforms that run side by side
 * through the radix passes, last factor first, before finalForward merges them into ordered bins;
 * the inverse runs finalBackward first and then the passes from the first factor on. Passes
 * alternate between output and scratch because they cannot work in place, and all three buffers
 * must be 16-byte aligned.
 */
#include "core/Pffft.h"

#include <alloca.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <xmmintrin.h>

namespace
{
// Four single-precision lanes; GCC and Clang give __m128 the arithmetic
// operators, which compile to the SSE instructions.
using v4 = __m128;

inline v4 splat(float x)
{
    return _mm_set1_ps(x);
}

constexpr double pi = 3.14159265358979323846264338327950288;
// The cosine and sine of 120 degrees, the fixed rotation inside a radix-3 butterfly.
constexpr float taur = -0.5f;
constexpr float taui = 0.866025403784438646763723170752936183f;
// The cosine of 45 degrees, needed at the middle element of radf4 and at k = L/2 in the final
// step.
constexpr float hsqt2 = 0.707106781186547524400844362104849039f;
constexpr float sqrt2 = 1.41421356237309504880168872420969808f;

// ---------------------------------------------------------------------------
// FFTPACK real passes on four lanes. cc/ch index as in FFTPACK:
// forward  cc(i, k, j) = cc[i + ido (k + l1 j)], ch(i, j, k) = ch[i + ido (j + ip k)]
// backward cc(i, j, k) = cc[i + ido (j + ip k)], ch(i, k, j) = ch[i + ido (k + l1 j)]
// Twiddle pairs (cos, sin) sit at wa[i - 2], wa[i - 1] for i = 2, 4, ... < ido.

void radf2(int ido, int l1, const v4* cc, v4* ch, const float* wa1)
{
    // CC reads and CH writes the same range of cells in a different order, so cc and ch must not
    // overlap: an output could replace an input that a later k still needs.
    auto CC = [=](int i, int k, int j) { return cc[i + ido * (k + l1 * j)]; };
    auto CH = [=](int i, int j, int k) -> v4& { return ch[i + ido * (j + 2 * k)]; };

    for (int k = 0; k < l1; ++k)
    {
        v4 a = CC(0, k, 0), b = CC(0, k, 1);
        CH(0, 0, k) = a + b;
        CH(ido - 1, 1, k) = a - b;
    }
    if (ido < 2)
        return;
    if (ido > 2)
    {
        for (int k = 0; k < l1; ++k)
            for (int i = 2; i < ido; i += 2)
            {
                // Half of the resulting bins lie beyond the stored range, so each is kept as its
                // conjugate at the mirrored index ic; this is why the imaginary part at ic is ti2
                // - ai and not ai - ti2.
                const int ic = ido - i;
                const v4 wr = splat(wa1[i - 2]), wi = splat(wa1[i - 1]);
                const v4 br = CC(i - 1, k, 1), bi = CC(i, k, 1);
                // The tables hold cosines and sines of positive angles, so a forward pass
                // multiplies by the conjugate, while the backward passes multiply by the twiddle
                // itself after their butterfly.
                const v4 tr2 = wr * br + wi * bi;
                const v4 ti2 = wr * bi - wi * br;
                const v4 ar = CC(i - 1, k, 0), ai = CC(i, k, 0);
                CH(i, 0, k) = ai + ti2;
                CH(ic, 1, k) = ti2 - ai;
                CH(i - 1, 0, k) = ar + tr2;
                CH(ic - 1, 1, k) = ar - tr2;
            }
        // With odd ido the pairs (i - 1, i) have covered every index; with even ido the element
        // ido - 1 is left over for the loop below.
        if (ido % 2 == 1)
            return;
    }
    for (int k = 0; k < l1; ++k)
    {
        // The leftover element carries a twiddle of -i, a quarter turn, so its real value b moves
        // into the imaginary part as -b without a multiplication.
        CH(0, 1, k) = _mm_setzero_ps() - CC(ido - 1, k, 1);
        CH(ido - 1, 0, k) = CC(ido - 1, k, 0);
    }
}

// Undoes radf2 without halving: for ido = 1, inputs 5 and 3 went forward to 8 and 2 and come back
// as 10 and 6. Each backward pass of radix r leaves the data r times larger, which over all passes
// makes a factor of L.
void radb2(int ido, int l1, const v4* cc, v4* ch, const float* wa1)
{
    auto CC = [=](int i, int j, int k) { return cc[i + ido * (j + 2 * k)]; };
    auto CH = [=](int i, int k, int j) -> v4& { return ch[i + ido * (k + l1 * j)]; };

    for (int k = 0; k < l1; ++k)
    {
        v4 a = CC(0, 0, k), b = CC(ido - 1, 1, k);
        CH(0, k, 0) = a + b;
        CH(0, k, 1) = a - b;
    }
    if (ido < 2)
        return;
    if (ido > 2)
    {
        for (int k = 0; k < l1; ++k)
            for (int i = 2; i < ido; i += 2)
            {
                const int ic = ido - i;
                const v4 ar = CC(i - 1, 0, k), ai = CC(i, 0, k);
                const v4 br = CC(ic - 1, 1, k), bi = CC(ic, 1, k);
                CH(i - 1, k, 0) = ar + br;
                const v4 tr2 = ar - br;
                CH(i, k, 0) = ai - bi;
                const v4 ti2 = ai + bi;
                const v4 wr = splat(wa1[i - 2]), wi = splat(wa1[i - 1]);
                CH(i - 1, k, 1) = wr * tr2 - wi * ti2;
                CH(i, k, 1) = wr * ti2 + wi * tr2;
            }
        if (ido % 2 == 1)
            return;
    }
    const v4 minusTwo = splat(-2.0f);
    for (int k = 0; k < l1; ++k)
    {
        const v4 a = CC(ido - 1, 0, k);
        CH(ido - 1, k, 0) = a + a;
        CH(ido - 1, k, 1) = minusTwo * CC(0, 1, k);
    }
}

// Has no branch for even ido. The setup puts the factors 3 last, so ido, the product of the later
// factors, is a power of 3 whenever this pass runs, and the (i - 1, i) pairs reach the end.
void radf3(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2)
{
    auto CC = [=](int i, int k, int j) { return cc[i + ido * (k + l1 * j)]; };
    auto CH = [=](int i, int j, int k) -> v4& { return ch[i + ido * (j + 3 * k)]; };
    const v4 vr = splat(taur), vi = splat(taui);

    for (int k = 0; k < l1; ++k)
    {
        const v4 a = CC(0, k, 0), b = CC(0, k, 1), c = CC(0, k, 2);
        // Inputs 1, 2, 4 give the sum 7 and bin 1 = -2 + 1.732i; its real part goes to the end of
        // column 1 and its imaginary part to the start of column 2. Bin 2 is the conjugate and is
        // not stored.
        const v4 cr2 = b + c;
        CH(0, 0, k) = a + cr2;
        CH(0, 2, k) = vi * (c - b);
        CH(ido - 1, 1, k) = a + vr * cr2;
    }
    if (ido == 1)
        return;
    for (int k = 0; k < l1; ++k)
        for (int i = 2; i < ido; i += 2)
        {
            const int ic = ido - i;
            const v4 wr1 = splat(wa1[i - 2]), wi1 = splat(wa1[i - 1]);
            const v4 wr2 = splat(wa2[i - 2]), wi2 = splat(wa2[i - 1]);
            const v4 dr2 = wr1 * CC(i - 1, k, 1) + wi1 * CC(i, k, 1);
            const v4 di2 = wr1 * CC(i, k, 1) - wi1 * CC(i - 1, k, 1);
            const v4 dr3 = wr2 * CC(i - 1, k, 2) + wi2 * CC(i, k, 2);
            const v4 di3 = wr2 * CC(i, k, 2) - wi2 * CC(i - 1, k, 2);
            const v4 cr2 = dr2 + dr3;
            const v4 ci2 = di2 + di3;
            const v4 ar = CC(i - 1, k, 0), ai = CC(i, k, 0);
            CH(i - 1, 0, k) = ar + cr2;
            CH(i, 0, k) = ai + ci2;
            const v4 tr2 = ar + vr * cr2;
            const v4 ti2 = ai + vr * ci2;
            const v4 tr3 = vi * (di2 - di3);
            const v4 ti3 = vi * (dr3 - dr2);
            CH(i - 1, 2, k) = tr2 + tr3;
            CH(ic - 1, 1, k) = tr2 - tr3;
            CH(i, 2, k) = ti2 + ti3;
            CH(ic, 1, k) = ti3 - ti2;
        }
}

void radb3(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2)
{
    auto CC = [=](int i, int j, int k) { return cc[i + ido * (j + 3 * k)]; };
    auto CH = [=](int i, int k, int j) -> v4& { return ch[i + ido * (k + l1 * j)]; };
    const v4 vr = splat(taur), vi = splat(taui);

    for (int k = 0; k < l1; ++k)
    {
        const v4 a = CC(0, 0, k);
        const v4 b = CC(ido - 1, 1, k);
        // One of each conjugate pair is stored, so b and c are doubled to stand for both: 7, -2
        // and 1.732 come back as 3, 6 and 12, three times the inputs.
        const v4 tr2 = b + b;
        const v4 cr2 = a + vr * tr2;
        CH(0, k, 0) = a + tr2;
        const v4 c = CC(0, 2, k);
        const v4 ci3 = vi * (c + c);
        CH(0, k, 1) = cr2 - ci3;
        CH(0, k, 2) = cr2 + ci3;
    }
    if (ido == 1)
        return;
    for (int k = 0; k < l1; ++k)
        for (int i = 2; i < ido; i += 2)
        {
            const int ic = ido - i;
            const v4 tr2 = CC(i - 1, 2, k) + CC(ic - 1, 1, k);
            const v4 cr2 = CC(i - 1, 0, k) + vr * tr2;
            CH(i - 1, k, 0) = CC(i - 1, 0, k) + tr2;
            const v4 ti2 = CC(i, 2, k) - CC(ic, 1, k);
            const v4 ci2 = CC(i, 0, k) + vr * ti2;
            CH(i, k, 0) = CC(i, 0, k) + ti2;
            const v4 cr3 = vi * (CC(i - 1, 2, k) - CC(ic - 1, 1, k));
            const v4 ci3 = vi * (CC(i, 2, k) + CC(ic, 1, k));
            const v4 dr2 = cr2 - ci3;
            const v4 dr3 = cr2 + ci3;
            const v4 di2 = ci2 + cr3;
            const v4 di3 = ci2 - cr3;
            const v4 wr1 = splat(wa1[i - 2]), wi1 = splat(wa1[i - 1]);
            const v4 wr2 = splat(wa2[i - 2]), wi2 = splat(wa2[i - 1]);
            CH(i - 1, k, 1) = wr1 * dr2 - wi1 * di2;
            CH(i, k, 1) = wr1 * di2 + wi1 * dr2;
            CH(i - 1, k, 2) = wr2 * dr3 - wi2 * di3;
            CH(i, k, 2) = wr2 * di3 + wi2 * dr3;
        }
}

void radf4(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2, const float* wa3)
{
    auto CC = [=](int i, int k, int j) { return cc[i + ido * (k + l1 * j)]; };
    auto CH = [=](int i, int j, int k) -> v4& { return ch[i + ido * (j + 4 * k)]; };

    for (int k = 0; k < l1; ++k)
    {
        // For ido = 1, inputs 1, 2, 3, 4 give 10, -2, 2, -2: the sum, then bin 1 as real a - c and
        // imaginary d - b, then bin 2 as the real value (a + c) - (b + d).
        const v4 a = CC(0, k, 0), b = CC(0, k, 1), c = CC(0, k, 2), d = CC(0, k, 3);
        const v4 tr1 = b + d;
        const v4 tr2 = a + c;
        CH(0, 0, k) = tr1 + tr2;
        CH(ido - 1, 3, k) = tr2 - tr1;
        CH(ido - 1, 1, k) = a - c;
        CH(0, 2, k) = d - b;
    }
    if (ido < 2)
        return;
    if (ido > 2)
    {
        for (int k = 0; k < l1; ++k)
            for (int i = 2; i < ido; i += 2)
            {
                const int ic = ido - i;
                const v4 wr1 = splat(wa1[i - 2]), wi1 = splat(wa1[i - 1]);
                const v4 wr2 = splat(wa2[i - 2]), wi2 = splat(wa2[i - 1]);
                const v4 wr3 = splat(wa3[i - 2]), wi3 = splat(wa3[i - 1]);
                const v4 cr2 = wr1 * CC(i - 1, k, 1) + wi1 * CC(i, k, 1);
                const v4 ci2 = wr1 * CC(i, k, 1) - wi1 * CC(i - 1, k, 1);
                const v4 cr3 = wr2 * CC(i - 1, k, 2) + wi2 * CC(i, k, 2);
                const v4 ci3 = wr2 * CC(i, k, 2) - wi2 * CC(i - 1, k, 2);
                const v4 cr4 = wr3 * CC(i - 1, k, 3) + wi3 * CC(i, k, 3);
                const v4 ci4 = wr3 * CC(i, k, 3) - wi3 * CC(i - 1, k, 3);
                const v4 tr1 = cr2 + cr4;
                const v4 tr4 = cr4 - cr2;
                const v4 ti1 = ci2 + ci4;
                const v4 ti4 = ci2 - ci4;
                const v4 ti2 = CC(i, k, 0) + ci3;
                const v4 ti3 = CC(i, k, 0) - ci3;
                const v4 tr2 = CC(i - 1, k, 0) + cr3;
                const v4 tr3 = CC(i - 1, k, 0) - cr3;
                CH(i - 1, 0, k) = tr1 + tr2;
                CH(ic - 1, 3, k) = tr2 - tr1;
                CH(i, 0, k) = ti1 + ti2;
                CH(ic, 3, k) = ti1 - ti2;
                CH(i - 1, 2, k) = ti4 + tr3;
                CH(ic - 1, 1, k) = tr3 - ti4;
                CH(i, 2, k) = tr4 + ti3;
                CH(ic, 1, k) = tr4 - ti3;
            }
        if (ido % 2 == 1)
            return;
    }
    const v4 h = splat(hsqt2);
    const v4 minusH = splat(-hsqt2);
    for (int k = 0; k < l1; ++k)
    {
        // At this middle element the twiddles are e^(-i pi/4), -i and e^(-3i pi/4). The first and
        // last have parts of magnitude hsqt2, so b and d are combined before a single
        // multiplication.
        const v4 a = CC(ido - 1, k, 0), b = CC(ido - 1, k, 1), c = CC(ido - 1, k, 2), d = CC(ido - 1, k, 3);
        const v4 ti1 = minusH * (b + d);
        const v4 tr1 = h * (b - d);
        CH(ido - 1, 0, k) = tr1 + a;
        CH(ido - 1, 2, k) = a - tr1;
        CH(0, 1, k) = ti1 - c;
        CH(0, 3, k) = ti1 + c;
    }
}

// Inverts radf4 up to a factor of 4: for ido = 1, the values 10, -2, 2, -2 become 4, 8, 12, 16.
void radb4(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2, const float* wa3)
{
    auto CC = [=](int i, int j, int k) { return cc[i + ido * (j + 4 * k)]; };
    auto CH = [=](int i, int k, int j) -> v4& { return ch[i + ido * (k + l1 * j)]; };

    for (int k = 0; k < l1; ++k)
    {
        const v4 a = CC(0, 0, k), d = CC(ido - 1, 3, k);
        const v4 b = CC(ido - 1, 1, k), c = CC(0, 2, k);
        const v4 tr1 = a - d;
        const v4 tr2 = a + d;
        const v4 tr3 = b + b;
        const v4 tr4 = c + c;
        CH(0, k, 0) = tr2 + tr3;
        CH(0, k, 1) = tr1 - tr4;
        CH(0, k, 2) = tr2 - tr3;
        CH(0, k, 3) = tr1 + tr4;
    }
    if (ido < 2)
        return;
    if (ido > 2)
    {
        for (int k = 0; k < l1; ++k)
            for (int i = 2; i < ido; i += 2)
            {
                const int ic = ido - i;
                const v4 ti1 = CC(i, 0, k) + CC(ic, 3, k);
                const v4 ti2 = CC(i, 0, k) - CC(ic, 3, k);
                const v4 ti3 = CC(i, 2, k) - CC(ic, 1, k);
                const v4 tr4 = CC(i, 2, k) + CC(ic, 1, k);
                const v4 tr1 = CC(i - 1, 0, k) - CC(ic - 1, 3, k);
                const v4 tr2 = CC(i - 1, 0, k) + CC(ic - 1, 3, k);
                const v4 ti4 = CC(i - 1, 2, k) - CC(ic - 1, 1, k);
                const v4 tr3 = CC(i - 1, 2, k) + CC(ic - 1, 1, k);
                CH(i - 1, k, 0) = tr2 + tr3;
                const v4 cr3 = tr2 - tr3;
                CH(i, k, 0) = ti2 + ti3;
                const v4 ci3 = ti2 - ti3;
                const v4 cr2 = tr1 - tr4;
                const v4 cr4 = tr1 + tr4;
                const v4 ci2 = ti1 + ti4;
                const v4 ci4 = ti1 - ti4;
                const v4 wr1 = splat(wa1[i - 2]), wi1 = splat(wa1[i - 1]);
                const v4 wr2 = splat(wa2[i - 2]), wi2 = splat(wa2[i - 1]);
                const v4 wr3 = splat(wa3[i - 2]), wi3 = splat(wa3[i - 1]);
                CH(i - 1, k, 1) = wr1 * cr2 - wi1 * ci2;
                CH(i, k, 1) = wr1 * ci2 + wi1 * cr2;
                CH(i - 1, k, 2) = wr2 * cr3 - wi2 * ci3;
                CH(i, k, 2) = wr2 * ci3 + wi2 * cr3;
                CH(i - 1, k, 3) = wr3 * cr4 - wi3 * ci4;
                CH(i, k, 3) = wr3 * ci4 + wi3 * cr4;
            }
        if (ido % 2 == 1)
            return;
    }
    const v4 s2 = splat(sqrt2);
    const v4 minusS2 = splat(-sqrt2);
    for (int k = 0; k < l1; ++k)
    {
        const v4 ti1 = CC(0, 1, k) + CC(0, 3, k);
        const v4 ti2 = CC(0, 3, k) - CC(0, 1, k);
        const v4 tr1 = CC(ido - 1, 0, k) - CC(ido - 1, 2, k);
        const v4 tr2 = CC(ido - 1, 0, k) + CC(ido - 1, 2, k);
        CH(ido - 1, k, 0) = tr2 + tr2;
        CH(ido - 1, k, 1) = s2 * (tr1 - ti1);
        CH(ido - 1, k, 2) = ti2 + ti2;
        CH(ido - 1, k, 3) = minusS2 * (tr1 + ti1);
    }
}

// ---------------------------------------------------------------------------
// Final radix-4 step. After the lane transforms, vector 0 holds Y_l[0], vectors
// 2k-1 and 2k hold Re and Im Y_l[k] (1 <= k < L/2) and vector L-1 holds
// Y_l[L/2], lane l being the transform of x[4m + l]. With B_l = W^(lk) Y_l[k]:
//   X_k      = (B0 + B2) + (B1 + B3)      X_(k+2L) = (B0 + B2) - (B1 + B3)
//   X_(k+L)  = (B0 - B2) - i (B1 - B3)    X_(k+3L) = (B0 - B2) + i (B1 - B3)
// and by symmetry X_(2L-k) = conj X_(k+2L), X_(L-k) = conj X_(k+3L). Groups of
// four k (0 <= k < L/2) run in the lanes; k = L/2 is done on its own.

struct Quad // four complex values in split form, one per lane
{
    v4 re, im;
};

inline void transpose(v4& a, v4& b, v4& c, v4& d)
{
    _MM_TRANSPOSE4_PS(a, b, c, d);
}

inline v4 swapPairs(v4 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2));
}

// Interleaves four complex values into eight floats in lane order.
inline void storeForward(float* p, Quad q)
{
    _mm_store_ps(p, _mm_unpacklo_ps(q.re, q.im));
    _mm_store_ps(p + 4, _mm_unpackhi_ps(q.re, q.im));
}

// Interleaves four complex values into eight floats in reverse lane order
// (p lies 8 bytes off a 16-byte boundary).
inline void storeReversed(float* p, Quad q)
{
    // Lanes 0 to 3 end up as pairs 3, 2, 1, 0, since bins L - k and 2L - k fall as k rises.
    _mm_storeu_ps(p, swapPairs(_mm_unpackhi_ps(q.re, q.im)));
    _mm_storeu_ps(p + 4, swapPairs(_mm_unpacklo_ps(q.re, q.im)));
}

inline Quad loadForward(const float* p)
{
    const v4 a = _mm_load_ps(p), b = _mm_load_ps(p + 4);
    return {_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
}

inline Quad loadReversed(const float* p)
{
    const v4 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
    return {_mm_shuffle_ps(b, a, _MM_SHUFFLE(0, 2, 0, 2)), _mm_shuffle_ps(b, a, _MM_SHUFFLE(1, 3, 1, 3))};
}

struct FinalOut
{
    Quad k, kPlusL, twoLMinusK, lMinusK; // the last two already conjugated
};

// Vector l of ar and ai holds lane transform l at four consecutive k. tw points at the 24 floats
// of that group: four cosines, then four sines, for each of the multipliers 1, 2 and 3.
inline FinalOut forwardButterfly(const v4* ar, const v4* ai, const float* tw)
{
    const v4 c1 = _mm_load_ps(tw), s1 = _mm_load_ps(tw + 4);
    const v4 c2 = _mm_load_ps(tw + 8), s2 = _mm_load_ps(tw + 12);
    const v4 c3 = _mm_load_ps(tw + 16), s3 = _mm_load_ps(tw + 20);
    const v4 b1r = ar[1] * c1 - ai[1] * s1, b1i = ar[1] * s1 + ai[1] * c1;
    const v4 b2r = ar[2] * c2 - ai[2] * s2, b2i = ar[2] * s2 + ai[2] * c2;
    const v4 b3r = ar[3] * c3 - ai[3] * s3, b3i = ar[3] * s3 + ai[3] * c3;
    const v4 s02r = ar[0] + b2r, s02i = ai[0] + b2i;
    const v4 d02r = ar[0] - b2r, d02i = ai[0] - b2i;
    const v4 s13r = b1r + b3r, s13i = b1i + b3i;
    const v4 d13r = b1r - b3r, d13i = b1i - b3i;
    FinalOut o;
    o.k = {s02r + s13r, s02i + s13i};
    o.kPlusL = {d02r + d13i, d02i - d13r};
    o.twoLMinusK = {s02r - s13r, s13i - s02i};
    o.lMinusK = {d02r - d13i, _mm_setzero_ps() - (d02i + d13r)};
    return o;
}

// The groups of four k: group 0 (k = 0 holds the real DC and Nyquist terms)
// and a last group of two k (when N/8 is not a multiple of 4) go through
// scalar gathers and scatters; every other group is loaded and stored whole.
struct GroupCount
{
    int full;    // groups of four k, group 0 included
    int partial; // k in a last, partial group (0 or 2)
};

inline GroupCount groupCount(int L)
{
    // N is a multiple of 16, so L / 2 = N / 8 is even and the remainder is 0 or 2: N = 32 gives
    // {1, 0} and N = 48 gives {1, 2}. Bin k = L / 2 is not counted.
    return {(L / 2) / 4, (L / 2) % 4};
}

// Gathers the k one by one, runs the same butterfly and scatters the results bin by bin. With
// lanes = 2 the other two lanes work on zeros and are dropped.
void forwardGroupScalar(int L, int g, int lanes, const v4* in, float* out, const float* tw)
{
    alignas(16) float re[4][4] = {}, im[4][4] = {}; // [lane l][j]
    for (int j = 0; j < lanes; ++j)
    {
        const int k = 4 * g + j;
        alignas(16) float r[4], i[4] = {};
        // Bin 0 of a real transform has no imaginary part and so takes one vector; from k = 1 on
        // the pairs sit at 2k - 1 and 2k.
        _mm_store_ps(r, in[k == 0 ? 0 : 2 * k - 1]);
        if (k > 0)
            _mm_store_ps(i, in[2 * k]);
        for (int l = 0; l < 4; ++l)
            re[l][j] = r[l], im[l][j] = i[l];
    }
    v4 ar[4], ai[4];
    for (int l = 0; l < 4; ++l)
        ar[l] = _mm_load_ps(re[l]), ai[l] = _mm_load_ps(im[l]);
    const FinalOut o = forwardButterfly(ar, ai, tw + 24 * g);
    alignas(16) float r[4][8];
    storeForward(r[0], o.k);
    storeForward(r[1], o.kPlusL);
    storeForward(r[2], o.twoLMinusK);
    storeForward(r[3], o.lMinusK);
    auto put = [out](int slot, const float* v) { out[2 * slot] = v[0], out[2 * slot + 1] = v[1]; };
    for (int j = 0; j < lanes; ++j)
    {
        const int k = 4 * g + j;
        put(L + k, r[1] + 2 * j);
        if (k == 0)
        {
            // For k = 0 the slot 2L lies past the end of out, so the two real bins share the first
            // pair. Slot L - k would be L again, which has just been written.
            out[0] = r[0][0];
            out[1] = r[2][0]; // X_(N/2)
            continue;
        }
        put(k, r[0] + 2 * j);
        put(2 * L - k, r[2] + 2 * j);
        put(L - k, r[3] + 2 * j);
    }
}

// The input and output must be different buffers, as each group writes to four separate places.
// For N = 64 (L = 16) group 1 fills bins 4-7, 20-23, 9-12 and 25-28, group 0 fills 0-3, 13-19,
// 29-31 and the Nyquist value, and the last block adds 8 and 24.
void finalForward(int N, const v4* in, float* out, const float* tw)
{
    const int L = N / 4;
    const GroupCount groups = groupCount(L);

    for (int g = 1; g < groups.full; ++g)
    {
        const v4* p = in + 8 * g - 1;
        v4 ar[4] = {p[0], p[2], p[4], p[6]};
        v4 ai[4] = {p[1], p[3], p[5], p[7]};
        transpose(ar[0], ar[1], ar[2], ar[3]);
        transpose(ai[0], ai[1], ai[2], ai[3]);
        const FinalOut o = forwardButterfly(ar, ai, tw + 24 * g);
        storeForward(out + 8 * g, o.k);
        storeForward(out + 2 * L + 8 * g, o.kPlusL);
        storeReversed(out + 2 * L - 8 * g - 6, o.lMinusK);
        storeReversed(out + 4 * L - 8 * g - 6, o.twoLMinusK);
    }
    forwardGroupScalar(L, 0, groups.full > 0 ? 4 : groups.partial, in, out, tw);
    if (groups.full > 0 && groups.partial > 0)
        forwardGroupScalar(L, groups.full, groups.partial, in, out, tw);

    // k = L/2, where W^(lk) = e^(-i pi l / 4) and Y_l[L/2] is real.
    {
        alignas(16) float y[4];
        _mm_store_ps(y, in[L - 1]);
        // The twiddles for lanes 1, 2 and 3 are (1 - i) hsqt2, -i and (-1 - i) hsqt2. Bins k + 2L
        // and k + 3L are conjugates of the two written here, 3L/2 and L/2.
        const float s02r = y[0], s02i = -y[2];
        const float d02r = y[0], d02i = y[2];
        const float b1r = hsqt2 * y[1], b1i = -hsqt2 * y[1];
        const float b3r = -hsqt2 * y[3], b3i = -hsqt2 * y[3];
        const float s13r = b1r + b3r, s13i = b1i + b3i;
        const float d13r = b1r - b3r, d13i = b1i - b3i;
        out[L] = s02r + s13r;
        out[L + 1] = s02i + s13i;
        out[3 * L] = d02r + d13i;
        out[3 * L + 1] = d02i - d13r;
    }
}

// Inverse of the final step: C_l[k] = conj(W^(lk)) (X_k + i^l X_(k+L) + (-1)^l X_(k+2L) + (-i)^l X_(k+3L)),
// four times the lane spectra, so that the backward lane passes give N x.
inline void backwardButterfly(Quad x, Quad y, Quad z, Quad w, const float* tw, v4* cr, v4* ci)
{
    // z and w arrive as stored (slots 2L-k and L-k); conjugate them.
    const v4 zr = z.re, zi = _mm_setzero_ps() - z.im;
    const v4 wr = w.re, wi = _mm_setzero_ps() - w.im;
    const v4 s02r = x.re + zr, s02i = x.im + zi;
    const v4 d02r = x.re - zr, d02i = x.im - zi;
    const v4 s13r = y.re + wr, s13i = y.im + wi;
    const v4 d13r = y.re - wr, d13i = y.im - wi;
    const v4 c0r = s02r + s13r, c0i = s02i + s13i;
    const v4 c1r = d02r - d13i, c1i = d02i + d13r;
    const v4 c2r = s02r - s13r, c2i = s02i - s13i;
    const v4 c3r = d02r + d13i, c3i = d02i - d13r;
    const v4 t1c = _mm_load_ps(tw), t1s = _mm_load_ps(tw + 4);
    const v4 t2c = _mm_load_ps(tw + 8), t2s = _mm_load_ps(tw + 12);
    const v4 t3c = _mm_load_ps(tw + 16), t3s = _mm_load_ps(tw + 20);
    cr[0] = c0r;
    ci[0] = c0i;
    // Multiplies by the conjugate of the table entry, (c1r + i c1i)(t1c - i t1s), which cancels
    // the forward rotation.
    cr[1] = c1r * t1c + c1i * t1s;
    ci[1] = c1i * t1c - c1r * t1s;
    cr[2] = c2r * t2c + c2i * t2s;
    ci[2] = c2i * t2c - c2r * t2s;
    cr[3] = c3r * t3c + c3i * t3s;
    ci[3] = c3i * t3c - c3r * t3s;
}

void backwardGroupScalar(int L, int g, int lanes, const float* in, v4* out, const float* tw)
{
    alignas(16) float x[8] = {}, y[8] = {}, z[8] = {}, w[8] = {};
    auto get = [in](int slot, float* v) { v[0] = in[2 * slot], v[1] = in[2 * slot + 1]; };
    for (int j = 0; j < lanes; ++j)
    {
        const int k = 4 * g + j;
        get(L + k, y + 2 * j);
        get(L - k, w + 2 * j);
        // Slots L + k and L - k both name bin L here, and conjugating w in the butterfly yields
        // the needed bin 3L. The imaginary entries x[1] and z[1] keep their initial zero.
        if (k == 0)
        {
            x[0] = in[0]; // X_0, real
            z[0] = in[1]; // X_(N/2), real
            continue;
        }
        get(k, x + 2 * j);
        get(2 * L - k, z + 2 * j);
    }
    v4 cr[4], ci[4];
    backwardButterfly(loadForward(x), loadForward(y), loadForward(z), loadForward(w), tw + 24 * g, cr, ci);
    transpose(cr[0], cr[1], cr[2], cr[3]);
    transpose(ci[0], ci[1], ci[2], ci[3]);
    for (int j = 0; j < lanes; ++j)
    {
        const int k = 4 * g + j;
        if (k == 0)
            out[0] = cr[0];
        else
            out[2 * k - 1] = cr[j], out[2 * k] = ci[j];
    }
}

void finalBackward(int N, const float* in, v4* out, const float* tw)
{
    const int L = N / 4;
    const GroupCount groups = groupCount(L);

    for (int g = 1; g < groups.full; ++g)
    {
        const Quad x = loadForward(in + 8 * g);
        const Quad y = loadForward(in + 2 * L + 8 * g);
        const Quad w = loadReversed(in + 2 * L - 8 * g - 6);
        const Quad z = loadReversed(in + 4 * L - 8 * g - 6);
        v4 cr[4], ci[4];
        backwardButterfly(x, y, z, w, tw + 24 * g, cr, ci);
        // The butterfly leaves one vector per lane; the transposes turn this into one vector per
        // k, the order the backward passes read.
        transpose(cr[0], cr[1], cr[2], cr[3]);
        transpose(ci[0], ci[1], ci[2], ci[3]);
        v4* p = out + 8 * g - 1;
        p[0] = cr[0], p[1] = ci[0], p[2] = cr[1], p[3] = ci[1];
        p[4] = cr[2], p[5] = ci[2], p[6] = cr[3], p[7] = ci[3];
    }
    backwardGroupScalar(L, 0, groups.full > 0 ? 4 : groups.partial, in, out, tw);
    if (groups.full > 0 && groups.partial > 0)
        backwardGroupScalar(L, groups.full, groups.partial, in, out, tw);

    {
        // k = L/2: p = X_(L/2), q = X_(3L/2); X_(5L/2) = conj q, X_(7L/2) = conj p.
        const float pr = in[L], pim = in[L + 1];
        const float qr = in[3 * L], qi = in[3 * L + 1];
        const float s02r = pr + qr, s02i = pim - qi;
        const float d02r = pr - qr, d02i = pim + qi;
        const float s13r = qr + pr, s13i = qi - pim;
        const float d13r = qr - pr, d13i = qi + pim;
        const float c0r = s02r + s13r;
        const float c1r = d02r - d13i, c1i = d02i + d13r;
        const float c2i = s02i - s13i;
        const float c3r = d02r + d13i, c3i = d02i - d13r;
        // Each lane spectrum is real at L/2, so just the real part of each rotated value is kept.
        // For lane 2 the factor is i, and Re(i c2) = -c2i.
        alignas(16) float y[4] = {c0r, hsqt2 * c1r - hsqt2 * c1i, -c2i, -hsqt2 * c3r - hsqt2 * c3i};
        out[L - 1] = _mm_load_ps(y);
    }
}

// Recomputes where each pass's table starts, so its arithmetic must match the filling loop in
// PffftNewSetup. Radix ip takes ip - 1 rows of ido floats: for L = 24 with factors 2, 4, 3 the
// offsets are 0, 12, 21 and the total is 23. In general the total is L - 1, which fits the N / 4
// floats set aside.
int passTwiddleOffsets(const PffftSetup* s, int* offsets)
{
    const int L = s->factors[0];
    const int nf = s->factors[1];
    int iw = 0, l1 = 1;
    for (int q = 0; q < nf; ++q)
    {
        const int ip = s->factors[q + 2];
        const int l2 = l1 * ip;
        offsets[q] = iw;
        iw += (ip - 1) * (L / l2);
        l1 = l2;
    }
    return nf;
}

// l1 is the product of the factors before q and ido the product of those after it, so ip * l1 *
// ido = L holds in each pass.
void runForwardPass(const PffftSetup* s, int q, int l1, const v4* src, v4* dst, const float* wa)
{
    const int ip = s->factors[q + 2];
    const int ido = s->factors[0] / (l1 * ip);
    if (ip == 4)
        radf4(ido, l1, src, dst, wa, wa + ido, wa + 2 * ido);
    else if (ip == 2)
        radf2(ido, l1, src, dst, wa);
    else
        radf3(ido, l1, src, dst, wa, wa + ido);
}

void runBackwardPass(const PffftSetup* s, int q, int l1, const v4* src, v4* dst, const float* wa)
{
    const int ip = s->factors[q + 2];
    const int ido = s->factors[0] / (l1 * ip);
    if (ip == 4)
        radb4(ido, l1, src, dst, wa, wa + ido, wa + 2 * ido);
    else if (ip == 2)
        radb2(ido, l1, src, dst, wa);
    else
        radb3(ido, l1, src, dst, wa, wa + ido);
}

} // namespace

// Accepts multiples of 16 from 32 to 2^22 with no prime factors but 2 and 3: 48 passes, since L =
// 12 reduces to 1, and 80 fails, since L = 20 leaves 5.
bool PffftIsValidSize(int N)
{
    // The upper bound keeps the factor count within the factor table.
    if (N < 32 || N % 16 != 0 || N > (1 << 22))
        return false;
    int L = N / 4;
    while (L % 2 == 0)
        L /= 2;
    while (L % 3 == 0)
        L /= 3;
    return L == 1;
}

// Returns null for a nonzero kind or an unsupported size, and throws std::bad_alloc when the block
// cannot be allocated. The caller owns the result and releases it with PffftDestroySetup.
PffftSetup* PffftNewSetup(int N, int kind)
{
    if (kind != 0 || !PffftIsValidSize(N))
        return nullptr;

    auto* s = new PffftSetup();
    s->N = N;
    s->vectorCount = N / 8;
    s->kind = kind;
    // N floats when N/8 is a multiple of 4; a partial last group of the
    // final-step table takes 12 more.
    const int finalFloats = 24 * ((N / 8 + 3) / 4);
    // The size given to aligned_alloc should be a multiple of the alignment, so the count is
    // rounded up to 16 floats, or 64 bytes. N = 48 needs 48 + 12 floats and gets 64.
    const size_t blockFloats = (size_t)(finalFloats + N / 4 + 15) & ~(size_t)15;
    s->block = static_cast<float*>(std::aligned_alloc(64, sizeof(float) * blockFloats));
    if (s->block == nullptr)
    {
        delete s;
        throw std::bad_alloc();
    }
    // The zeros give the empty lanes of a partial last group defined twiddles, since the
    // butterflies load all four.
    std::memset(s->block, 0, sizeof(float) * blockFloats);
    s->finalTwiddles = s->block;
    s->passTwiddles = s->block + finalFloats;

    // Final-step twiddles W^(mk) = e^(-2 pi i mk/N), k < N/8, four k per group.
    for (int k = 0; k < N / 8; ++k)
    {
        const int i = k / 4, j = k % 4;
        for (int m = 1; m <= 3; ++m)
        {
            const float a = (float)(-2.0 * pi * m * k / N);
            // Each group has 24 floats, cosines at 8 (m - 1) and sines 4 further on, as the
            // butterflies load them. k = 5 with m = 2 is lane 1 of group 1: the cosine goes to 33
            // and the sine to 37.
            s->finalTwiddles[(2 * (3 * i + m - 1)) * 4 + j] = (float)std::cos((double)a);
            s->finalTwiddles[(2 * (3 * i + m - 1) + 1) * 4 + j] = (float)std::sin((double)a);
        }
    }

    // Factorisation of L = N/4 into 4, 2, 3, with a 2 moved to the front.
    const int L = N / 4;
    int nl = L, nf = 0;
    for (int radix : {4, 2, 3})
    {
        // Trying 4 first leaves at most one factor 2. L = 24 yields 4, then 2, which is moved to
        // the front, then 3: the result is 2, 4, 3.
        while (nl % radix == 0)
        {
            nl /= radix;
            s->factors[2 + nf] = radix;
            ++nf;
            if (radix == 2 && nf != 1)
            {
                // Shifts from the back so that no factor is overwritten before it has been copied.
                for (int q = nf - 1; q > 0; --q)
                    s->factors[2 + q] = s->factors[1 + q];
                s->factors[2] = 2;
            }
        }
    }
    s->factors[0] = L;
    s->factors[1] = nf;

    // FFTPACK real twiddles for every pass but the last.
    const float step = (float)(2.0 * pi / L);
    float* wa = s->passTwiddles;
    int is = 0, l1 = 1;
    // The last pass has ido = 1 and reads no twiddles, so it needs no entries.
    for (int q = 0; q < nf - 1; ++q)
    {
        const int ip = s->factors[q + 2];
        const int l2 = l1 * ip;
        const int ido = L / l2;
        int ld = 0;
        for (int j = 1; j < ip; ++j)
        {
            // Row j uses the angles f * j * l1 * 2 pi / L. With L = 24 and factors 2, 4, 3, pass 1
            // has l1 = 2 and ido = 3, so its first row stores the cosine and sine of pi / 6 at 12
            // and 13.
            ld += l1;
            const float argld = (float)ld * step;
            for (int f = 1; f <= (ido - 1) / 2; ++f)
            {
                const float arg = (float)f * argld;
                wa[is + 2 * f - 2] = (float)std::cos((double)arg);
                wa[is + 2 * f - 1] = (float)std::sin((double)arg);
            }
            is += ido;
        }
        l1 = l2;
    }
    return s;
}

void PffftDestroySetup(PffftSetup* setup)
{
    if (setup == nullptr)
        return;
    // The block comes from aligned_alloc, so free releases it; both twiddle pointers lie inside
    // it.
    std::free(setup->block);
    delete setup;
}

// A direction of 0 transforms forward, anything else backward. input may equal output, but work,
// when given, must hold N aligned floats and overlap neither. Bins come out as real and imaginary
// pairs at 2k and 2k + 1, with the real Nyquist value in output[1]; the inverse expects this
// layout and returns N times the signal.
void PffftTransformOrdered(const PffftSetup* s, const float* input, float* output, float* work, int direction)
{
    const int N = s->N;
    float* scratch = work;
    if (scratch == nullptr)
    {
        // Memory from alloca lasts until this function returns, so the call cannot move into a
        // helper. The 16 extra bytes leave room to round the address up.
        auto address = reinterpret_cast<uintptr_t>(alloca(sizeof(float) * (size_t)N + 16));
        scratch = reinterpret_cast<float*>((address + 15) & ~uintptr_t(15));
    }

    // Thirteen entries are enough: the size limit allows at most 12 factors, as for L = 4 * 3^11.
    int offsets[13];
    const int nf = passTwiddleOffsets(s, offsets);
    const float* tw = s->passTwiddles;
    v4* const vOut = reinterpret_cast<v4*>(output);
    v4* const vScratch = reinterpret_cast<v4*>(scratch);
    // Stage t (1 ... nf) of the lane passes writes to the scratch area when
    // nf - t is even, else to the output; the last lane stage and the final
    // step thus never work in place.
    auto stageBuffer = [&](int t) { return ((nf - t) % 2 == 0) ? vScratch : vOut; };

    if (direction == 0)
    {
        const v4* src = reinterpret_cast<const v4*>(input);
        // With two factors stage 1 writes to the output, so an in-place call must copy its input
        // first; with three it writes to the scratch area and can read the input directly.
        if (input == output && stageBuffer(1) == vOut)
        {
            std::memcpy(scratch, input, sizeof(float) * (size_t)N);
            src = vScratch;
        }
        int l2 = s->factors[0];
        for (int t = 1; t <= nf; ++t)
        {
            // Forward passes take the factors from last to first: for 2, 4, 3 the (l1, ido) pairs
            // are (8, 1), (2, 3), (1, 12).
            const int q = nf - t;
            const int l1 = l2 / s->factors[q + 2];
            v4* dst = stageBuffer(t);
            runForwardPass(s, q, l1, src, dst, tw + offsets[q]);
            src = dst;
            l2 = l1;
        }
        finalForward(N, src, output, s->finalTwiddles);
    }
    else
    {
        // Stage 0 (the inverse final step) writes to the output when nf is even.
        v4* first = (nf % 2 == 0) ? vOut : vScratch;
        const float* in = input;
        // Each pass swaps the buffers, so the start is chosen to make the last pass end in the
        // output: nf = 2 goes output, scratch, output. In that even case the first step would
        // overwrite an in-place input, hence the copy.
        if (input == output && first == vOut)
        {
            std::memcpy(scratch, input, sizeof(float) * (size_t)N);
            in = scratch;
        }
        finalBackward(N, in, first, s->finalTwiddles);
        const v4* src = first;
        int l1 = 1;
        for (int q = 0; q < nf; ++q)
        {
            v4* dst = (src == vOut) ? vScratch : vOut;
            runBackwardPass(s, q, l1, src, dst, tw + offsets[q]);
            src = dst;
            l1 *= s->factors[q + 2];
        }
    }
}
