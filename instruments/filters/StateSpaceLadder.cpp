/*
 * Computes a four-state feedback filter as matrix arithmetic at an oversampled rate. Discretise
 * sets the parameter-dependent entries of a, inverts I - g a and derives ad, bd and cd, which
 * Process applies to the state for each oversampled sample. Prepare must come before Process, as
 * it designs the oversamplers and clears the state; Discretise must run again when a parameter or
 * the base rate changes. Matrices are indexed [column][row].
 */
#include "instruments/filters/StateSpaceLadder.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kStateSpacePi = 3.14159265358979323846;
// The input is raised by this before the oversampler and lowered after it.
constexpr float kLadderHeadroom = 5.0f;

// The inverse of m (columns of rows) by cofactors; false when singular.
bool Invert(const float (&m)[4][4], float (&inverse)[4][4])
{
    // Work on rows: r[i][j] = m[j][i].
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = m[j][i];
    float inv[16];
    inv[0] = r[5] * r[10] * r[15] - r[5] * r[11] * r[14] - r[9] * r[6] * r[15] + r[9] * r[7] * r[14] +
             r[13] * r[6] * r[11] - r[13] * r[7] * r[10];
    inv[4] = -r[4] * r[10] * r[15] + r[4] * r[11] * r[14] + r[8] * r[6] * r[15] - r[8] * r[7] * r[14] -
             r[12] * r[6] * r[11] + r[12] * r[7] * r[10];
    inv[8] = r[4] * r[9] * r[15] - r[4] * r[11] * r[13] - r[8] * r[5] * r[15] + r[8] * r[7] * r[13] +
             r[12] * r[5] * r[11] - r[12] * r[7] * r[9];
    inv[12] = -r[4] * r[9] * r[14] + r[4] * r[10] * r[13] + r[8] * r[5] * r[14] - r[8] * r[6] * r[13] -
              r[12] * r[5] * r[10] + r[12] * r[6] * r[9];
    inv[1] = -r[1] * r[10] * r[15] + r[1] * r[11] * r[14] + r[9] * r[2] * r[15] - r[9] * r[3] * r[14] -
             r[13] * r[2] * r[11] + r[13] * r[3] * r[10];
    inv[5] = r[0] * r[10] * r[15] - r[0] * r[11] * r[14] - r[8] * r[2] * r[15] + r[8] * r[3] * r[14] +
             r[12] * r[2] * r[11] - r[12] * r[3] * r[10];
    inv[9] = -r[0] * r[9] * r[15] + r[0] * r[11] * r[13] + r[8] * r[1] * r[15] - r[8] * r[3] * r[13] -
             r[12] * r[1] * r[11] + r[12] * r[3] * r[9];
    inv[13] = r[0] * r[9] * r[14] - r[0] * r[10] * r[13] - r[8] * r[1] * r[14] + r[8] * r[2] * r[13] +
              r[12] * r[1] * r[10] - r[12] * r[2] * r[9];
    inv[2] = r[1] * r[6] * r[15] - r[1] * r[7] * r[14] - r[5] * r[2] * r[15] + r[5] * r[3] * r[14] +
             r[13] * r[2] * r[7] - r[13] * r[3] * r[6];
    inv[6] = -r[0] * r[6] * r[15] + r[0] * r[7] * r[14] + r[4] * r[2] * r[15] - r[4] * r[3] * r[14] -
             r[12] * r[2] * r[7] + r[12] * r[3] * r[6];
    inv[10] = r[0] * r[5] * r[15] - r[0] * r[7] * r[13] - r[4] * r[1] * r[15] + r[4] * r[3] * r[13] +
              r[12] * r[1] * r[7] - r[12] * r[3] * r[5];
    inv[14] = -r[0] * r[5] * r[14] + r[0] * r[6] * r[13] + r[4] * r[1] * r[14] - r[4] * r[2] * r[13] -
              r[12] * r[1] * r[6] + r[12] * r[2] * r[5];
    inv[3] = -r[1] * r[6] * r[11] + r[1] * r[7] * r[10] + r[5] * r[2] * r[11] - r[5] * r[3] * r[10] -
             r[9] * r[2] * r[7] + r[9] * r[3] * r[6];
    inv[7] = r[0] * r[6] * r[11] - r[0] * r[7] * r[10] - r[4] * r[2] * r[11] + r[4] * r[3] * r[10] +
             r[8] * r[2] * r[7] - r[8] * r[3] * r[6];
    inv[11] = -r[0] * r[5] * r[11] + r[0] * r[7] * r[9] + r[4] * r[1] * r[11] - r[4] * r[3] * r[9] -
              r[8] * r[1] * r[7] + r[8] * r[3] * r[5];
    inv[15] = r[0] * r[5] * r[10] - r[0] * r[6] * r[9] - r[4] * r[1] * r[10] + r[4] * r[2] * r[9] + r[8] * r[1] * r[6] -
              r[8] * r[2] * r[5];
    // Expands along r's first row, whose cofactors are already in inv[0], inv[4], inv[8] and
    // inv[12].
    const float det = r[0] * inv[0] + r[1] * inv[4] + r[2] * inv[8] + r[3] * inv[12];
    // On failure inverse is left unwritten, so the caller must not read it.
    if (det == 0.0f || !std::isfinite(det))
        return false;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            inverse[j][i] = inv[i * 4 + j] / det;
    return true;
}
} // namespace

