#pragma once

// Helpers shared by the tuning-library tests: scratch files, outside tools,
// text-to-record shortcuts and the expected-error check.

#include "modules/midi/tunings/KbmFile.h"
#include "modules/midi/tunings/ScalaText.h"
#include "modules/midi/tunings/SclFile.h"
#include "modules/midi/tunings/Tuning.h"
#include "modules/midi/tunings/TuningError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace TuningTest
{

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        path = std::filesystem::temp_directory_path() /
               ("tonvik-tunings-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path file = path / name;
        std::ofstream out(file, std::ios::binary);
        out << bytes;
        return file.string();
    }
    std::string Path(const std::string& name) const { return (path / name).string(); }

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }
    std::filesystem::path path;
};

// Standard output of a shell command; the exit status goes to status.
inline std::string RunCommand(const std::string& command, int& status)
{
    std::string out;
    status = -1;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            out += line;
        status = pclose(pipe);
    }
    return out;
}

inline Tunings::Scale Scl(const std::string& text)
{
    std::istringstream in(text);
    return Tunings::ParseSclText(in);
}

inline Tunings::KeyboardMapping Kbm(const std::string& text)
{
    std::istringstream in(text);
    return Tunings::ParseKbmText(in);
}

// The whole message of the TuningError that action throws; a failure of the
// test when it throws nothing or something else.
inline std::string ErrorOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const Tunings::TuningError& error)
    {
        return error.Message();
    }
    catch (const std::exception& other)
    {
        ADD_FAILURE() << "not a TuningError: " << other.what();
        return {};
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

// 12 keys, each on its own degree, middle note 60, reference key and
// frequency as given, octave degree 12.
inline std::string IdentityKbm(int reference, const std::string& frequency)
{
    return "! identity\n12\n0\n127\n60\n" + std::to_string(reference) + "\n" + frequency +
           "\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
}

} // namespace TuningTest
