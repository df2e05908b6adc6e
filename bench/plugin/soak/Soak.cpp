// Live-use soak: one thread plays blocks (256 samples unless told) at 48 kHz in real time
// with random automation of every parameter, another restores states and
// picks programs about 50 times a second, as a host's message thread would.
// Reports each block's CPU time on the audio thread and what preceded the
// long ones.
//
//   quorvane_soak [seconds = 60] [wet modes, e.g. 0,5,12; "all" = every mode] [block size = 256]

#include "plugin/FactoryPresets.h"
#include "plugin/QuorvaneProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
// Fixed rate: every timing figure follows from it and the block size, e.g. 256 samples give a
// 5.333 ms period.
constexpr double sampleRate = 48000.0;
// Used as nextInt (5) == 0 below, a one-in-five chance each block, so at 256 samples a change
// lands about every 26.7 ms.
constexpr int automationInterval = 5; // blocks per change, on average
// 50 operations a second; each wake is scheduled from the previous target, not from when the
// thread woke, so slow operations do not stretch the rate.
constexpr auto stateOperationPeriod = std::chrono::milliseconds (20);

// Hosts run their audio threads at real-time priority; without it the
// scheduler's preemptions would dominate the figures. False when refused.
bool raiseToRealTimePriority()
{
    sched_param param {};
    // SCHED_FIFO needs permission from the system; without it pthread_setschedparam fails and the
    // run goes on at normal priority, which the report states.
    param.sched_priority = sched_get_priority_min (SCHED_FIFO) + 10;
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
}

// Page faults of the calling thread so far, minor and major.
long threadPageFaults()
{
    rusage usage {};
    // RUSAGE_THREAD counts only the calling thread, so the state thread's faults never reach a
    // block's figure.
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// CPU time the calling thread has used, in ms, so time spent preempted or asleep is not counted;
// e.g. 2 s and 500000 ns give 2000.5.
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
}

// A null argument or "all" gives every mode. Otherwise, out-of-range tokens are dropped and
// duplicates are kept, weighting that mode more. A non-numeric token reads as 0 through
// getIntValue, so it adds mode 0. An empty result makes main exit with 2.
std::vector<int> parseModes (const char* text)
{
    std::vector<int> modes;
    if (text == nullptr || juce::String (text) == "all")
    {
        for (int mode = 0; mode < qv::numWetModes; ++mode)
            modes.push_back (mode);
        return modes;
    }
    for (const auto& token : juce::StringArray::fromTokens (text, ",", ""))
        if (const int mode = token.getIntValue(); mode >= 0 && mode < qv::numWetModes)
            modes.push_back (mode);
    return modes;
}

float normalisedWetMode (QuorvaneProcessor& processor, int mode)
{
    // The mode index must be normalised because setValueNotifyingHost takes a value in 0..1.
    return processor.parameters.getParameter ("wetMode")->convertTo0to1 ((float) mode);
}