// The initialiser of a lists columns: the second, {1, 0, -1, 0}, adds x1 to x0' and subtracts it
// from x2'. With ad the identity and bd and cd zero, the ladder puts out 0 until Discretise runs.
// oversamplers points into this object, so a memberwise copy would go on using the source's
// filters.
StateSpaceLadder::StateSpaceLadder()
    : a{{0, -1, 0, 0}, {1, 0, -1, 0}, {0, 0, 0, -1}, {0, 0, 1, 0}}, b{1, 0, 0, 0}, c{0, 0, 0, -1}, ad{}, bd{}, cd{},
      oversamplers{&oversampler1, &oversampler2, &oversampler4, &oversampler8, &oversampler16}
{
    for (int i = 0; i < 4; ++i)
        ad[i][i] = 1.0f;
}

void StateSpaceLadder::Prepare(double sampleRate)
{
    // Designs all five, so that oversamplerIndex can take each value from 0 to 4 without a new
    // design.
    for (BaseOversampling* o : oversamplers)
        o->Prepare(sampleRate);
    std::fill(state, state + 4, 0.0f);
}

void StateSpaceLadder::Discretise(double fc, double q, double r, double newDrive, double fs)
{
    // Only these three entries depend on the parameters: q = 1 and r = 0.5 give -1, -1 and 1.
    a[0][0] = static_cast<float>(-2.0 * r);
    a[2][2] = static_cast<float>(-2.0 * r);
    a[3][0] = static_cast<float>(4.0 * q * r * r);

    // For fc = 1,000 Hz, fs = 48,000 Hz and factor 2, w is 0.0327. It must stay below pi / 2, that
    // is fc below half the oversampled rate, or tan changes sign.
    const float w = static_cast<float>(kStateSpacePi * fc / (static_cast<double>(Factor()) * fs));
    g = std::tan(w);

    const float gd = g;
    float m[4][4];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            m[col][row] = (row == col ? 1.0f : 0.0f) - gd * a[col][row];
    float minv[4][4];
    // A singular matrix leaves ad, bd and cd as they were, while drive and makeup below still take
    // their new values.
    if (Invert(m, minv))
    {
        // ad = I + 2g Minv a; bd = 2g Minv b; cd = c Minv; dd = c . b.
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
            {
                // I + 2g Minv a equals Minv (I + g a), because I + g a = (I - g a) + 2g a; this
                // form needs no second matrix.
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                    sum += minv[k][row] * a[col][k];
                ad[col][row] = static_cast<float>((row == col ? 1.0f : 0.0f) + 2.0f * gd * sum);
            }
        for (int row = 0; row < 4; ++row)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += minv[k][row] * b[k];
            bd[row] = 2.0f * gd * sum;
        }
        for (int col = 0; col < 4; ++col)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += c[k] * minv[col][k];
            cd[col] = static_cast<float>(sum);
        }
    }
    dd = c[0] * b[0] + c[1] * b[1] + c[2] * b[2] + c[3] * b[3];

    drive = static_cast<float>(newDrive);
    // drive must not be 0. The makeup gain never attenuates: drive 0.1 gives 1, drive 10 gives
    // 5.62.
    inverseDrive = 1.0f / drive;
    makeup = std::max(1.0f, std::pow(drive, 0.75f));
}

float StateSpaceLadder::Process(float x)
{
    BaseOversampling& oversampler = *oversamplers[oversamplerIndex];
    oversampler.Upsample(kLadderHeadroom * x);
    float* buffer = oversampler.GetBuffer();
    const int count = Factor();
    for (int i = 0; i < count; ++i)
    {
        const float u = buffer[i];
        // The next state is collected in z first, because the later rows and y still need the old
        // state.
        float z[4];
        for (int row = 0; row < 4; ++row)
            z[row] = ad[0][row] * state[0] + ad[1][row] * state[1] + ad[2][row] * state[2] + ad[3][row] * state[3] +
                     bd[row] * u;
        const float y = cd[0] * state[0] + cd[1] * state[1] + cd[2] * state[2] + cd[3] * state[3] + dd * u;
        // Dividing by drive keeps the slope at 1 for small values and bounds the state to 1 /
        // drive: +-0.1 for drive 10, +-10 for drive 0.1. state[1] stays linear.
        state[0] = std::tanh(drive * z[0]) * inverseDrive;
        state[1] = z[1];
        state[2] = std::tanh(drive * z[2]) * inverseDrive;
        state[3] = std::tanh(drive * z[3]) * inverseDrive;
        buffer[i] = makeup * y;
    }
    return oversampler.Downsample() / kLadderHeadroom;
}
