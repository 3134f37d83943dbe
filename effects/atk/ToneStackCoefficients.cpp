/*
 * Turns three knob positions and the input rate into the taps of a third-order recursive filter.
 * OnSetup builds the analog transfer function in powers of s, substitutes the bilinear transform
 * by polynomial multiplication and normalizes the result. The setters check, store and then run
 * OnSetup, so the coefficients follow each accepted knob change at once.
 */
#include "effects/atk/ToneStackCoefficients.h"

#include <stdexcept>

namespace ATK
{
namespace
{
template <typename T>
void RequireKnob(T value, const char* message)
{
    if (value < 0 || value > 1)
        throw std::out_of_range(message);
}

// c := a x b for polynomials in increasing powers (a has na, b nb entries).
template <typename T>
void Multiply(const T* a, int na, const T* b, int nb, T* c)
{
    // c is cleared first because the products are accumulated, so it must not overlap a or b. {1,
    // 1} times {1, 1} gives {1, 2, 1}.
    for (int i = 0; i < na + nb - 1; ++i)
        c[i] = 0;
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j)
            c[i + j] += a[i] * b[j];
}
} // namespace

template <typename T>
ToneStackCoefficients<T>::ToneStackCoefficients() : TypedBaseFilter<T>(1, 1)
{
}

template <typename T>
ToneStackCoefficients<T>::~ToneStackCoefficients() = default;

template <typename T>
void ToneStackCoefficients<T>::SetLow(T value)
{
    // Checked before the store, so a refused value leaves both knob and coefficients as they were.
    RequireKnob(value, "Low is outside the interval [0,1]");
    low = value;
    // A virtual call: in an IIRFilter it reaches the override there, which also renews the
    // feedback sets derived from these coefficients. Calling only this class's version would leave
    // those sets stale.
    this->OnSetup();
}

template <typename T>
void ToneStackCoefficients<T>::SetMiddle(T value)
{
    RequireKnob(value, "Middle is outside the interval [0,1]");
    middle = value;
    this->OnSetup();
}

template <typename T>
void ToneStackCoefficients<T>::SetHigh(T value)
{
    RequireKnob(value, "high is outside the interval [0,1]");
    high = value;
    this->OnSetup();
}

template <typename T>
T ToneStackCoefficients<T>::GetLow() const
{
    return low;
}

template <typename T>
T ToneStackCoefficients<T>::GetMiddle() const
{
    return middle;
}

template <typename T>
T ToneStackCoefficients<T>::GetHigh() const
{
    return high;
}

template <typename T>
void ToneStackCoefficients<T>::OnSetup()
{
    const T l = low, m = middle, t = high;
    // The analog response is (b1 s + b2 s^2 + b3 s^3) / (1 + a1 s + a2 s^2 + a3 s^3). The
    // numerator has no constant term, so a steady input gives no output.
    const T b1 = t * C1 * R1 + m * C3 * R3 + l * (C1 * R2 + C2 * R2) + (C1 * R3 + C2 * R3);
    const T b2 = t * (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4) - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) +
                 m * (C1 * C3 * R1 * R3 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) +
                 l * (C1 * C2 * R1 * R2 + C1 * C2 * R2 * R4 + C1 * C3 * R2 * R4) +
                 l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) +
                 (C1 * C2 * R1 * R3 + C1 * C2 * R3 * R4 + C1 * C3 * R3 * R4);
    const T b3 = l * m * (C1 * C2 * C3 * R1 * R2 * R3 + C1 * C2 * C3 * R2 * R3 * R4) -
                 m * m * (C1 * C2 * C3 * R1 * R3 * R3 + C1 * C2 * C3 * R3 * R3 * R4) +
                 m * (C1 * C2 * C3 * R1 * R3 * R3 + C1 * C2 * C3 * R3 * R3 * R4) + t * C1 * C2 * C3 * R1 * R3 * R4 -
                 t * m * C1 * C2 * C3 * R1 * R3 * R4 + t * l * C1 * C2 * C3 * R1 * R2 * R4;
    // The treble position t appears in none of a1, a2 and a3: that knob moves the zeros and leaves
    // the poles alone, while the other two affect both.
    const T a1 = (C1 * R1 + C1 * R3 + C2 * R3 + C2 * R4 + C3 * R4) + m * C3 * R3 + l * (C1 * R2 + C2 * R2);
    const T a2 = m * (C1 * C3 * R1 * R3 - C2 * C3 * R3 * R4 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) +
                 l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) +
                 l * (C1 * C2 * R2 * R4 + C1 * C2 * R1 * R2 + C1 * C3 * R2 * R4 + C2 * C3 * R2 * R4) +
                 (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4 + C1 * C2 * R3 * R4 + C1 * C2 * R1 * R3 + C1 * C3 * R3 * R4 +
                  C2 * C3 * R3 * R4);
    const T a3 = l * m * (C1 * C2 * C3 * R1 * R2 * R3 + C1 * C2 * C3 * R2 * R3 * R4) -
                 m * m * (C1 * C2 * C3 * R1 * R3 * R3 + C1 * C2 * C3 * R3 * R3 * R4) +
                 m * (C1 * C2 * C3 * R3 * R3 * R4 + C1 * C2 * C3 * R1 * R3 * R3 - C1 * C2 * C3 * R1 * R3 * R4) +
                 l * C1 * C2 * C3 * R1 * R2 * R4 + C1 * C2 * C3 * R1 * R3 * R4;

    // s = 2 fs (z - 1) / (z + 1), everything multiplied by (z + 1)^3.
    const T twoRate = 2 * static_cast<T>(this->GetInputSamplingRate());
    // Both in increasing powers of z: S is 2 fs (z - 1) and P is z + 1. At 48 kHz S is {-96000,
    // 96000}.
    const T S[2] = {-twoRate, twoRate};
    const T P[2] = {1, 1};
    T S2[3], P2[3], S3[4], P3[4], SP2[4], S2P[4];
    Multiply(S, 2, S, 2, S2);
    Multiply(P, 2, P, 2, P2);
    Multiply(S2, 3, S, 2, S3);
    Multiply(P2, 3, P, 2, P3);
    Multiply(S, 2, P2, 3, SP2);
    Multiply(S2, 3, P, 2, S2P);
    T B[4], A[4];
    // Each power of s becomes the same power of S, filled up with P to degree 3; the constant 1 of
    // the denominator becomes P3 = {1, 3, 3, 1}.
    for (int i = 0; i < 4; ++i)
    {
        B[i] = b1 * SP2[i] + b2 * S2P[i] + b3 * S3[i];
        A[i] = P3[i] + a1 * SP2[i] + a2 * S2P[i] + a3 * S3[i];
    }
    // A[3] belongs to z^3, the newest output, and dividing by it gives y[k] the weight 1. The
    // older outputs move to the other side of the equation, hence the minus sign below. Increasing
    // powers already put the oldest tap at index 0, as IIRFilter expects. At a rate of 0, S
    // vanishes and A[3] is 1, so the division still holds.
    for (int i = 0; i < 4; ++i)
        coefficientsIn[i] = B[i] / A[3];
    for (int i = 0; i < 3; ++i)
        coefficientsOut[i] = -A[i] / A[3];
}

template class ToneStackCoefficients<float>;
} // namespace ATK
