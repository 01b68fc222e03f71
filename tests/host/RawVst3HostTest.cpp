// The built VST3 driven by the project's own raw host (tests/host/rawhost/) through calls outside the usual
// contract: each case runs in a child process of its own, so that a crash fails that case alone, and the case
// checks its output itself (finite; silent where the plug-in cannot run; the same as without the call where the
// call must change nothing).

#include "host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#ifndef SORDEL_TEST_RAW_VST3_HOST
#error "SORDEL_TEST_RAW_VST3_HOST must name the built raw VST3 host"
#endif

namespace
{
struct ChildResult
{
    bool exited = false, timedOut = false;
    int exitCode = -1, signal = 0;
    std::string output;
};

// Runs the raw host with the arguments in a forked child, with a bound on its time; its output is kept.
ChildResult runRawHost(const std::vector<std::string>& args, std::chrono::seconds bound)
{
    ChildResult result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return result;
    std::vector<std::string> argv = {
        SORDEL_TEST_RAW_VST3_HOST,
        hosttest::builtPlugin(sordelhost::PluginFormat::vst3).getFullPathName().toStdString()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execv(raw[0], raw.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    for (bool open = true;;)
    {
        if (open)
        {
            pollfd p{pipeEnds[0], POLLIN, 0};
            if (poll(&p, 1, 50) > 0)
            {
                char chunk[4096];
                const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
                if (got > 0)
                    result.output.append(chunk, static_cast<std::size_t>(got));
                else
                    open = false;
            }
        }
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!open && waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
    }
    close(pipeEnds[0]);
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

constexpr std::chrono::seconds kCaseBound{240};

// Every case the raw host has, and why one is not run.
struct RawCase
{
    const char* name;
    const char* skipped; // nullptr: run
};

const RawCase kCases[] = {
    {"usual-set-up", nullptr},
    {"before-set-up", nullptr},
    {"before-activation", nullptr},
    {"rate-0", nullptr},
    {"rate-1", nullptr},
    {"rate-100", nullptr},
    {"rate-300", nullptr},
    {"rate-500", nullptr},
    {"rate-1000", nullptr},
    {"rate-10MHz", nullptr},
    {"rate-negative", nullptr},
    {"rate-nan", nullptr},
    {"rate-inf", nullptr},
    {"nan-controller", nullptr},
    {"nan-block-changes", nullptr},
    {"out-of-range-controller", nullptr},
    {"out-of-range-block-changes", nullptr},
    {"odd-buffers", nullptr},
    {"block-beyond-maximum",
     "JUCE 7.0.5's VST3 wrapper (JuceVST3Component::processAudio) copies a block beyond the set-up's maximum into "
     "buffers of that maximum before the plug-in is called, and writes past them (its control plug-in does the "
     "same): the plug-in cannot guard it. What the plug-in controls, a block longer than prepared going through in "
     "pieces, is tested in HostCalls.ABlockLongerThanPreparedGoesThroughInPiecesOfThePreparedSize"},
    {"bus-count-without-arrays",
     "JUCE 7.0.5's VST3 wrapper reads the bus arrays a block counts buses in (countValidBuses) before the plug-in is "
     "called, and crashes when the host gives none: the plug-in cannot guard it"},
};

// The case's name in the test's name and messages.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

TEST(RawVst3Host, ListsTheCasesThisTestKnows)
{
    hosttest::TemporaryHome home;
    const auto listed = runRawHost({"--list"}, kCaseBound);
    ASSERT_TRUE(listed.exited) << listed.output;
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::string expected;
    for (const auto& c : kCases)
        expected += std::string(c.name) + "\n";
    EXPECT_EQ(listed.output, expected);
}

class RawVst3HostCase : public testing::TestWithParam<RawCase>
{
};

TEST_P(RawVst3HostCase, RunsWithoutACrashAndGivesSaneOutput)
{
    const auto& c = GetParam();
    if (c.skipped != nullptr)
        GTEST_SKIP() << c.skipped;
    hosttest::TemporaryHome home; // the plug-in's vault looks at the captures folder under HOME
    const auto result = runRawHost({c.name}, kCaseBound);
    EXPECT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.signal, 0) << "the host died of signal " << result.signal << "\n" << result.output;
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.output;
}

std::string caseName(const testing::TestParamInfo<RawCase>& info)
{
    std::string name = info.param.name;
    for (auto& ch : name)
        if (ch == '-')
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RawVst3HostCase, testing::ValuesIn(kCases), caseName);
} // namespace
