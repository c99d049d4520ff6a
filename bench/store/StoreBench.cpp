// Figures for the shared store: transactions per second on an uncontended store, and how long the
// lock keeps a caller waiting when other threads or processes want it too.

#include "store/CrossProcessFileLock.h"
#include "store/PresetRecord.h"
#include "store/SharedStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace solvane;
using Clock = std::chrono::steady_clock;

// Owns one new temporary directory. Benchmarks declare it before their store or lock, and since
// locals are destroyed in reverse order, those objects are gone before the directory is deleted.
struct BenchFolder
{
    BenchFolder()
    {
        // mkdtemp overwrites the six X characters in place, so it needs this writable string. If
        // it fails, path stays empty.
        std::string pattern = (std::filesystem::temp_directory_path() / "solvane-store-bench-XXXXXX").string();

        if (::mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }

    ~BenchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    juce::File file() const { return juce::File (juce::String (path)); }

    std::string path;
};

// A file as large as real use makes it: every species discovered and seen, 12 slots of 24 cells.
void fillStore (SharedStore& store)
{
    store.update ([] (SharedData& data)
    {
        for (int motif = 0; motif < motifCount; ++motif)
            for (int colour = 0; colour < colourCount; ++colour)
            {
                const juce::String key (makeSpeciesKey (motif, colour));
                // Gives each species its own timestamp: motif 2 with colour 3 adds 2 * 8 + 3 = 19
                // to the base.
                data.discovered[key] = 1700000000000 + motif * 8 + colour;
                data.pipetteSeen.insert (key);
            }

        std::array<Cell, 24> cells {};

        for (int i = 0; i < 24; ++i)
        {
            auto& cell = cells[(std::size_t) i];
            cell.alive = true;
            cell.id = (std::uint32_t) (1000 + i);
            cell.x = 0.0371 * i - 0.4;
            cell.y = 0.5 - 0.0413 * i;
            cell.mass = 1.0 + 0.37 * i;
            // Cycles through the whole motif range -1..14: i = 0 gives -1, i = 15 gives 14, and i
            // = 16 starts again at -1.
            cell.motif = i % 16 - 1;
            cell.colourFamily = (std::uint32_t) (i % 4);
        }

        std::array<double, presetControlCount> controls {};
        controls.fill (0.4321);

        for (auto& slot : data.presets)
        {
            slot.revision = 1;
            slot.data = presetVarFromCells (cells, controls);
        }

        return true;
    });
}

void transactions (benchmark::State& state, bool fullFile)
{
    BenchFolder folder;
    SharedStore store;
    store.open (folder.file());

    if (fullFile)
        fillStore (store);

    // Writes once before the timed loop, so that with fullFile false the first timed transaction
    // is not also the first write to a new folder.
    store.addStats (1.0, 1, 0, 0);

    for (auto _ : state)
    {
        const auto result = store.addStats (1.0, 1, 0, 0);

        if (! result.committed)
            state.SkipWithError ("a commit failed");
    }

    state.SetItemsProcessed (state.iterations());
    // Read after the loop, so it is the size left by the last transaction, to be set against the
    // time per transaction.
    state.counters["fileBytes"] = (double) store.mainFile().getSize();
}

void BM_TransactionSmallFile (benchmark::State& state) { transactions (state, false); }
void BM_TransactionFullFile (benchmark::State& state) { transactions (state, true); }

void BM_ReadSnapshotFullFile (benchmark::State& state)
{
    BenchFolder folder;
    SharedStore store;
    store.open (folder.file());
    fillStore (store);
    store.addStats (1.0, 1, 0, 0);

    for (auto _ : state)
        benchmark::DoNotOptimize (store.readSnapshot().status);

    state.SetItemsProcessed (state.iterations());
}

void BM_UnchangedTransactionFullFile (benchmark::State& state)
{
    BenchFolder folder;
    SharedStore store;
    store.open (folder.file());
    fillStore (store);

    // The callback changes nothing and returns false, where fillStore returns true, so this times
    // a transaction that reports no change.
    for (auto _ : state)
        benchmark::DoNotOptimize (store.update ([] (SharedData&) { return false; }).status);

    state.SetItemsProcessed (state.iterations());
}

// The once-a-second poll of every instance.
void BM_CurrentIdentity (benchmark::State& state)
{
    BenchFolder folder;
    SharedStore store;
    store.open (folder.file());
    store.addStats (1.0, 1, 0, 0);

    for (auto _ : state)
        benchmark::DoNotOptimize (store.currentIdentity());
}

void BM_LockUnlockUncontended (benchmark::State& state)
{
    BenchFolder folder;
    CrossProcessFileLock lock (folder.file().getChildFile ("x.lock"));

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (lock.tryLock (300));
        lock.unlock();
    }
}

