#include "effects/atk/Oversampling6points5order_2.h"

#include <cstddef>

namespace ATK
{
namespace
{
constexpr std::size_t kVector = 4;

// One output pair from y (y[0] the point the pair starts at, y[-2] .. y[3]
// the six points): the polynomial at z = -1/2 (the point itself) and at
// z = 0 (half-way to the next).
template <typename T>
inline void InterpolatePair(const T* y, const T* k, T& atPoint, T& halfWay)
{
    const T half = T(-0.5);
    const T even1 = y[1] + y[0], odd1 = y[1] - y[0];
    const T even2 = y[2] + y[-1], odd2 = y[2] - y[-1];
    const T even3 = y[3] + y[-2], odd3 = y[3] - y[-2];
    const T c0 = even1 * k[0] + even2 * k[1] + even3 * k[2];
    const T c1 = odd1 * k[3] + odd2 * k[4] + odd3 * k[5];
    const T c2 = even1 * k[6] + even2 * k[7] + even3 * k[8];
    const T c3 = odd1 * k[9] + odd2 * k[10] + odd3 * k[11];
    const T c4 = even1 * k[12] + even2 * k[13] + even3 * k[14];
    const T c5 = odd1 * k[15] + odd2 * k[16] + odd3 * k[17];
    atPoint = ((((c5 * half + c4) * half + c3) * half + c2) * half + c1) * half + c0;
    halfWay = c0;
}
} // namespace

template <typename T>
void Oversampling6points5order_2<T>::Interpolate(const T* x, T* out, std::size_t pairs) const
{
    const T* k = coefficients.data();
    // Four pairs per step, lane by lane into local arrays, which the compiler
    // turns into vector operations; then the interleaved stores.
    std::size_t p = 0;
    for (; p + kVector <= pairs; p += kVector)
    {
        T atPoint[kVector], halfWay[kVector];
        for (std::size_t v = 0; v < kVector; ++v)
            InterpolatePair(x + static_cast<std::ptrdiff_t>(p + v) - 4, k, atPoint[v], halfWay[v]);
        for (std::size_t v = 0; v < kVector; ++v)
        {
            out[2 * (p + v)] = atPoint[v];
            out[2 * (p + v) + 1] = halfWay[v];
        }
    }
    for (; p < pairs; ++p)
        InterpolatePair(x + static_cast<std::ptrdiff_t>(p) - 4, k, out[2 * p], out[2 * p + 1]);
}

template class Oversampling6points5order_2<float>;
} // namespace ATK
