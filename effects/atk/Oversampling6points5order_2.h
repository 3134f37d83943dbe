#pragma once

#include <array>
#include <cstddef>

namespace ATK
{
// The optimal 6-point, 5th-order polynomial interpolator for 2x-oversampled
// input (z-form, Niemitalo), as an oversampler's record: 18 coefficients and
// the interpolation of output pairs from six input points. Pair k is the
// value at input sample k-4 and the value half-way to k-3, from inputs
// k-6 .. k-1; so it lags the input by four samples and never reads x[k].
// Stateless and read-only once built; any thread.
template <typename T>
class Oversampling6points5order_2
{
public:
    // Input samples every pair reads in front of its own.
    static constexpr int kPoints = 6;

    // Writes out[2k] and out[2k+1] for k = 0 .. pairs-1, from x[k-6 .. k-1].
    void Interpolate(const T* x, T* out, std::size_t pairs) const;

    // k0 .. k17 in this order: per even/odd coefficient of the polynomial,
    // the weights of the inner, middle and outer pair of points.
    const std::array<T, 18> coefficients{
        T(0.40513396),  T(0.092517942), T(0.0023480661), T(0.28342807),  T(0.21703278),    T(0.013092947),
        T(-0.19133769), T(0.16187845),  T(0.029460171),  T(-0.16471626), T(-0.0015454721), T(0.033992715),
        T(0.038457986), T(-0.05712936), T(0.01866751),   T(0.0431795),   T(-0.018028142),  T(0.0015217002)};
};

extern template class Oversampling6points5order_2<float>;
} // namespace ATK
