#pragma once

#include "effects/atk/CircuitNewton.h"
#include "effects/atk/TypedBaseFilter.h"

#include <cstddef>

namespace ATK
{
// One bipolar-transistor common-emitter stage, solved sample by sample: the
// input drives the base through a coupling capacitor, the base is biased by a
// divider from the 5 V supply, the collector has a load resistor to the supply
// and feeds a load resistor through a second coupling capacitor, the emitter
// resistor is bypassed by a capacitor. The transistor follows the Ebers-Moll
// equations, the capacitors the trapezoidal rule; the four node equations are
// solved by Newton-Raphson per sample.
//
// Output ports (volts): 0 Vout, 1 Ve (emitter), 2 Vco = Vout - Vc (across the
// output capacitor), 3 Vc (collector), 4 Vb (base). Port 0 is always port 2 +
// port 3.
//
// Every Setup (rate change) solves the DC operating point by a damped Newton
// (steps of at most 10 V, up to 10 iterations), makes it the default outputs
// and restarts the circuit from rest (every capacitor current 0), so silence
// keeps the stage there with Vout 0. A sample whose Newton solve has not met
// the precision (2^-26 V) after 10 steps repeats the previous sample's
// voltages. Component values are fixed. Input and output delay 1.
//
// Threads: as every filter of the graph; a pass allocates nothing.
template <typename DataType_>
class TransistorClassAFilter : public TypedBaseFilter<DataType_>
{
public:
    using DataType = DataType_;

    TransistorClassAFilter();
    ~TransistorClassAFilter() override;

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
    static constexpr int kOperatingPointIterations = 10;

    struct Transistor
    {
        DataType Is = 1e-12; // saturation current, A
        DataType Br = 1;     // reverse gain
        DataType Bf = 100;   // forward gain
        DataType Vt = 0.026; // thermal voltage, V
    };

    // The per-sample state: conductances at the current rate and the three
    // capacitor history currents.
    struct SolverState
    {
        DataType gCg = 0, gCo = 0, gCk = 0;
        DataType ik = 0, ig = 0, io = 0;
    };

    // The four node equations (emitter, output, collector, base) over
    // x = (Ve, Vco, Vc, Vb) for input vin, with their Jacobian.
    void SampleEquations(const CircuitVector<DataType, 4>& x, DataType vin, CircuitVector<DataType, 4>& f,
                         CircuitMatrix<DataType, 4>& j) const;

    const DataType Rp = 1000;
    const DataType Rg1 = 15000;
    const DataType Rg2 = 1500;
    const DataType Ro = 22000;
    const DataType Rk = 100;
    const DataType Vbias = 5;
    const DataType Cg = 3.3e-6;
    const DataType Co = 1e-6;
    const DataType Ck = 1.6e-4;
    const Transistor transistor;

    SolverState state;
    OperatingPointReport operatingPoint;
    NewtonStatistics statistics;
};

extern template class TransistorClassAFilter<double>;
} // namespace ATK