// Host states with every parameter at random and the wet modes taken in turn.
std::vector<juce::MemoryBlock> makeStatePool (const std::vector<int>& modes, int count)
{
    // A separate processor, so building the pool leaves the one under test untouched.
    QuorvaneProcessor scratch;
    // Fixed seed: every run restores the same states.
    juce::Random random (11);
    std::vector<juce::MemoryBlock> pool;
    for (int k = 0; k < count; ++k)
    {
        // This also randomises wetMode, which the next line overwrites so that only the requested
        // modes appear.
        for (auto* parameter : scratch.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        // The modes cycle by k; with {0, 5, 12} and 32 states, modes 0 and 5 get 11 states each
        // and mode 12 gets 10.
        scratch.parameters.getParameter ("wetMode")->setValueNotifyingHost (normalisedWetMode (scratch, modes[(size_t) k % modes.size()]));
        juce::MemoryBlock blob;
        scratch.getStateInformation (blob);
        pool.push_back (std::move (blob));
    }
    return pool;
}

// What happened just before a block, used to attribute its cost.
enum class Cause
{
    none,
    automation,
    stateRestore,
    programChange
};

const char* causeName (Cause cause)
{
    switch (cause)
    {
        case Cause::automation:
            return "automation";
        case Cause::stateRestore:
            return "state restore";
        case Cause::programChange:
            return "program change";
        case Cause::none:
            break;
    }
    // Cause::none, and any value outside the enum, ends up here.
    return "none";
}

// One per audio block. index keeps the block's position because the records are later sorted by
// cost.
struct BlockRecord
{
    double cpuMs = 0.0;
    long pageFaults = 0;
    int index = 0;
    Cause cause = Cause::none;
    std::string parameterId; // of an automation change
    // Printed after the cause name: the parameter and its new text for automation, or the state or
    // program number.
    std::string detail;
};

// What the state thread last finished, for blaming the block that follows it.
struct StateLog
{
    std::atomic<int> operations { 0 };
    std::atomic<int> lastKind { 0 }; // 1 state, 2 program
    std::atomic<int> lastIndex { 0 };
    // Set for the length of an operation, so a block starting mid-operation can be blamed on it.
    std::atomic<bool> busy { false };
};

// Plays the host's message thread. busy is raised before an operation and cleared after it;
// lastKind and lastIndex are written only once the operation ends, so while busy they still name
// the previous one. The counter goes up last.
void runStateThread (QuorvaneProcessor& processor, const std::vector<juce::MemoryBlock>& pool, StateLog& log, const std::atomic<bool>& running)
{
    // Fixed seed, so the sequence of operations repeats between runs.
    juce::Random random (3);
    const int numPrograms = processor.getNumPrograms();
    auto next = std::chrono::steady_clock::now();
    int tick = 0;
    while (running.load())
    {
        log.busy.store (true);
        // Roughly half the operations restore a pooled state, half pick a program.
        if (random.nextBool())
        {
            const int index = random.nextInt ((int) pool.size());
            processor.setStateInformation (pool[(size_t) index].getData(), (int) pool[(size_t) index].getSize());
            log.lastKind.store (1);
            log.lastIndex.store (index);
        }
        else
        {
            const int index = random.nextInt (numPrograms);
            processor.setCurrentProgram (index);
            log.lastKind.store (2);
            log.lastIndex.store (index);
        }
        log.busy.store (false);
        log.operations.fetch_add (1);

        // The processor's 250 ms timer, which allocates the phrase looper's memory.
        if (++tick % 12 == 0)
            static_cast<juce::Timer&> (processor).timerCallback();

        // Every 12th operation also runs the timer callback, 12 x 20 = 240 ms, close to its 250
        // ms. If an operation overruns, sleep_until returns at once and the thread catches up.
        next += stateOperationPeriod;
        std::this_thread::sleep_until (next);
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // A non-numeric duration reads as 0 and is raised to 1 second.
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 60.0;
    const auto modes = parseModes (argc > 2 ? argv[2] : nullptr);
    // A non-numeric size reads as 0 and is clamped to 16.
    const int blockSize = argc > 3 ? std::clamp (std::atoi (argv[3]), 16, 4096) : 256;
    // For 256 samples: 1000 x 256 / 48000 = 5.333 ms period, so the budget is 1.333 ms.
    const double budgetMs = 0.25 * 1000.0 * blockSize / sampleRate; // a quarter of the period
    if (modes.empty())
    {
        std::fprintf (stderr, "no wet mode in 0..%d given\n", qv::numWetModes - 1);
        return 2;
    }

    QuorvaneProcessor processor;
    // Rate and block size are set on the processor before prepareToPlay, so what it reports
    // matches what it is prepared for.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    const auto pool = makeStatePool (modes, 32);
    const auto parameters = processor.getParameters();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (5);

    StateLog log;
    std::atomic<bool> running { true };
    // The state thread starts before the priority change, and pthread_self applies the change to
    // this thread alone, so the state thread stays at normal priority.
    std::thread stateThread ([&] { runStateThread (processor, pool, log, running); });
    const bool realTime = raiseToRealTimePriority();

    // For 60 s at 256 samples: 60 x 48000 / 256 = 11250 blocks; at least 11 even at 1 s and 4096,
    // so the statistics below never see an empty list.
    const int numBlocks = (int) (seconds * sampleRate / blockSize);
    // 1e9 x 256 / 48000 = 5333333 ns per block.
    const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * blockSize / sampleRate));
    std::vector<BlockRecord> records ((size_t) numBlocks);
    std::string pendingDetail, pendingId;
    Cause pendingCause = Cause::none;
    int seenOperations = 0;
    auto deadline = std::chrono::steady_clock::now();

    for (int b = 0; b < numBlocks; ++b)
    {
        // Three seconds of noise, two of silence, so the engine also sleeps and wakes.
        const bool sounding = (b * blockSize) % (int) (5 * sampleRate) < (int) (3 * sampleRate);
        // Both channels are refilled each block at up to ±0.25. The cycle is 240000 samples,
        // sounding below 144000; e.g. block 600 at 256 samples sits at 153600 and is silent.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, sounding ? 0.25f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);

        if (random.nextInt (automationInterval) == 0)
        {
            // Any parameter can be picked, wetMode included.
            auto* parameter = parameters[random.nextInt (parameters.size())];
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            // wetMode gets only the requested modes, so automation never moves the engine into a
            // mode the run excludes.
            const bool isWetMode = ranged != nullptr && ranged->getParameterID() == "wetMode";
            const float value = isWetMode ? normalisedWetMode (processor, modes[(size_t) random.nextInt ((int) modes.size())]) : random.nextFloat();
            parameter->setValueNotifyingHost (value);
            pendingCause = Cause::automation;
            // A parameter that is not ranged has no ID and shows as "?".
            pendingId = (ranged != nullptr ? ranged->getParameterID() : juce::String ("?")).toStdString();
            // Read after the change, so the text shows the new value.
            pendingDetail = pendingId + " = " + juce::String (parameter->getCurrentValueAsText()).toStdString();
        }

        // A state operation finished since the last block, or one still running, overrides any
        // automation chosen for this same block.
        if (const int operations = log.operations.load(); operations != seenOperations || log.busy.load())
        {
            seenOperations = operations;
            pendingCause = log.lastKind.load() == 1 ? Cause::stateRestore : Cause::programChange;
            pendingDetail = (log.busy.load() ? "during, last #" : "#") + std::to_string (log.lastIndex.load());
        }

        // Only processBlock is timed; filling the buffer and automation stay outside the figures.
        const long faultsBefore = threadPageFaults();
        const double start = threadCpuMs();
        processor.processBlock (buffer, midi);
        const double cpuMs = threadCpuMs() - start;
        // The cause belongs to the block that follows it; parameterId is kept only for automation,
        // the key for grouping below.
        records[(size_t) b] = { cpuMs, threadPageFaults() - faultsBefore, b, pendingCause, pendingCause == Cause::automation ? pendingId : std::string(), pendingDetail };
        // Cleared so a block with nothing before it reports none.
        pendingCause = Cause::none;
        pendingDetail.clear();
        pendingId.clear();

        // Fixed-rate schedule: a late block shortens the next sleep, or skips it, rather than
        // shifting every later deadline.
        deadline += period;
        std::this_thread::sleep_until (deadline);
    }

    running.store (false);
    // Waits out the state thread's current sleep, at most one 20 ms period.
    stateThread.join();

    std::vector<double> costs;
    for (const auto& r : records)
        costs.push_back (r.cpuMs);
    // Sorted for the percentiles: with 11250 blocks, the median is index 5625 and p99 is index
    // 11137.
    std::sort (costs.begin(), costs.end());
    const auto over = std::count_if (records.begin(), records.end(), [budgetMs] (const BlockRecord& r) { return r.cpuMs > budgetMs; });
    const auto overOneMs = std::count_if (records.begin(), records.end(), [] (const BlockRecord& r) { return r.cpuMs > 1.0; });

    // seenOperations is the last total the audio loop saw, so it can trail the state thread's
    // final count.
    std::printf ("soak: %d blocks of %d samples at %.0f Hz (%.0f s), %d state operations, audio thread %s, wet modes", numBlocks, blockSize, sampleRate, seconds, seenOperations, realTime ? "at real-time priority" : "at normal priority");
    for (int mode : modes)
        std::printf (" %d", mode);
    std::printf ("\nblock CPU ms: median %.4f, p99 %.4f, p99.9 %.4f, worst %.4f\n", costs[costs.size() / 2], costs[costs.size() * 99 / 100], costs[costs.size() * 999 / 1000], costs.back());
    const auto faulting = std::count_if (records.begin(), records.end(), [] (const BlockRecord& r) { return r.pageFaults > 0; });
    std::printf ("blocks over 1 ms: %ld, over %.2f ms: %ld; blocks with page faults: %ld\n", (long) overOneMs, budgetMs, (long) over, (long) faulting);

    // Descending cost, so the first record met for each key in the loop below is that key's worst.
    std::sort (records.begin(), records.end(), [] (const BlockRecord& a, const BlockRecord& b) { return a.cpuMs > b.cpuMs; });

    // The worst block after each kind of change, and after each parameter's automation.
    std::vector<std::pair<std::string, double>> worstByCause;
    for (const auto& r : records)
    {
        // Automation is split by parameter; blocks with no cause get a "none" entry too.
        const std::string key = r.cause == Cause::automation ? "automation of " + r.parameterId : causeName (r.cause);
        // Linear search over the few keys; entries stay in order of first appearance, which is
        // worst first.
        if (std::none_of (worstByCause.begin(), worstByCause.end(), [&] (const auto& w) { return w.first == key; }))
            worstByCause.emplace_back (key, r.cpuMs);
    }
    std::printf ("worst block after:\n");
    for (size_t k = 0; k < std::min<size_t> (10, worstByCause.size()); ++k)
        std::printf ("  %8.4f ms  %s\n", worstByCause[k].second, worstByCause[k].first.c_str());

    std::printf ("longest blocks:\n");
    for (size_t k = 0; k < std::min<size_t> (12, records.size()); ++k)
        std::printf ("  %8.4f ms  block %6d  %ld page faults, after %s %s\n", records[k].cpuMs, records[k].index, records[k].pageFaults, causeName (records[k].cause), records[k].detail.c_str());

    // 1 when any block exceeded the quarter-period budget, else 0; 2 is reserved for an empty mode
    // list.
    return over > 0 ? 1 : 0;
}
