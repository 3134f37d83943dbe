/*
 * Checks LinuxPlatform through its public calls: the observer list, the clock, instance ids, the
 * message-thread test and the creation of objects from shared libraries. For the library tests,
 * BuildLibrary writes small sources into a scratch folder and compiles them at run time, so those
 * tests need cc and c++ on the machine. CapturedLog takes over JUCE's logger to read what a failed
 * creation reports.
 */
#include "engine/LinuxPlatform.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <thread>

namespace
{
struct Observer : PlatformObserver
{
};

// Builds a shared library from C (or, with cplusplus, C++) source with the
// system compiler.
juce::File BuildLibrary(const juce::File& folder, const juce::String& name, const juce::String& source,
                        bool cplusplus = false)
{
    const auto c = folder.getChildFile(name + (cplusplus ? ".cpp" : ".c"));
    const auto so = folder.getChildFile("lib" + name + ".so");
    c.replaceWithText(source);
    // The single quotes keep a path with spaces as one argument to the shell.
    const juce::String command = juce::String(cplusplus ? "c++" : "cc") + " -shared -fPIC -o '" + so.getFullPathName() +
                                 "' '" + c.getFullPathName() + "'";
    // A failed build gives an empty File, which the callers catch by asserting existsAsFile().
    if (std::system(command.toRawUTF8()) != 0)
        return {};
    return so;
}

// Keeps the lines written to JUCE's logger while it lives.
struct CapturedLog : juce::Logger
{
    // The logger found here goes back in the destructor, so later messages don't reach a dead
    // object.
    CapturedLog() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& message) override { lines.add(message); }

    juce::Logger* previous;
    juce::StringArray lines;
};
} // namespace

TEST(LinuxPlatform, KeepsEachObserverOnce)
{
    LinuxPlatform platform;
    Observer a, b;
    platform.AddObserver(&a);
    platform.AddObserver(&a);
    platform.AddObserver(&b);
    // The second AddObserver(&a) adds nothing, so three calls leave two entries. RemoveObserver
    // returns how many it removed: 1, then 0.
    EXPECT_EQ(platform.GetObservers().size(), 2u);
    EXPECT_EQ(platform.RemoveObserver(&a), 1);
    EXPECT_EQ(platform.RemoveObserver(&a), 0);
    platform.ClearObservers();
    EXPECT_TRUE(platform.GetObservers().empty());
}

TEST(LinuxPlatform, NameTicksInstanceAndThreads)
{
    LinuxPlatform platform;
    EXPECT_EQ(platform.GetName(), "Linux");
    EXPECT_GE(platform.GetTicksPerSecond(), 1000000);
    const auto t0 = platform.GetTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double elapsed =
        static_cast<double>(platform.GetTicks() - t0) / static_cast<double>(platform.GetTicksPerSecond());
    // The lower bound sits 1 ms under the 20 ms sleep; the upper one leaves room for a slow
    // machine.
    EXPECT_GE(elapsed, 0.019);
    EXPECT_LT(elapsed, 2.0);

    const auto id = platform.GetInstanceId();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(platform.GetInstanceId(), id);
    EXPECT_NE(LinuxPlatform().GetInstanceId(), id);

    EXPECT_TRUE(platform.IsMessageThread());
    // Starts as true so that the check below passes only if the thread ran and got false; join()
    // finishes the write before it is read.
    bool onOtherThread = true;
    std::thread([&] { onOtherThread = platform.IsMessageThread(); }).join();
    EXPECT_FALSE(onOtherThread);
    EXPECT_FALSE(platform.SetParentWindow(nullptr, nullptr));
}

TEST(LinuxPlatform, CreatesObjectsFromLibraries)
{
    // TemporaryFile only picks an unused name and creates nothing, so the name can serve as a
    // folder.
    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE(folder.createDirectory());
    // New hands out the address of a static inside the library, so the pointer is valid only while
    // the library stays mapped.
    const auto withNew = BuildLibrary(folder, "withnew",
                                      "static int answer = 42;\n"
                                      "void* New(void) { return &answer; }\n");
    const auto withoutNew = BuildLibrary(folder, "withoutnew", "int Other(void) { return 1; }\n");
    ASSERT_TRUE(withNew.existsAsFile());
    ASSERT_TRUE(withoutNew.existsAsFile());

    LinuxPlatform platform;
    auto* object = static_cast<int*>(platform.CreateFromLibrary(withNew.getFullPathName()));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(*object, 42); // the library is still loaded while the object is used

    EXPECT_EQ(platform.CreateFromLibrary(withoutNew.getFullPathName()), nullptr);
    EXPECT_EQ(platform.CreateFromLibrary(folder.getChildFile("missing.so").getFullPathName()), nullptr);
    EXPECT_EQ(platform.CreateFromLibrary({}), nullptr);
    folder.deleteRecursively();
}

TEST(LinuxPlatform, LogsTheLibraryAndReasonWhenItsFactoryThrows)
{
    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE(folder.createDirectory());
    // extern "C" keeps the symbol named plain New; a mangled name would not be found, and nothing
    // would be thrown.
    const auto throwing = BuildLibrary(folder, "throwing",
                                       "#include <stdexcept>\n"
                                       "extern \"C\" void* New() { throw std::runtime_error(\"no licence\"); }\n",
                                       true);
    ASSERT_TRUE(throwing.existsAsFile());

    LinuxPlatform platform;
    // Installed after the build, so the single line expected below comes from CreateFromLibrary.
    CapturedLog log;
    EXPECT_EQ(platform.CreateFromLibrary(throwing.getFullPathName()), nullptr);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].contains(throwing.getFullPathName())) << log.lines[0];
    EXPECT_TRUE(log.lines[0].contains("no licence")) << log.lines[0];
    folder.deleteRecursively();
}
