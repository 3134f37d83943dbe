/*
 * Computes the node voltages of a triode stage sample by sample, with the tube currents and their
 * slopes supplied by the tube member. Setup solves the resting point and publishes it as default
 * outputs, from which OnSetup, called by the base Setup, builds the capacitor histories.
 * ProcessImpl starts each solve from the voltages in the previous output sample and then moves the
 * histories on, so blocks have to be processed in sequence. Evaluating the equations changes tube,
 * which is why SampleEquations is not const.
 */
#include "effects/atk/Triode2Filter.h"

#include <cstddef>

namespace ATK
{
template <typename DataType_, typename TriodeFunction>
Triode2Filter<DataType_, TriodeFunction>::Triode2Filter() : TypedBaseFilter<DataType_>(1, 5)
{
    this->SetInputDelay(1);
    // One past output sample per port lets ProcessImpl read out[k][-1] when a block begins.
    this->SetOutputDelay(1);
}

template <typename DataType_, typename TriodeFunction>
Triode2Filter<DataType_, TriodeFunction>::~Triode2Filter() = default;

template <typename DataType_, typename TriodeFunction>
const OperatingPointReport& Triode2Filter<DataType_, TriodeFunction>::GetOperatingPointReport() const
{
    return operatingPoint;
}

template <typename DataType_, typename TriodeFunction>
const NewtonStatistics& Triode2Filter<DataType_, TriodeFunction>::GetNewtonStatistics() const
{
    return statistics;
}

template <typename DataType_, typename TriodeFunction>
void Triode2Filter<DataType_, TriodeFunction>::Setup()
{
    // Capacitors open, input and output at 0: the plate, grid and cathode
    // equations over (Vp, Vg, Vk).
    const auto equations = [this](const CircuitVector<DataType, 3>& x, CircuitVector<DataType, 3>& f,
                                  CircuitMatrix<DataType, 3>& j) {
        const DataType vp = x[0], vg = x[1], vk = x[2];
        // The slope getters take no arguments and refer to the preceding current call, so each
        // must be read before the tube is evaluated at another point.
        const DataType ig = tube.GridCurrent(vg - vk);
        const DataType gs = tube.GridCurrentSlope();
        const DataType ik = tube.CathodeCurrent(vp - vk, vg - vk);
        const DataType kg = tube.CathodeCurrentGridSlope();
        const DataType kp = tube.CathodeCurrentPlateSlope();
        // The cathode current ik includes the grid current, so only ik - ig flows through the
        // plate resistor, while all of ik flows through Rk.
        f = {vp - VBias + Rp * (ik - ig), vg + Rg * ig, vk - Rk * ik};
        j[0] = {1 + Rp * kp, Rp * (kg - gs), Rp * (gs - kp - kg)};
        j[1] = {0, 1 + Rg * gs, -Rg * gs};
        j[2] = {-Rk * kp, -Rk * kg, 1 + Rk * (kp + kg)};
    };
    // The plate starts at the supply. With steps of at most 10 V, 20 iterations can bring it down
    // by 200 V at most, from 300 V to 100 V.
    CircuitVector<DataType, 3> x{VBias, 0, 0};
    operatingPoint = SolveOperatingPoint(x, kOperatingPointIterations, DataType(kCircuitStepLimit),
                                         DataType(kCircuitPrecision), equations);
    this->defaultOutputs[0] = 0;
    this->defaultOutputs[1] = x[2];
    // Port 2 is Vout - Vp with Vout at 0. OnSetup reads these values during the base Setup call,
    // so they have to be in place first.
    this->defaultOutputs[2] = -x[0];
    this->defaultOutputs[3] = x[0];
    this->defaultOutputs[4] = x[1];
    TypedBaseFilter<DataType_>::Setup();
}

template <typename DataType_, typename TriodeFunction>
void Triode2Filter<DataType_, TriodeFunction>::OnSetup()
{
    const auto fs = static_cast<DataType>(this->GetInputSamplingRate());
    // At 48000 Hz, Co gives 2 * 2.2e-8 * 48000 = 0.002112 S; all three conductances scale with the
    // rate and must be rebuilt when it changes.
    state.gCo = 2 * Co * fs;
    state.gCk = 2 * Ck * fs;
    state.gCpg = 2 * Cpg * fs;
    // At rest: every capacitor current 0.
    state.ik = state.gCk * this->defaultOutputs[1];
    state.io = -state.gCo * this->defaultOutputs[2];
    // Makes the plate-to-grid current pg, gCpg * (vp - vg) - ipg, exactly 0 at the resting
    // voltages.
    state.ipg = state.gCpg * (this->defaultOutputs[3] - this->defaultOutputs[4]);
    statistics = {};
}

template <typename DataType_, typename TriodeFunction>
void Triode2Filter<DataType_, TriodeFunction>::SampleEquations(const CircuitVector<DataType, 4>& x, DataType vin,
                                                               CircuitVector<DataType, 4>& f,
                                                               CircuitMatrix<DataType, 4>& j)
{
    const DataType vk = x[0], vco = x[1], vp = x[2], vg = x[3];
    const DataType vout = vp + vco;
    const DataType ig = tube.GridCurrent(vg - vk);
    const DataType gs = tube.GridCurrentSlope();
    // This ik is the tube's cathode current; state.ik is the history term of the cathode
    // capacitor. Both enter f[0].
    const DataType ik = tube.CathodeCurrent(vp - vk, vg - vk);
    const DataType kg = tube.CathodeCurrentGridSlope();
    const DataType kp = tube.CathodeCurrentPlateSlope();
    const DataType ip = ik - ig;
    // Leaves the plate and enters the grid, hence + pg in f[2] and - pg in f[3], and gCpg with
    // opposite signs in the matching Jacobian entries.
    const DataType pg = state.gCpg * (vp - vg) - state.ipg; // plate to grid

    f[0] = ip + ig + state.ik - vk * (1 / Rk + state.gCk);
    f[1] = vout / Ro + state.gCo * vco + state.io;
    f[2] = (vp - VBias) / Rp + ip + vout / Ro + pg;
    f[3] = (vg - vin) / Rg + ig - pg;

    // No gs here: ip + ig is ik again, so the grid current's slope cancels out of the cathode row.
    j[0] = {-kp - kg - (1 / Rk + state.gCk), 0, kp, kg};
    j[1] = {0, 1 / Ro + state.gCo, 1 / Ro, 0};
    j[2] = {gs - kp - kg, 1 / Ro, 1 / Rp + kp + 1 / Ro + state.gCpg, kg - gs - state.gCpg};
    j[3] = {-gs, 0, -state.gCpg, 1 / Rg + gs + state.gCpg};
}

template <typename DataType_, typename TriodeFunction>
void Triode2Filter<DataType_, TriodeFunction>::ProcessImpl(std::size_t samples)
{
    const DataType* input = this->inputs[0];
    DataType* const* out = this->outputs.data();
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(samples); ++i)
    {
        const DataType vin = input[i];
        // The index is signed so that i - 1 is -1 for the first sample, which reaches the last
        // sample of the previous block or, after a Setup, the default outputs.
        const CircuitVector<DataType, 4> previous{out[1][i - 1], out[2][i - 1], out[3][i - 1], out[4][i - 1]};
        const auto equations = [this, vin](const CircuitVector<DataType, 4>& x, CircuitVector<DataType, 4>& fx,
                                           CircuitMatrix<DataType, 4>& jx) { SampleEquations(x, vin, fx, jx); };

        CircuitVector<DataType, 4> x = previous;
        SolveAndWriteSample(x, previous, equations, statistics, out, i);

        // Each history becomes twice its conductance term minus the old history. With x at the
        // resting voltages the values repeat, so silence causes no drift.
        state.ik = 2 * state.gCk * x[0] - state.ik;
        state.io = -2 * state.gCo * x[1] - state.io;
        state.ipg = 2 * state.gCpg * (x[2] - x[3]) - state.ipg;
    }
}

template class Triode2Filter<double, DempwolfTriodeFunction<double>>;
} // namespace ATK
