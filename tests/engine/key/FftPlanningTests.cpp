// FFT planning: FFTW's planner is one per process, shared with the host and every other plug-in that uses the
// library. The key detector makes that planner take its own lock before it plans, and plans only in prepare().
//
// This program stands in front of a few of FFTW's entry points (an executable's definitions come before a
// shared library's): it counts plans, notes whether the planner had its lock when each plan began, and keeps
// the lock hooks that the library installs, so that a test can hold the planner's lock the way another
// user's plan would. Each call then goes on to the library's own function.
#include "engine/key/KeyDetector.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using PlannerHook = void (*)();

std::atomic<PlannerHook> lockPlanner { nullptr }, unlockPlanner { nullptr };
std::atomic<int> plansMade { 0 }, plansMadeWithoutALock { 0 };

template <typename Function>
Function libraryFunction (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

void notePlan()
{
    plansMade.fetch_add (1);
    if (lockPlanner.load() == nullptr)
        plansMadeWithoutALock.fetch_add (1);
}
} // namespace

extern "C"
{
// Not in fftw3.h: what fftwf_make_planner_thread_safe() uses to install its lock around every plan and destroy.
void fftwf_set_planner_hooks (PlannerHook before, PlannerHook after)
{
    static const auto library = libraryFunction<void (*) (PlannerHook, PlannerHook)> ("fftwf_set_planner_hooks");
    lockPlanner = before;
    unlockPlanner = after;
    library (before, after);
}

fftwf_plan fftwf_plan_dft_1d (int n, fftwf_complex* in, fftwf_complex* out, int sign, unsigned flags)
{
    static const auto library = libraryFunction<decltype (&fftwf_plan_dft_1d)> ("fftwf_plan_dft_1d");
    notePlan();
    return library (n, in, out, sign, flags);
}

fftwf_plan fftwf_plan_dft_r2c_1d (int n, float* in, fftwf_complex* out, unsigned flags)
{
    static const auto library = libraryFunction<decltype (&fftwf_plan_dft_r2c_1d)> ("fftwf_plan_dft_r2c_1d");
    notePlan();
    return library (n, in, out, flags);
}

fftwf_plan fftwf_plan_dft_c2r_1d (int n, fftwf_complex* in, float* out, unsigned flags)
{
    static const auto library = libraryFunction<decltype (&fftwf_plan_dft_c2r_1d)> ("fftwf_plan_dft_c2r_1d");
    notePlan();
    return library (n, in, out, flags);
}
}

namespace
{
TEST (FftPlanning, ThePlannerHasItsLockBeforeTheKeyDetectorsFirstPlan)
{
    const int plansBefore = plansMade.load();
    crv::KeyDetector detector;
    detector.prepare (48000.0);
    ASSERT_GT (plansMade.load(), plansBefore); // prepare() planned, and went through the counting entry points
    EXPECT_NE (lockPlanner.load(), nullptr);
    EXPECT_NE (unlockPlanner.load(), nullptr);
    EXPECT_EQ (plansMadeWithoutALock.load(), 0) << "plans made in this process before the planner had its lock";
}

TEST (FftPlanning, AnotherUsersPlanWaitsWhileThePlannerIsBusy)
{
    crv::KeyDetector detector;
    detector.prepare (48000.0);
    const PlannerHook lock = lockPlanner.load(), unlock = unlockPlanner.load();
    ASSERT_NE (lock, nullptr);
    ASSERT_NE (unlock, nullptr);

    // This thread holds the planner as a plan in progress would; a plan made elsewhere in the process, straight
    // through the library, cannot begin until it is released.
    lock();
    std::atomic<bool> planned { false };
    std::thread otherUser ([&planned] {
        std::vector<float> in (256), out (2 * 129);
        fftwf_plan plan = fftwf_plan_dft_r2c_1d (256, in.data(), reinterpret_cast<fftwf_complex*> (out.data()),
                                                 FFTW_ESTIMATE);
        fftwf_destroy_plan (plan);
        planned = true;
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const bool plannedWhileBusy = planned.load();
    unlock();
    otherUser.join();
    EXPECT_FALSE (plannedWhileBusy);
    EXPECT_TRUE (planned.load());
}

TEST (FftPlanning, FeedingTheKeyDetectorMakesNoPlan)
{
    crv::KeyDetector detector;
    detector.prepare (48000.0);
    const int plansAfterPrepare = plansMade.load();
    std::vector<float> audio (48000);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.2f * std::sin (0.05f * static_cast<float> (i));
    detector.processSamples (audio.data(), static_cast<int> (audio.size()));
    EXPECT_GT (detector.getResult().seconds, 0.0f); // blocks were analysed, transforms run
    EXPECT_EQ (plansMade.load(), plansAfterPrepare);
}
} // namespace
