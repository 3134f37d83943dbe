// The circuit stages against ngspice, an independent circuit simulator, on
// the same circuits (the netlists in spice/ beside this file): the DC
// operating point of its .op analysis, and the output of its transient
// analysis for a 1 kHz sine next to the stage's at 96 kHz.
#include "effects/atk/InPointerFilter.h"
#include "effects/atk/TransistorClassAFilter.h"
#include "effects/atk/Triode2Filter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
constexpr int kSpiceRate = 96000;
constexpr int kSpiceSamples = 480; // 5 ms
constexpr double kSpiceFrequency = 1000;

struct SpiceRun
{
    std::map<std::string, double> operatingPoint; // "v(c)" -> volts
    bool transientAborted = false;
    std::vector<double> output; // v(out) at k / kSpiceRate
};

// Runs ngspice in batch mode on `netlist` (from tests/effects/spice) with
// node "in" driven by a sine of `amplitude` volts: the .op voltages of
// `nodes`, then a transient analysis linearised onto the stage's sample
// times.
SpiceRun RunNgspice(const std::string& netlist, double amplitude, const std::vector<std::string>& nodes)
{
    // CTest runs the two circuits side by side: each run gets a folder of
    // its own, named after the process and the netlist.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("tonvik_spice-" + juce::String(getpid()) + "-" + netlist);
    folder.createDirectory();
    const juce::File data = folder.getChildFile("out.txt");
    const juce::File circuit = juce::File(TONVIK_SOURCE_DIR).getChildFile("tests/effects/spice").getChildFile(netlist);
    std::ostringstream driver;
    driver.precision(17);
    driver << "driver for " << netlist << "\n"
           << ".include \"" << circuit.getFullPathName() << "\"\n"
           << "Vin in 0 DC 0 SIN(0 " << amplitude << " " << kSpiceFrequency << ")\n"
           << ".options RELTOL=1e-7 VNTOL=1e-10 ABSTOL=1e-15\n"
           << ".control\nset numdgt=12\nop\nprint";
    for (const auto& node : nodes)
        driver << " v(" << node << ")";
    driver << "\ntran " << 1.0 / kSpiceRate << " " << static_cast<double>(kSpiceSamples) / kSpiceRate << " 0 1e-7\n"
           << "linearize v(out)\nwrdata " << data.getFullPathName() << " v(out)\n.endc\n.end\n";
    const juce::File driverFile = folder.getChildFile("driver.cir");
    driverFile.replaceWithText(driver.str());

    SpiceRun run;
    juce::ChildProcess spice;
    if (spice.start(juce::StringArray{"ngspice", "-b", driverFile.getFullPathName()}))
    {
        std::istringstream text(spice.readAllProcessOutput().toStdString());
        spice.waitForProcessToFinish(30000);
        for (std::string line; std::getline(text, line);)
        {
            if (line.find("aborted") != std::string::npos)
                run.transientAborted = true;
            std::istringstream words(line);
            std::string name, equals;
            double value = 0;
            if (words >> name >> equals >> value && equals == "=")
                run.operatingPoint[name] = value;
        }
        std::istringstream rows(data.loadFileAsString().toStdString());
        for (double time = 0, value = 0; rows >> time >> value;)
            run.output.push_back(value);
    }
    folder.deleteRecursively();
    return run;
}

// The stage's five ports for a sine of `amplitude` volts at 96 kHz, from rest.
template <typename Stage>
std::vector<std::array<double, 5>> RunStage(Stage& stage, double amplitude)
{
    std::vector<float> x(kSpiceSamples + 1);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] =
            static_cast<float>(amplitude * std::sin(2 * M_PI * kSpiceFrequency * static_cast<double>(i) / kSpiceRate));
    ATK::InPointerFilter<float> in(1, false);
    in.SetInputSamplingRate(kSpiceRate);
    stage.SetInputSamplingRate(kSpiceRate);
    stage.SetInputPort(0, &in, 0);
    in.SetPointer(x.data(), x.size());
    stage.Process(x.size());
    std::vector<std::array<double, 5>> ports(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        for (int64_t k = 0; k < 5; ++k)
            ports[i][static_cast<std::size_t>(k)] = stage.GetOutputArray(k)[i];
    return ports;
}

// Vout against ngspice's v(out): within 0.5% of the peak at every sample.
void ExpectSameOutput(const std::vector<std::array<double, 5>>& ports, const SpiceRun& run)
{
    ASSERT_FALSE(run.transientAborted);
    const std::vector<double>& spice = run.output;
    ASSERT_EQ(spice.size(), ports.size());
    double peak = 0, worst = 0;
    for (std::size_t i = 0; i < spice.size(); ++i)
    {
        peak = std::max(peak, std::fabs(spice[i]));
        worst = std::max(worst, std::fabs(ports[i][0] - spice[i]));
    }
    EXPECT_GT(peak, 0.005);
    EXPECT_LT(worst, 0.005 * peak) << "peak " << peak;
}

TEST(CircuitSpice, TransistorStageMatchesNgspice)
{
    const SpiceRun spice = RunNgspice("ClassATransistorStage.cir", 0.01, {"c", "e", "b"});
    ASSERT_EQ(spice.operatingPoint.size(), 3u) << "ngspice did not run (scripts/setup-deps.sh installs it)";
    ATK::TransistorClassAFilter<double> stage;
    const auto ports = RunStage(stage, 0.01);
    // The history in front of the pass is the DC point the stage solved.
    EXPECT_NEAR(stage.GetOutputArray(3)[-1], spice.operatingPoint.at("v(c)"), 1e-4);
    EXPECT_NEAR(stage.GetOutputArray(1)[-1], spice.operatingPoint.at("v(e)"), 1e-4);
    EXPECT_NEAR(stage.GetOutputArray(4)[-1], spice.operatingPoint.at("v(b)"), 1e-4);
    ExpectSameOutput(ports, spice);
}

TEST(CircuitSpice, TriodeStageMatchesNgspice)
{
    const SpiceRun spice = RunNgspice("TriodeStage.cir", 1.0, {"p", "g", "k"});
    ASSERT_EQ(spice.operatingPoint.size(), 3u) << "ngspice did not run (scripts/setup-deps.sh installs it)";
    ATK::Triode2Filter<double, ATK::DempwolfTriodeFunction<double>> stage;
    const auto ports = RunStage(stage, 1.0);
    EXPECT_NEAR(stage.GetOutputArray(3)[-1], spice.operatingPoint.at("v(p)"), 1e-4);
    EXPECT_NEAR(stage.GetOutputArray(4)[-1], spice.operatingPoint.at("v(g)"), 1e-4);
    EXPECT_NEAR(stage.GetOutputArray(1)[-1], spice.operatingPoint.at("v(k)"), 1e-4);
    ExpectSameOutput(ports, spice);
}
} // namespace
