#include "effects/atk/DempwolfTriodeFunction.h"

#include <cmath>

namespace ATK
{
namespace
{
// log(1 + exp(x)) from e = exp(x); beyond 36 the 1 is below double
// precision, and e may have overflowed.
template <typename T>
T SmoothedVoltage(T x, T e)
{
    return x > T(36) ? x : std::log1p(e);
}

// e / (1 + e), the slope of log(1 + exp(x)), also for an overflowed e.
template <typename T>
T Logistic(T e)
{
    return std::isinf(e) ? T(1) : e / (1 + e);
}
} // namespace

template <typename T>
DempwolfTriodeFunction<T>::DempwolfTriodeFunction() = default;

template <typename T>
DempwolfTriodeFunction<T>::~DempwolfTriodeFunction() = default;

template <typename T>
T DempwolfTriodeFunction<T>::GridCurrent(T vgk)
{
    const T x = Cg * vgk;
    eg = std::exp(x);
    Lg = SmoothedVoltage(x, eg) / Cg;
    Lg1 = std::pow(Lg, xi - 1);
    return Gg * Lg * Lg1 + Ig0;
}

template <typename T>
T DempwolfTriodeFunction<T>::GridCurrentSlope() const
{
    return Gg * xi * Lg1 * Logistic(eg);
}

template <typename T>
T DempwolfTriodeFunction<T>::CathodeCurrent(T vpk, T vgk)
{
    const T x = C * (vpk / mu + vgk);
    ek = std::exp(x);
    Lk = SmoothedVoltage(x, ek) / C;
    Lk1 = std::pow(Lk, gamma - 1);
    return G * Lk * Lk1;
}

template <typename T>
T DempwolfTriodeFunction<T>::CathodeCurrentGridSlope() const
{
    return G * gamma * Lk1 * Logistic(ek);
}

template <typename T>
T DempwolfTriodeFunction<T>::CathodeCurrentPlateSlope() const
{
    return CathodeCurrentGridSlope() / mu;
}

template class DempwolfTriodeFunction<double>;
} // namespace ATK
