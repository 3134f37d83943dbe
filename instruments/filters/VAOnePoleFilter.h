#pragma once

// One trapezoidal (zero-delay) one-pole stage of the virtual-analogue ladder.
// The ladder that owns four of them sets alpha and beta directly and solves
// the global feedback itself; a stage adds its own feedback input to what it
// receives and reports its contribution to the ladder's feedback sum.
//
// Threads: whoever owns the ladder (the audio thread in every use).
class VAOnePoleFilter
{
public:
    virtual ~VAOnePoleFilter() = default;

    // One sample through the stage: the low-pass output (or the high-pass
    // remainder when lowPass is off).
    double Process(double x)
    {
        const double xs = gamma * x + feedback + epsilon * FeedbackOutput();
        const double v = (a0 * xs - z1) * alpha;
        const double lp = v + z1;
        z1 = v + lp;
        return lowPass ? lp : xs - lp;
    }

    // This stage's share of the ladder's feedback sum.
    double FeedbackOutput() const { return beta * (z1 + feedback * delta); }

    void Reset()
    {
        z1 = 0.0;
        feedback = 0.0;
    }

    double alpha = 1.0; // feed-forward coefficient G
    double beta = 0.0;  // weight of this stage in the ladder's feedback
    double gamma = 1.0; // input gain
    double delta = 0.0; // gain of the feedback input inside the feedback term
    double epsilon = 0.0;
    double a0 = 1.0; // gain before the integrator
    double feedback = 0.0;
    double cutoff = 0.0; // Hz; the ladder sets alpha and beta instead
    double sampleRate = 44100.0;
    bool lowPass = true;
    double z1 = 0.0; // integrator state
};
