/*
 * Computes the node voltages of a transistor stage by solving four nonlinear equations for each
 * input sample. Setup finds the resting voltages and stores them as default outputs; the base
 * Setup then calls OnSetup, which derives the capacitor terms in state from them. ProcessImpl
 * works from sample to sample: it reads the last voltages back from the output arrays, solves
 * SampleEquations for the new ones and advances the capacitor histories. Samples must therefore
 * run in order, and Setup must come before the first pass.
 */
#include "effects/atk/TransistorClassAFilter.h"

#include <cmath>
#include <cstddef>

namespace ATK
{
template <typename DataType_>
TransistorClassAFilter<DataType_>::TransistorClassAFilter() : TypedBaseFilter<DataType_>(1, 5)
{
    this->SetInputDelay(1);
    // ProcessImpl reads out[k][i - 1], which is out[k][-1] for the first sample of a block; one
    // sample of output history makes that element exist.
    this->SetOutputDelay(1);
}

template <typename DataType_>
TransistorClassAFilter<DataType_>::~TransistorClassAFilter() = default;

template <typename DataType_>
const OperatingPointReport& TransistorClassAFilter<DataType_>::GetOperatingPointReport() const
{
    return operatingPoint;
}

template <typename DataType_>
const NewtonStatistics& TransistorClassAFilter<DataType_>::GetNewtonStatistics() const
{
    return statistics;
}

template <typename DataType_>
void TransistorClassAFilter<DataType_>::Setup()
{
    // Capacitors open, input and output at 0: the collector, emitter and base
    // equations over (Vc, Ve, Vb), the base seeing the divider's Thevenin
    // source.
    const DataType Rg = Rg1 * Rg2 / (Rg1 + Rg2);
    const Transistor& t = transistor;
    const auto equations = [&](const CircuitVector<DataType, 3>& x, CircuitVector<DataType, 3>& f,
                               CircuitMatrix<DataType, 3>& j) {
        const DataType ebe = std::exp((x[2] - x[1]) / t.Vt);
        const DataType ebc = std::exp((x[2] - x[0]) / t.Vt);
        // With Vbe = 0.4 V and the collector junction far in reverse, ebe is about 4.8e6, so ic is
        // about 4.8 uA and ib a hundredth of it, 0.048 uA.
        const DataType ib = t.Is * ((ebe - 1) / t.Bf + (ebc - 1) / t.Br);
        const DataType ic = t.Is * ((ebe - ebc) - (ebc - 1) / t.Br);
        // Slopes of ib and ic by Vbe and Vbc. Vb raises both junction voltages, so its Jacobian
        // column sums the slopes, while Ve and Vc each lower one and enter with the opposite sign.
        const DataType ibBe = t.Is / t.Vt * ebe / t.Bf;
        const DataType ibBc = t.Is / t.Vt * ebc / t.Br;
        const DataType icBe = t.Is / t.Vt * ebe;
        const DataType icBc = -t.Is / t.Vt * ebc * (1 + 1 / t.Br);
        // The Thevenin source is 5 * 1363.6 / 15000, about 0.45 V, behind Rg of about 1364 ohms.
        f = {x[0] - Vbias + Rp * ic, x[1] - Rk * (ib + ic), x[2] - Vbias * Rg / Rg1 + Rg * ib};
        j[0] = {1 - Rp * icBc, -Rp * icBe, Rp * (icBe + icBc)};
        j[1] = {Rk * (ibBc + icBc), 1 + Rk * (ibBe + icBe), -Rk * (ibBe + ibBc + icBe + icBc)};
        j[2] = {-Rg * ibBc, -Rg * ibBe, 1 + Rg * (ibBe + ibBc)};
    };
    // With the collector at the supply and the rest at 0, ebe starts at 1 and ebc near 0, so no
    // large current enters the first step.
    CircuitVector<DataType, 3> x{Vbias, 0, 0};
    operatingPoint = SolveOperatingPoint(x, kOperatingPointIterations, DataType(kCircuitStepLimit),
                                         DataType(kCircuitPrecision), equations);
    // Vout rests at 0, so port 2, Vout - Vc, rests at -Vc. The defaults must be written before the
    // base Setup below, because its OnSetup call reads them.
    this->defaultOutputs[0] = 0;
    this->defaultOutputs[1] = x[1];
    this->defaultOutputs[2] = -x[0];
    this->defaultOutputs[3] = x[0];
    this->defaultOutputs[4] = x[2];
    TypedBaseFilter<DataType_>::Setup();
}

template <typename DataType_>
void TransistorClassAFilter<DataType_>::OnSetup()
{
    const auto fs = static_cast<DataType>(this->GetInputSamplingRate());
    // Trapezoidal conductance, 2 * C * rate: at 48000 Hz Ck gives 2 * 1.6e-4 * 48000 = 15.36 S.
    state.gCg = 2 * Cg * fs;
    state.gCo = 2 * Co * fs;
    state.gCk = 2 * Ck * fs;
    // At rest: every capacitor current 0.
    state.ik = state.gCk * this->defaultOutputs[1];
    // Signs follow SampleEquations: gCg * (vb - vin) + ig has to vanish at vin = 0, and likewise
    // gCo * vco + io.
    state.ig = -state.gCg * this->defaultOutputs[4];
    state.io = -state.gCo * this->defaultOutputs[2];
    statistics = {};
}

template <typename DataType_>
void TransistorClassAFilter<DataType_>::SampleEquations(const CircuitVector<DataType, 4>& x, DataType vin,
                                                        CircuitVector<DataType, 4>& f,
                                                        CircuitMatrix<DataType, 4>& j) const
{
    const Transistor& t = transistor;
    const DataType ve = x[0], vco = x[1], vc = x[2], vb = x[3];
    // The unknown is the capacitor voltage, so vout moves with both vc and vco; that puts 1 / Ro
    // in both columns of rows 1 and 2 of j.
    const DataType vout = vc + vco;
    const DataType ebe = std::exp((vb - ve) / t.Vt);
    const DataType ebc = std::exp((vb - vc) / t.Vt);
    const DataType ib = t.Is * ((ebe - 1) / t.Bf + (ebc - 1) / t.Br);
    const DataType ic = t.Is * ((ebe - ebc) - (ebc - 1) / t.Br);
    const DataType ibBe = t.Is / t.Vt * ebe / t.Bf;
    const DataType ibBc = t.Is / t.Vt * ebc / t.Br;
    const DataType icBe = t.Is / t.Vt * ebe;
    const DataType icBc = -t.Is / t.Vt * ebc * (1 + 1 / t.Br);

    // Row 0 sums currents into the emitter, the other rows currents out of their node. A sign
    // changed here must change in the same row of j too.
    f[0] = ib + ic + state.ik - ve * (1 / Rk + state.gCk);
    f[1] = vout / Ro + state.gCo * vco + state.io;
    f[2] = (vc - Vbias) / Rp + ic + vout / Ro;
    f[3] = state.gCg * (vb - vin) + state.ig + vb / Rg2 + (vb - Vbias) / Rg1 + ib;

    j[0] = {-(ibBe + icBe) - (1 / Rk + state.gCk), 0, -(ibBc + icBc), ibBe + ibBc + icBe + icBc};
    j[1] = {0, 1 / Ro + state.gCo, 1 / Ro, 0};
    j[2] = {-icBe, 1 / Ro, 1 / Rp + 1 / Ro - icBc, icBe + icBc};
    j[3] = {-ibBe, 0, -ibBc, state.gCg + 1 / Rg2 + 1 / Rg1 + ibBe + ibBc};
}

template <typename DataType_>
void TransistorClassAFilter<DataType_>::ProcessImpl(std::size_t samples)
{
    const DataType* input = this->inputs[0];
    DataType* const* out = this->outputs.data();
    CircuitVector<DataType, 4> f{};
    CircuitMatrix<DataType, 4> j{};
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(samples); ++i)
    {
        const DataType vin = input[i];
        const CircuitVector<DataType, 4> previous{out[1][i - 1], out[2][i - 1], out[3][i - 1], out[4][i - 1]};
        const auto equations = [this, vin](const CircuitVector<DataType, 4>& x, CircuitVector<DataType, 4>& fx,
                                           CircuitMatrix<DataType, 4>& jx) { SampleEquations(x, vin, fx, jx); };

        // The estimate: the circuit linearised at the previous state and
        // solved with this input, which is one Newton step from there.
        CircuitVector<DataType, 4> x = previous;
        equations(x, f, j);
        const CircuitVector<DataType, 4> d = SolveExact(j, f);
        for (int k = 0; k < 4; ++k)
            x[k] -= d[k];

        SolveAndWriteSample(x, previous, equations, statistics, out, i);

        // Trapezoidal update from the x the solve left, so it has to follow the solve. At rest ik
        // = gCk * Ve, and 2 * gCk * Ve - gCk * Ve leaves it unchanged.
        state.ik = 2 * state.gCk * x[0] - state.ik;
        state.ig = 2 * state.gCg * (vin - x[3]) - state.ig;
        state.io = -2 * state.gCo * x[1] - state.io;
    }
}

template class TransistorClassAFilter<double>;
} // namespace ATK
