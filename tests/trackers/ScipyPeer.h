#pragma once

// SciPy and NumPy as the judge of the filter routines: a Python script runs
// in Debian's interpreter and prints named rows of numbers
// ("name v1 v2 ..."), which the test reads back by name.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace scipypeer
{
using Rows = std::map<std::string, std::vector<double>>;

// Rows "name v1 v2 ..." of a peer's output, by name (a row's numbers end at
// the first word that is not one).
inline Rows ParseRows(const std::string& output)
{
    Rows rows;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::string name;
        words >> name;
        std::vector<double>& values = rows[name];
        double v = 0.0;
        while (words >> v)
            values.push_back(v);
    }
    return rows;
}

// Runs a shell command, its standard output and errors appended to output;
// true when it exited with 0 (a failed expectation, with the output, when not).
inline bool RunCommand(const std::string& command, std::string& output)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    return status == 0;
}

// Runs script (numpy as np and scipy.signal as signal are imported, and
// row(name, values) prints a row with full precision); empty on failure.
inline Rows Run(const std::string& script)
{
    const juce::TemporaryFile file(".py");
    file.getFile().replaceWithText("import numpy as np\n"
                                   "from scipy import signal\n"
                                   "def row(name, values):\n"
                                   "    print(name, ' '.join(repr(float(v)) for v in np.ravel(values)))\n" +
                                   script);
    const std::string command = "/usr/bin/python3 \"" + file.getFile().getFullPathName().toStdString() + "\" 2>&1";
    std::string output;
    if (!RunCommand(command, output))
        return {};
    return ParseRows(output);
}

// Values as a Python list literal.
inline std::string List(const std::vector<double>& values)
{
    std::ostringstream text;
    text.precision(17);
    text << "[";
    for (size_t i = 0; i < values.size(); ++i)
        text << (i > 0 ? ", " : "") << values[i];
    text << "]";
    return text.str();
}
} // namespace scipypeer
