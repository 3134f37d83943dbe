#pragma once

#include "effects/atk/CircuitNewton.h"
#include "effects/atk/DempwolfTriodeFunction.h"
#include "effects/atk/TypedBaseFilter.h"

#include <cstddef>

namespace ATK
{
// One common-cathode triode preamplifier stage, solved sample by sample: the
// input drives the grid through a grid resistor, the plate has a load
// resistor to the 300 V supply and feeds a load resistor through a coupling
// capacitor, the cathode resistor is bypassed by a capacitor, and the small
// plate-to-grid capacitance couples plate and grid. The tube currents come
// from TriodeFunction (DempwolfTriodeFunction: GridCurrent, CathodeCurrent and
// their slopes); the capacitors follow the trapezoidal rule.
//
// Output ports (volts): 0 Vout, 1 Vk (cathode), 2 Vco = Vout - Vp (across the
// output capacitor), 3 Vp (plate), 4 Vg (grid). Port 0 is always port 2 +
// port 3.
//
// Every Setup (rate change) solves the DC operating point by a damped Newton
// (steps of at most 10 V, up to 20 iterations, the last state used whether or
// not it met the precision), makes it the default outputs and restarts the
// circuit from rest (every capacitor current 0). Each sample starts Newton
// from the previous sample's state; one that has not met the precision
// (2^-26 V) after 10 steps repeats the previous sample's voltages. Component
// and model values are fixed. Input and output delay 1.
//
// Threads: as every filter of the graph; a pass allocates nothing.
template <typename DataType_, typename TriodeFunction>
class Triode2Filter : public TypedBaseFilter<DataType_>
{
public:
    using DataType = DataType_;

    Triode2Filter();
    ~Triode2Filter() override;

    // Solves the DC operating point, then drops the buffers and rebuilds the
    // solver state at the new rate.
    void Setup() override;

    // What the last DC solve did.
    const OperatingPointReport& GetOperatingPointReport() const;
    // The per-sample solves since the last Setup.
    const NewtonStatistics& GetNewtonStatistics() const;

protected:
    void OnSetup() override;
    void ProcessImpl(std::size_t samples) override;

private:
    static constexpr int kOperatingPointIterations = 20;

    // The per-sample state: conductances at the current rate and the three
    // capacitor history currents.
    struct SolverState
    {
        DataType gCo = 0, gCk = 0, gCpg = 0;
        DataType ik = 0, io = 0, ipg = 0;
    };

    // The four node equations (cathode, output, plate, grid) over
    // x = (Vk, Vco, Vp, Vg) for input vin, with their Jacobian.
    void SampleEquations(const CircuitVector<DataType, 4>& x, DataType vin, CircuitVector<DataType, 4>& f,
                         CircuitMatrix<DataType, 4>& j);

    const DataType Rp = 200000;
    const DataType Rg = 220000;
    const DataType Ro = 220000;
    const DataType Rk = 1000;
    const DataType VBias = 300;
    const DataType Co = 2.2e-8;
    const DataType Ck = 1e-6;
    TriodeFunction tube;
    const DataType Cpg = 1.7e-12;

    SolverState state;
    OperatingPointReport operatingPoint;
    NewtonStatistics statistics;
};

extern template class Triode2Filter<double, DempwolfTriodeFunction<double>>;
} // namespace ATK
