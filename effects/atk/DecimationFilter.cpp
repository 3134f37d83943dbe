/*
 * Thins the signal port by port, stepping through the input by the factor that OnSetup must have
 * worked out before the pass.
 */
#include "effects/atk/DecimationFilter.h"

namespace ATK
{
template <typename DataType_>
DecimationFilter<DataType_>::DecimationFilter(int64_t ports) : TypedBaseFilter<DataType_>(ports, ports)
{
}

template <typename DataType_>
DecimationFilter<DataType_>::~DecimationFilter() = default;

template <typename DataType_>
int64_t DecimationFilter<DataType_>::GetDecimationFactor() const
{
    return decimationFactor;
}

template <typename DataType_>
void DecimationFilter<DataType_>::OnSetup()
{
    const int64_t in = this->GetInputSamplingRate();
    const int64_t out = this->GetOutputSamplingRate();
    // 96000 to 48000 gives 2; 48000 to 44100 leaves a remainder and gives 0. The zero test comes
    // first to guard the modulo.
    decimationFactor = out != 0 && in % out == 0 ? in / out : 0;
}

template <typename DataType_>
void DecimationFilter<DataType_>::ProcessImpl(std::size_t samples)
{
    const auto factor = static_cast<std::size_t>(decimationFactor);
    for (std::size_t port = 0; port < this->inputs.size() && port < this->outputs.size(); ++port)
    {
        const DataType* in = this->inputs[port];
        DataType* out = this->outputs[port];
        // The count is of outputs: 3 of them at factor 4 read in[0], in[4] and in[8].
        for (std::size_t k = 0; k < samples; ++k)
            out[k] = in[k * factor];
    }
}

template class DecimationFilter<float>;
} // namespace ATK
