#pragma once

namespace ATK
{
// Dempwolf's triode model: the grid and cathode currents of a triode from its
// plate-cathode and grid-cathode voltages, and their slopes.
//   Ig = Gg Lg^xi + Ig0,   Lg = log(1 + exp(Cg Vgk)) / Cg
//   Ik = G Lk^gamma,       Lk = log(1 + exp(C (Vpk / mu + Vgk))) / C
//   Ip = Ik - Ig
// Each current evaluation keeps its intermediate values (the exponential, the
// smoothed voltage and its power less one), and the slope calls read them:
// ask for a slope only after the current at the same voltages. Very large
// positive voltages, where the exponential overflows, take the smoothed
// voltage as the voltage itself.
// Threads: the caches make an instance the property of the one thread that
// runs its stage.
template <typename T>
class DempwolfTriodeFunction
{
public:
    DempwolfTriodeFunction();
    ~DempwolfTriodeFunction();

    // Grid current, A.
    T GridCurrent(T vgk);
    // dIg/dVgk at the last GridCurrent.
    T GridCurrentSlope() const;
    // Cathode current, A.
    T CathodeCurrent(T vpk, T vgk);
    // dIk/dVgk and dIk/dVpk at the last CathodeCurrent.
    T CathodeCurrentGridSlope() const;
    T CathodeCurrentPlateSlope() const;

    const T G = 1.371e-3;   // cathode current scale
    const T mu = 83.9;      // amplification factor
    const T gamma = 1.349;  // cathode current exponent
    const T C = 4.56;       // cathode current smoothing
    const T Gg = 3.263e-4;  // grid current scale
    const T xi = 1.156;     // grid current exponent
    const T Cg = 11.99;     // grid current smoothing
    const T Ig0 = 3.917e-8; // grid current offset, A

private:
    T eg = 0;  // exp(Cg Vgk)
    T Lg = 0;  // log(1 + eg) / Cg
    T Lg1 = 0; // Lg^(xi - 1)
    T ek = 0;  // exp(C (Vpk / mu + Vgk))
    T Lk = 0;  // log(1 + ek) / C
    T Lk1 = 0; // Lk^(gamma - 1)
};

extern template class DempwolfTriodeFunction<double>;
} // namespace ATK