// Threads of one process, each with its own lock object on one path (instances in one host), each
// holding the lock for the given microseconds: the mean and worst wait for the lock.
void BM_LockWaitThreads (benchmark::State& state)
{
    // Static because all benchmark threads run this function at once and must share one path. The
    // language lets one thread build it while the others wait, and it lives until the process
    // exits, so the runs with 2, 4 and 8 threads use the same folder.
    static const BenchFolder folder;
    CrossProcessFileLock lock (folder.file().getChildFile ("x.lock"));
    double waitedUs = 0.0, worstUs = 0.0, timeouts = 0.0;
    const auto hold = std::chrono::microseconds (state.range (0));

    for (auto _ : state)
    {
        const auto start = Clock::now();
        const auto result = lock.tryLock (300);
        // Taken before the hold, so the sleep below is not part of the wait. Calls that time out
        // are still added to the mean and the worst value.
        const double us = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
        waitedUs += us;
        worstUs = std::max (worstUs, us);
        timeouts += result == FileLockResult::timeout ? 1 : 0;

        if (result == FileLockResult::locked)
        {
            std::this_thread::sleep_for (hold);
            lock.unlock();
        }
    }

    state.counters["waitUs"] = benchmark::Counter (waitedUs, benchmark::Counter::kAvgIterations);
    // Counters are summed over the threads first. kAvgThreads then makes this the mean of each
    // thread's own worst wait: worst waits of 400 and 600 in two threads are reported as 500. The
    // timeouts counter stays a plain sum.
    state.counters["worstUs"] = benchmark::Counter (worstUs, benchmark::Counter::kAvgThreads);
    state.counters["timeouts"] = benchmark::Counter (timeouts);
}

// Another process taking the lock for 1 ms every 2 ms, as a busy second host would; this process
// waits for it with the same hold. The file lock is polled every 5 ms, so this is the slow path.
void lockWaitOtherProcess (benchmark::State& state, bool wholeTransactions)
{
    BenchFolder folder;
    const auto lockFile = folder.file().getChildFile (SharedStore::lockFileName);

    SharedStore store;
    store.open (folder.file());
    store.addStats (1.0, 1, 0, 0);

    const pid_t child = ::fork();

    if (child == 0)
    {
        // The child opens its own store and lock object after the fork, instead of using its copy
        // of the parent's store, so it competes as a separate process would.
        SharedStore otherStore;
        otherStore.open (folder.file());
        CrossProcessFileLock lock (lockFile);

        // This loop has no exit, so the child never returns into the benchmark library and never
        // runs the folder's destructor, which would delete the directory the parent is still
        // using.
        for (;;)
        {
            if (wholeTransactions)
            {
                otherStore.addStats (1.0, 1, 0, 0);
            }
            else if (lock.tryLock (300) == FileLockResult::locked)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                lock.unlock();
            }

            // Leaves the lock free between turns. When whole transactions are run, the period is
            // the transaction's own time plus this 1 ms.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    CrossProcessFileLock lock (lockFile);
    double waitedUs = 0.0, worstUs = 0.0, failures = 0.0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        bool done = false;

        if (wholeTransactions)
        {
            done = store.addStats (1.0, 1, 0, 0).committed;
        }
        else if (lock.tryLock (300) == FileLockResult::locked)
        {
            done = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            lock.unlock();
        }

        // The clock is read after the unlock, so in lock mode a successful sample includes this
        // process's own 1 ms hold: a wait of 2 ms is recorded as about 3000. Turns that fail are
        // counted in failures, and their time still enters the mean.
        const double us = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
        waitedUs += us;
        worstUs = std::max (worstUs, us);
        failures += done ? 0 : 1;
    }

    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);

    state.counters[wholeTransactions ? "transactionUs" : "waitUs"] = benchmark::Counter (waitedUs, benchmark::Counter::kAvgIterations);
    state.counters["worstUs"] = worstUs;
    state.counters["busy"] = failures;
}

void BM_LockWaitOtherProcess (benchmark::State& state) { lockWaitOtherProcess (state, false); }
void BM_TransactionWithOtherProcess (benchmark::State& state) { lockWaitOtherProcess (state, true); }

} // namespace

BENCHMARK (BM_TransactionSmallFile)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TransactionFullFile)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_UnchangedTransactionFullFile)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReadSnapshotFullFile)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CurrentIdentity)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LockUnlockUncontended)->Unit (benchmark::kMicrosecond);
// The argument is the hold in microseconds. With 8 threads, a caller that lets each of the others
// go first once waits about 7 * 200 = 1400. Wall time is used because threads that sleep or wait
// use little CPU time.
BENCHMARK (BM_LockWaitThreads)->Arg (200)->Threads (2)->Threads (4)->Threads (8)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LockWaitOtherProcess)->Iterations (300)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TransactionWithOtherProcess)->Iterations (300)->UseRealTime()->Unit (benchmark::kMicrosecond);
