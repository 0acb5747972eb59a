// The message-thread side: the timer's five steps, the job requests, capture arming and the note
// history. The worker thread is stopped in most tests, so that the job slots keep what the
// requests put there; the timer is ticked by hand.
#include "engine/processor/CorvanteProcessor.h"
#include "engine/model/FrameGrid.h"
#include "engine/analysis/TakeAnalysis.h"
#include "engine/state/TakeFile.h"
#include "support/HostNotices.h"
#include "support/ProcessorHandOff.h"
#include "support/Signals.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
using crvtest::SimulatedHost;

// Arming sizes the capture buffer as rate x 360, so at this rate each armed capture holds
// 2,880,000 floats.
constexpr double rigRateHz = 8000.0; // the lowest take rate, for small capture buffers: 8000 x 360 samples

/** A processor with its worker stopped (unless asked to keep it) and a host that drives it. */
struct Rig
{
    // The rate given here is also the rate the host starts with. The processor is declared before
    // the host, so it is built first and already exists when the host is given a reference to it.
    explicit Rig (bool keepWorker = false, double rateHz = rigRateHz) : host (processor, { rateHz, 512, 2, 2 })
    {
        // Only LaterRenderRequestReplacesTheWaitingOne keeps the worker, because it needs a live
        // worker to empty the render slot.
        if (! keepWorker)
            crvtest::stopWorker (processor);
    }

    CorvanteProcessor processor;
    SimulatedHost host;
    // Returns the worker by reference, so tests can read and clear its job slots directly while
    // holding jobLock.
    CorvanteProcessor::Worker& worker() { return *processor.worker; }
};

// Builds a ramp of base + 0.001 x (i mod 97), so each value in a cycle of 97 is distinct. A copy
// that is shifted, cut or doubled then fails an equality check, and two different bases never
// compare equal. For example, i = 98 gives base + 0.001.
std::vector<float> patternOf (int64_t length, float base)
{
    std::vector<float> samples (static_cast<size_t> (length));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = base + 0.001f * static_cast<float> (i % 97);
    return samples;
}

/** Feeds samples (the same on both channels, so the recorded mix equals them) in blocks. */
void feed (Rig& rig, const std::vector<float>& samples)
{
    // Steps in host blocks of 512, with a shorter last block. For example, 1025 samples go in as
    // 512, 512 and 1.
    for (size_t done = 0; done < samples.size(); done += 512)
    {
        const int n = static_cast<int> (std::min<size_t> (512, samples.size() - done));
        // The same pointer is passed for both channels, which is what makes the recorded mix equal
        // to the input.
        rig.host.processSignal (samples.data() + done, samples.data() + done, n);
    }
}

/** Plays samples into an armed capture from host position start, then stops the host; the next block ends the recording. */
void recordArmed (Rig& rig, const std::vector<float>& samples, int64_t start)
{
    rig.host.play (start);
    feed (rig, samples);
    rig.host.stop();
    // Without this block after the stop, captureRecording would stay set and a timer tick would
    // leave the state at capturing.
    rig.host.processSilence (64);
}

/** Arms a capture and records samples from host position start; the recording waits for the timer afterwards. */
void record (Rig& rig, const std::vector<float>& samples, int64_t start = 4000)
{
    // Calling this on a capture that is already armed would disarm it, so tests that rearm inside
    // one rig call recordArmed instead.
    rig.processor.toggleCapture();
    recordArmed (rig, samples, start);
}

// Each note starts at the given sample and lasts 256 samples, with every other field at its
// default, so note lists built from the same starts compare equal.
std::vector<crv::Note> notesNamed (std::initializer_list<int64_t> starts)
{
    std::vector<crv::Note> list;
    for (auto s : starts)
    {
        crv::Note n;
        n.start = s;
        n.end = s + 256;
        list.push_back (n);
    }
    return list;
}

// getValue returns the normalised 0..1 value, and convertFrom0to1 maps it back to the parameter's
// own range. This is why root reads as 2.0 and not as a fraction.
float plainValue (CorvanteProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

/** Takes the pending render out of the job slots as the worker would; reports whether there was one. */
bool takeRenderJob (Rig& rig)
{
    // Clearing the flag consumes the request. After this, a later check sees only requests made
    // after this call.
    const juce::ScopedLock lock (rig.worker().jobLock);
    const bool pending = rig.worker().jobRenderPending;
    rig.worker().jobRenderPending = false;
    return pending;
}
} // namespace

//==================================================================================================
// Capture arming and step 1

TEST (ProcessorTimerCapture, ArmingGivesAZeroFilledBufferOfSixMinutes)
{
    Rig rig;
    auto& p = rig.processor;
    // The buffer is prefilled with non-zero values so the test can show that arming replaces both
    // its size and its contents.
    p.captureBuffer.assign (10, 0.5f);
    p.toggleCapture();
    // 8000 x 360 = 2,880,000 samples.
    const auto expected = static_cast<size_t> (rigRateHz * 360.0);
    ASSERT_EQ (p.captureBuffer.size(), expected);
    EXPECT_TRUE (std::all_of (p.captureBuffer.begin(), p.captureBuffer.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_EQ (p.captureLength.load(), 0);
    EXPECT_TRUE (p.captureArmed.load());
    EXPECT_EQ (p.captureState.load(), crv::CaptureState::armed);
}

TEST (ProcessorTimerCapture, SecondPressWithoutHostDisarms)
{
    struct Case
    {
        const char* name;
        bool withTake;
        int stateAfter;
    };
    // Disarming goes back to the state shown before arming: empty without a take, ready with one.
    const Case cases[] = { { "no take", false, crv::CaptureState::empty }, { "with a take", true, crv::CaptureState::ready } };
    for (const auto& c : cases)
    {
        Rig rig;
        auto& p = rig.processor;
        if (c.withTake)
            crvtest::publishTake (p, crvtest::makeTake (patternOf (2048, 0.1f), 0, rigRateHz));
        p.toggleCapture();
        rig.host.processSilence (256); // stopped host: nothing is recorded
        // The size is read while the capture is still armed, so the later check shows that
        // disarming keeps the allocation.
        const auto capacity = p.captureBuffer.size();
        p.toggleCapture();
        EXPECT_FALSE (p.captureArmed.load()) << c.name;
        EXPECT_EQ (p.captureState.load(), c.stateAfter) << c.name;
        EXPECT_EQ (p.captureBuffer.size(), capacity) << c.name << ": the allocation stays for the next arm";
        // A tick after a disarm that recorded nothing finds no finished recording, so the state
        // stays where the disarm left it.
        p.timerCallback();
        EXPECT_EQ (p.captureState.load(), c.stateAfter) << c.name;
    }
}

TEST (ProcessorTimerCapture, RecordingOfMoreThan1024SamplesBecomesATake)
{
    struct Case
    {
        int64_t samples;
        bool withPreviousTake;
        bool becomesTake;
        int stateAfter;
    };
    // The threshold is strictly above 1024. A 1024-sample recording is dropped and leaves the
    // state as it was, while 1025 samples go to analysis.
    const Case cases[] = {
        { 1024, false, false, crv::CaptureState::empty },  { 1024, true, false, crv::CaptureState::ready },
        { 1025, false, true, crv::CaptureState::analysing }, { 1025, true, true, crv::CaptureState::analysing },
        { 3000, false, true, crv::CaptureState::analysing },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        auto& p = rig.processor;
        const auto previous = crvtest::makeTake (patternOf (2048, 0.1f), 0, rigRateHz);
        if (c.withPreviousTake)
            crvtest::publishTake (p, previous);
        p.notes = notesNamed ({ 0, 512 });
        p.pushUndo();
        p.pushUndo();
        ASSERT_TRUE (p.undo());

        auto& head = rig.host.transport();
        // bpm and ppqPosition are set on the host's transport before play, and the checks below
        // show the job copies them.
        head.bpm = 96.0;
        head.ppqPosition = 12.0;
        const auto fed = patternOf (c.samples, 0.2f);
        record (rig, fed, 16000);
        // The host has stopped and the recording has ended, but until the timer runs the state
        // still reads capturing.
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::capturing) << c.samples;
        p.timerCallback();

        const auto message = testing::Message() << c.samples << " samples, previous take " << c.withPreviousTake;
        EXPECT_EQ (p.captureState.load(), c.stateAfter) << message;
        // After the tick the storage is released in every case, including a recording too short to
        // become a take.
        EXPECT_EQ (p.captureBuffer.capacity(), 0u) << message << ": storage released";
        EXPECT_EQ (p.captureLength.load(), 0) << message;
        // The new take is only placed in the analysis slot and is not published. The take on show
        // stays the previous one, or none.
        EXPECT_EQ (p.getCurrentTake(), c.withPreviousTake ? previous : nullptr) << message;
        EXPECT_EQ (p.notes, notesNamed ({ 0, 512 })) << message << ": notes stay until the analysis delivers";
        EXPECT_EQ (p.undoStack.empty(), c.becomesTake) << message;
        EXPECT_EQ (p.redoStack.empty(), c.becomesTake) << message;

        const juce::ScopedLock lock (rig.worker().jobLock);
        const auto& job = rig.worker().jobAnalysisTake;
        ASSERT_EQ (job != nullptr, c.becomesTake) << message;
        if (! c.becomesTake)
            continue;
        EXPECT_EQ (job->audio, fed) << message;
        EXPECT_EQ (job->sampleRate, rigRateHz) << message;
        EXPECT_EQ (job->hostStartSample, 16000) << message;
        EXPECT_EQ (job->bpm, 96.0) << message;
        EXPECT_EQ (job->ppq, 12.0) << message;
        // No file path yet: the recording has not been written anywhere when it is handed to
        // analysis.
        EXPECT_TRUE (job->filePath.isEmpty()) << message;
        EXPECT_FALSE (rig.worker().jobKeepNotes) << message;
        // A use count of 1 means the processor kept no reference of its own to the new take after
        // handing it over.
        EXPECT_EQ (job.use_count(), 1) << message << ": the job slot holds the only reference";
    }
}

TEST (ProcessorTimerCapture, DisarmDuringARecordingWaitsForTheAudioThread)
{
    Rig rig;
    auto& p = rig.processor;
    p.toggleCapture();
    rig.host.play (0);
    feed (rig, patternOf (2048, 0.3f));
    // Disarming mid-recording clears only captureArmed. captureRecording stays set until the audio
    // thread ends the recording on its next block.
    p.toggleCapture();
    EXPECT_FALSE (p.captureArmed.load());
    EXPECT_TRUE (p.captureRecording.load());
    EXPECT_EQ (p.captureState.load(), crv::CaptureState::capturing);

    p.timerCallback();
    EXPECT_EQ (p.captureState.load(), crv::CaptureState::capturing) << "no take before the recording ends";
    // 2048 samples are four full blocks of 512.
    EXPECT_EQ (p.captureLength.load(), 2048);

    rig.host.processSilence (512); // this block ends the recording and is not recorded
    EXPECT_FALSE (p.captureRecording.load());
    p.timerCallback();
    EXPECT_EQ (p.captureState.load(), crv::CaptureState::analysing);
    const juce::ScopedLock lock (rig.worker().jobLock);
    ASSERT_NE (rig.worker().jobAnalysisTake, nullptr);
    EXPECT_EQ (rig.worker().jobAnalysisTake->audio, patternOf (2048, 0.3f));
}

TEST (ProcessorTimerCapture, ArmingWhileAFinishedRecordingWaitsKeepsThatRecording)
{
    Rig rig;
    auto& p = rig.processor;
    const auto firstFed = patternOf (2048, 0.3f);
    record (rig, firstFed, 8000);
    ASSERT_TRUE (p.captureFinished.load());

    // The user arms again before the timer has taken the finished recording.
    p.toggleCapture();
    EXPECT_TRUE (p.captureArmed.load());
    EXPECT_FALSE (p.captureFinished.load()) << "the waiting recording was taken first";
    EXPECT_EQ (p.captureState.load(), crv::CaptureState::armed);
    EXPECT_EQ (p.captureBuffer.size(), static_cast<size_t> (rigRateHz * 360.0));
    std::shared_ptr<crv::Take> firstTake;
    {
        const juce::ScopedLock lock (rig.worker().jobLock);
        firstTake = rig.worker().jobAnalysisTake;
    }
    EXPECT_NE (firstTake, nullptr) << "the waiting recording reached analysis";
    if (firstTake != nullptr)
    {
        EXPECT_EQ (firstTake->audio, firstFed);
        EXPECT_EQ (firstTake->hostStartSample, 8000);
    }

    // A tick before the new recording must neither build a take nor release its storage.
    p.timerCallback();
    ASSERT_EQ (p.captureBuffer.size(), static_cast<size_t> (rigRateHz * 360.0)) << "storage of the armed capture released";
    EXPECT_TRUE (p.captureArmed.load());

    const auto secondFed = patternOf (3000, -0.2f);
    // The capture is already armed here, so recordArmed is used. record would toggle again and
    // disarm it.
    recordArmed (rig, secondFed, 30000);
    p.timerCallback();
    const juce::ScopedLock lock (rig.worker().jobLock);
    ASSERT_NE (rig.worker().jobAnalysisTake, nullptr);
    EXPECT_EQ (rig.worker().jobAnalysisTake->audio, secondFed);
    EXPECT_EQ (rig.worker().jobAnalysisTake->hostStartSample, 30000);
    if (firstTake != nullptr)
    {
        // The take holds its own audio, so reusing the capture buffer for the second recording
        // leaves the first take's samples as they were.
        EXPECT_EQ (firstTake->audio, firstFed) << "the first take is untouched by the second recording";
    }
}

TEST (ProcessorTimerCapture, TakeKeepsTheRateTheRecordingStartedAt)
{
    struct Case
    {
        const char* name;
        bool changedBeforeTheStart; // otherwise halfway through the recording
        double expectedRate;
    };
    // A rate change while recording is not applied to the take. A rate change before the first
    // recorded block sets the take's rate, here 16000.
    const Case cases[] = {
        { "rate changed during the recording", false, rigRateHz },
        { "rate changed before the recording starts", true, 2.0 * rigRateHz },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        auto& p = rig.processor;
        p.toggleCapture();
        if (c.changedBeforeTheStart)
            p.prepareToPlay (2.0 * rigRateHz, 512);
        rig.host.play (0);
        feed (rig, patternOf (2048, 0.3f));
        if (! c.changedBeforeTheStart)
            p.prepareToPlay (2.0 * rigRateHz, 512);
        feed (rig, patternOf (2048, 0.3f));
        rig.host.stop();
        rig.host.processSilence (64);
        p.timerCallback();

        const juce::ScopedLock lock (rig.worker().jobLock);
        ASSERT_NE (rig.worker().jobAnalysisTake, nullptr) << c.name;
        EXPECT_EQ (rig.worker().jobAnalysisTake->sampleRate, c.expectedRate) << c.name;
    }
}

TEST (ProcessorTimerCapture, ACaptureArmedBeforeTheHostChangesItsRateRecordsAllThatIsSung)
{
    // The capture is armed at one rate and the host then prepares another before it plays: the capture
    // stays armed and holds six minutes at the new rate, so that nothing sung is cut off. 181 seconds
    // at 16 kHz are more than the six minutes at 8 kHz that the arming sized.
    struct Case
    {
        double armedAt;
        double playedAt;
        double seconds;
    };
    // The three cases grow the buffer (8000 to 16000 Hz for 181 s, which is 2,896,000 samples
    // against 2,880,000), shrink it (44100 to 8000 Hz), and move to a non-integer rate (8000.5 x
    // 360 = 2,880,180 samples).
    const Case cases[] { { rigRateHz, 2.0 * rigRateHz, 181.0 }, { 44100.0, rigRateHz, 2.0 }, { rigRateHz, 8000.5, 2.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "armed at " << c.armedAt << " Hz, played at " << c.playedAt << " Hz");
        Rig rig;
        auto& p = rig.processor;
        p.prepareToPlay (c.armedAt, 512);
        p.toggleCapture();
        ASSERT_EQ (p.captureBuffer.size(), static_cast<size_t> (c.armedAt * 360.0));
        p.prepareToPlay (c.playedAt, 512);
        EXPECT_TRUE (p.captureArmed.load());
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::armed);
        // The resize happens in prepareToPlay itself, before any block is played, while the
        // capture stays armed.
        EXPECT_EQ (p.captureBuffer.size(), static_cast<size_t> (c.playedAt * 360.0)) << "six minutes at the new rate";

        // The sample count is seconds x rate, truncated. For example, 181 x 16000 = 2,896,000.
        const auto sung = patternOf (static_cast<int64_t> (c.seconds * c.playedAt), 0.3f);
        recordArmed (rig, sung, 4000);
        p.timerCallback();
        const juce::ScopedLock lock (rig.worker().jobLock);
        ASSERT_NE (rig.worker().jobAnalysisTake, nullptr);
        EXPECT_EQ (rig.worker().jobAnalysisTake->sampleRate, c.playedAt);
        EXPECT_EQ (rig.worker().jobAnalysisTake->audio.size(), sung.size()) << "every sung sample is in the take";
        // The whole vector is compared with == inside EXPECT_TRUE, so a failure reports false
        // instead of printing millions of samples.
        EXPECT_TRUE (rig.worker().jobAnalysisTake->audio == sung);
    }
}

TEST (ProcessorTimerCapture, ARecordingCutShortByItsBufferSaysWhereItStopped)
{
    // Where the six minutes at a newly prepared rate cannot be allocated, the capture keeps the buffer
    // it was armed with (here 10 s at 8 kHz, 5 s at 16 kHz), and the recording stops when that is full:
    // the processor keeps where, for the editor's line. A recording that the host stops, or that fills
    // all six minutes, was not cut short.
    struct Case
    {
        const char* name;
        size_t keptBuffer; // 0: the buffer sized at the prepared rate
        double sungSeconds;
        double cutAt;
    };
    // 80000 samples hold 5 s at 16 kHz, so 6 s sung is cut at 5.0 and 4 s is not cut. The third
    // case fills all 5,760,000 samples of six minutes at 16 kHz with 360.5 s sung and reports no
    // cut.
    const Case cases[] { { "kept buffer filled early", 80000, 6.0, 5.0 },
                         { "stopped by the host before the kept buffer filled", 80000, 4.0, 0.0 },
                         { "six minutes at the prepared rate", 0, 360.5, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& p = rig.processor;
        p.toggleCapture();
        p.prepareToPlay (2.0 * rigRateHz, 512);
        if (c.keptBuffer > 0)
            p.captureBuffer.assign (c.keptBuffer, 0.0f); // as a failed allocation leaves it
        const auto sung = patternOf (static_cast<int64_t> (c.sungSeconds * 2.0 * rigRateHz), 0.3f);
        recordArmed (rig, sung, 0);
        p.timerCallback();
        EXPECT_DOUBLE_EQ (p.captureCutShortSeconds, c.cutAt);
        {
            const juce::ScopedLock lock (rig.worker().jobLock);
            ASSERT_NE (rig.worker().jobAnalysisTake, nullptr);
            // The expected length is min(sung, cut or 360) x 16000. For example, the first case
            // gives min(6, 5) x 16000 = 80000.
            EXPECT_EQ (static_cast<double> (rig.worker().jobAnalysisTake->audio.size()),
                       std::min (c.sungSeconds, c.cutAt > 0.0 ? c.cutAt : 360.0) * 2.0 * rigRateHz);
        }
        // This toggle arms a new capture, and arming resets captureCutShortSeconds to zero.
        p.toggleCapture();
        EXPECT_EQ (p.captureCutShortSeconds, 0.0) << "a new capture takes the line back";
    }
}

TEST (ProcessorTimerCapture, APrepareDuringARecordingLeavesItsBufferAlone)
{
    // Storage that the audio thread writes into is never replaced: a recording that runs when the
    // host prepares again keeps its buffer and every sample in it.
    Rig rig;
    auto& p = rig.processor;
    p.toggleCapture();
    const auto first = patternOf (2048, 0.3f);
    const auto second = patternOf (2048, -0.2f);
    rig.host.play (0);
    feed (rig, first);
    ASSERT_TRUE (p.captureRecording.load());
    // The data pointer is kept so the test can show that the storage is not replaced, not only
    // that it holds the same values.
    const float* storage = p.captureBuffer.data();
    p.prepareToPlay (2.0 * rigRateHz, 512);
    EXPECT_EQ (p.captureBuffer.data(), storage);
    // The size also stays at the armed rate's six minutes, even though the new rate would size it
    // larger.
    EXPECT_EQ (p.captureBuffer.size(), static_cast<size_t> (rigRateHz * 360.0));
    feed (rig, second);
    rig.host.stop();
    rig.host.processSilence (64);
    p.timerCallback();
    // The take must hold both 2048-sample halves in order, 4096 samples with nothing dropped at
    // the prepare.
    auto both = first;
    both.insert (both.end(), second.begin(), second.end());
    const juce::ScopedLock lock (rig.worker().jobLock);
    ASSERT_NE (rig.worker().jobAnalysisTake, nullptr);
    EXPECT_TRUE (rig.worker().jobAnalysisTake->audio == both);
}

TEST (ProcessorTimerCapture, ARateOutsideTheTakeRatesIsRefusedAtArmingAndSaysSo)
{
    // A take is recorded only at a rate that its file reopens at; at any other rate the capture
    // does not arm, and the processor keeps the rate for the editor to name.
    struct Case
    {
        double rate;
        bool arms;
    };
    // The refused values are zero, negative, NaN, both infinities, rates below 8000 up to 7999.9,
    // and rates from 768000.5 upward. 8000 and 44100 arm.
    const Case cases[] { { 0.0, false },
                         { -44100.0, false },
                         { std::numeric_limits<double>::quiet_NaN(), false },
                         { std::numeric_limits<double>::infinity(), false },
                         { -std::numeric_limits<double>::infinity(), false },
                         { 4000.0, false },
                         { 7999.0, false },
                         { 7999.9, false },
                         { 768000.5, false },
                         { 1.0e6, false },
                         { 1.0e12, false },
                         { 1.0e300, false },
                         { 8000.0, true },
                         { 44100.0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate);
        Rig rig;
        auto& p = rig.processor;
        p.prepareToPlay (c.rate, 512);
        p.toggleCapture();
        EXPECT_EQ (p.captureArmed.load(), c.arms);
        EXPECT_EQ (p.captureState.load(), c.arms ? crv::CaptureState::armed : crv::CaptureState::empty);
        EXPECT_EQ (p.captureRefused, ! c.arms);
        if (! c.arms)
        {
            EXPECT_TRUE (p.captureBuffer.empty());
            // NaN never compares equal to itself, so a NaN rate is checked with isnan and not with
            // ==.
            EXPECT_TRUE (std::isnan (c.rate) ? std::isnan (p.refusedCaptureRate) : p.refusedCaptureRate == c.rate);

            // Playing records nothing, and the timer has nothing to drop.
            rig.host.play (0);
            rig.host.processSilence (512);
            EXPECT_FALSE (p.captureRecording.load());
            p.timerCallback();
            EXPECT_EQ (p.captureState.load(), crv::CaptureState::empty);
            const juce::ScopedLock lock (rig.worker().jobLock);
            EXPECT_EQ (rig.worker().jobAnalysisTake, nullptr);
        }
        else
        {
            EXPECT_EQ (p.captureBuffer.size(), static_cast<size_t> (c.rate * 360.0));
        }
    }
}

TEST (ProcessorTimerCapture, ARecordingAtARateOutsideTheTakeRatesIsDroppedAndSaysSo)
{
    // The host changes its rate after the capture was armed: a recording at a rate whose take file
    // would not reopen becomes no take, the take on show stays, and the refusal names the rate.
    for (const double rate : { 4000.0, 7999.0, 800000.0 })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        Rig rig;
        auto& p = rig.processor;
        const auto shown = crvtest::makeTake (patternOf (4096, 0.1f), 0, rigRateHz);
        crvtest::publishTake (p, shown);
        // The state is set to ready by hand, so the test can show that a dropped recording leaves
        // the state shown before the capture.
        p.captureState.store (crv::CaptureState::ready);
        p.toggleCapture();
        ASSERT_TRUE (p.captureArmed.load());
        p.prepareToPlay (rate, 512);
        recordArmed (rig, patternOf (8192, 0.3f), 0);
        p.timerCallback();

        EXPECT_TRUE (p.captureRefused);
        EXPECT_EQ (p.refusedCaptureRate, rate);
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::ready);
        EXPECT_EQ (p.getCurrentTake(), shown);
        // A dropped recording releases its storage as a finished one does, and resets
        // captureLength.
        EXPECT_TRUE (p.captureBuffer.empty());
        EXPECT_EQ (p.captureLength.load(), 0);
        const juce::ScopedLock lock (rig.worker().jobLock);
        EXPECT_EQ (rig.worker().jobAnalysisTake, nullptr);
    }

    // Arming again at a take rate takes the refusal back.
    Rig rig;
    auto& p = rig.processor;
    // At 4000 Hz the first toggle is refused and does not arm, so the second toggle at 8000 Hz
    // arms instead of disarming.
    p.prepareToPlay (4000.0, 512);
    p.toggleCapture();
    ASSERT_TRUE (p.captureRefused);
    p.prepareToPlay (rigRateHz, 512);
    p.toggleCapture();
    EXPECT_TRUE (p.captureArmed.load());
    EXPECT_FALSE (p.captureRefused);
}

TEST (ProcessorTimerCapture, NonFiniteInputSamplesAreStoredAsSilence)
{
    // One bad sample one second into a five-second tone: the analysis must still hear the whole tone.
    constexpr double rate = 44100.0;
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (testing::Message() << "input sample " << bad);
        Rig rig (false, rate);
        auto& p = rig.processor;
        auto tone = crvtest::harmonicTone (220.0, rate, 5.0);
        // At 44100 Hz, index 44100 is the sample one second in.
        const auto badIndex = static_cast<size_t> (rate);
        tone[badIndex] = bad;
        record (rig, tone, 0);
        p.timerCallback();

        std::shared_ptr<crv::Take> take;
        {
            const juce::ScopedLock lock (rig.worker().jobLock);
            take = rig.worker().jobAnalysisTake;
        }
        ASSERT_NE (take, nullptr);
        ASSERT_EQ (take->audio.size(), tone.size());
        EXPECT_TRUE (std::all_of (take->audio.begin(), take->audio.end(), [] (float v) { return std::isfinite (v); }));
        EXPECT_EQ (take->audio[badIndex], 0.0f);
        // Only the bad sample is replaced by 0. Its neighbours are kept exactly.
        EXPECT_EQ (take->audio[badIndex - 1], tone[badIndex - 1]);
        EXPECT_EQ (take->audio[badIndex + 1], tone[badIndex + 1]);

        crv::analyseTake (*take, true);
        // A frame counts as voiced when its pitch is above zero. At least 97% of frames must be
        // voiced, so a single zeroed sample cannot silence the analysis.
        const auto voiced = std::count_if (take->pitch.begin(), take->pitch.end(), [] (float pitch) { return pitch > 0.0f; });
        EXPECT_GE (static_cast<double> (voiced), 0.97 * static_cast<double> (take->pitch.size()))
            << voiced << " of " << take->pitch.size() << " frames voiced";
    }
}

namespace
{
/** Something the message thread does while a capture is armed or recording, with the state it
    must show once neither is set. */
struct TakeSideEvent
{
    // The name is only used as the trace label for each case.
    const char* name;
    std::function<void (Rig&)> happen;
    // The capture state expected once the capture is neither armed nor recording: the state the
    // take side would show on its own.
    int stateOnceDisarmed;
};

const std::vector<TakeSideEvent> takeSideEvents {
    { "the earlier take's analysis result lands",
      [] (Rig& rig) {
          // The first event publishes a take, delivers its notes and ticks the timer, which
          // installs them and would show ready.
          crvtest::publishTake (rig.processor, crvtest::makeTake (patternOf (3000, 0.2f), 4000, rigRateHz));
          crvtest::deliverNotes (rig.processor, notesNamed ({ 256 }), false);
          rig.processor.timerCallback();
      },
      crv::CaptureState::ready },
    { "a take is handed to analysis",
      [] (Rig& rig) { rig.processor.startAnalysis (crvtest::makeTake (patternOf (3000, 0.2f), 0, rigRateHz), false); },
      crv::CaptureState::analysing },
    { "the take is cleared", [] (Rig& rig) { rig.processor.clearTake(); }, crv::CaptureState::empty },
};
} // namespace

TEST (ProcessorTimerCapture, StateShowsTheArmedCaptureWhateverTheTakeSideDoes)
{
    for (const auto& event : takeSideEvents)
    {
        SCOPED_TRACE (event.name);
        Rig rig;
        auto& p = rig.processor;
        // A first tick is run here, as the step 2 tests do, so the event's own tick is not the
        // processor's first.
        p.timerCallback();
        crvtest::publishTake (p, crvtest::makeTake (patternOf (2048, 0.1f), 0, rigRateHz));
        p.toggleCapture(); // the host is stopped: the capture waits, armed

        event.happen (rig);
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::armed);
        // A block from the stopped host records nothing and does not change the armed state
        // either.
        rig.host.processSilence (512);
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::armed);

        // The button still reads as armed, and pressing it disarms: the event's state shows now.
        p.toggleCapture();
        EXPECT_FALSE (p.captureArmed.load());
        // The state the event set was held back while the capture was armed, and it shows as soon
        // as the capture is disarmed.
        EXPECT_EQ (p.captureState.load(), event.stateOnceDisarmed);
        p.timerCallback();
        EXPECT_EQ (p.captureState.load(), event.stateOnceDisarmed);
    }
}

TEST (ProcessorTimerCapture, StateShowsTheRunningRecordingWhateverTheTakeSideDoes)
{
    for (const auto& event : takeSideEvents)
    {
        SCOPED_TRACE (event.name);
        Rig rig;
        auto& p = rig.processor;
        p.timerCallback();
        // Take A is recorded and handed to analysis; B is armed and recorded while A is analysed.
        record (rig, patternOf (3000, 0.2f), 4000);
        p.timerCallback();
        ASSERT_EQ (p.captureState.load(), crv::CaptureState::analysing);
        p.toggleCapture();
        rig.host.play (20000);
        const auto fedB = patternOf (2048, -0.3f);
        feed (rig, fedB);
        ASSERT_EQ (p.captureState.load(), crv::CaptureState::capturing);

        // Every event must leave a running recording showing as capturing, both right after the
        // event and after a tick.
        event.happen (rig);
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::capturing);
        p.timerCallback();
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::capturing);

        // The button stops B: its next block ends the recording, and B goes to analysis.
        p.toggleCapture();
        EXPECT_TRUE (p.captureRecording.load());
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::capturing);
        rig.host.processSilence (512);
        EXPECT_FALSE (p.captureRecording.load());
        p.timerCallback();
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::analysing);
        const juce::ScopedLock lock (rig.worker().jobLock);
        ASSERT_NE (rig.worker().jobAnalysisTake, nullptr);
        // The slot now holds B's audio, whatever an earlier hand-over left there.
        EXPECT_EQ (rig.worker().jobAnalysisTake->audio, fedB);
    }
}

//==================================================================================================
// Step 2: analysis result

TEST (ProcessorTimerAnalysis, InstallsTheNotesAndRequestsTheirRender)
{
    struct Case
    {
        const char* name;
        bool keepNotes;
    };
    for (const auto& c : { Case { "new notes", false }, Case { "restored notes kept", true } })
    {
        Rig rig;
        auto& p = rig.processor;
        p.timerCallback(); // the first tick only stores the glide time
        const auto take = crvtest::makeTake (patternOf (4096, 0.1f), 0, rigRateHz);
        crvtest::publishTake (p, take);
        // These are the notes on show before the result arrives. With keepNotes set they survive;
        // otherwise they are replaced.
        p.notes = notesNamed ({ 1, 2, 3 });
        // The analysing state is set by hand, so the test can show that installing the notes moves
        // it to ready.
        p.captureState.store (crv::CaptureState::analysing);
        crvtest::deliverNotes (p, notesNamed ({ 256, 1024 }), c.keepNotes);
        p.timerCallback();

        const auto expectedNotes = c.keepNotes ? notesNamed ({ 1, 2, 3 }) : notesNamed ({ 256, 1024 });
        EXPECT_EQ (p.notes, expectedNotes) << c.name;
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::ready) << c.name;
        {
            const juce::ScopedLock lock (p.notesLock);
            EXPECT_FALSE (p.pendingNotesReady) << c.name;
            if (! c.keepNotes)
            {
                // pendingNotes is only required to be empty when the delivered notes were
                // installed. With keepNotes the delivered list is not checked.
                EXPECT_TRUE (p.pendingNotes.empty()) << c.name;
            }
        }
        const juce::ScopedLock lock (rig.worker().jobLock);
        EXPECT_TRUE (rig.worker().jobRenderPending) << c.name;
        EXPECT_EQ (rig.worker().jobRenderTake, take) << c.name;
        EXPECT_EQ (rig.worker().jobRenderNotes, expectedNotes) << c.name;
        // 35 ms is the glide value the earlier tick stored, and the render request copies it.
        EXPECT_FLOAT_EQ (rig.worker().jobGlideMs, 35.0f) << c.name;
        EXPECT_TRUE (rig.worker().restartRender.load()) << c.name;
    }
}

TEST (ProcessorTimerAnalysis, NotesBelongToTheTakeTheyWereInstalledFor)
{
    Rig rig;
    auto& p = rig.processor;
    // With no take, notesBelongTo answers true.
    EXPECT_TRUE (p.notesBelongTo (nullptr)) << "nothing says otherwise";

    const auto first = crvtest::makeTake (patternOf (4096, 0.1f), 0, rigRateHz);
    crvtest::publishTake (p, first);
    crvtest::deliverNotes (p, notesNamed ({ 256 }), false);
    p.timerCallback();
    EXPECT_TRUE (p.notesBelongTo (first));

    // The worker publishes the next take before it hands its notes back.
    const auto second = crvtest::makeTake (patternOf (4096, 0.2f), 0, rigRateHz);
    crvtest::publishTake (p, second);
    // Publishing a take does not move the notes over to it. Only a tick that installs delivered
    // notes does that.
    EXPECT_FALSE (p.notesBelongTo (second)) << "the notes are still the first take's";
    crvtest::deliverNotes (p, notesNamed ({ 512 }), false);
    EXPECT_FALSE (p.notesBelongTo (second)) << "handed back, not installed yet";
    p.timerCallback();
    EXPECT_TRUE (p.notesBelongTo (second));
    EXPECT_FALSE (p.notesBelongTo (first));

    p.clearTake();
    EXPECT_TRUE (p.notesBelongTo (nullptr));
}

TEST (ProcessorTimerAnalysis, ResultForATakeClearedBeforeItsNotesArriveIsDropped)
{
    Rig rig;
    auto& p = rig.processor;
    p.timerCallback(); // the first tick only stores the glide time
    crvtest::publishTake (p, crvtest::makeTake (patternOf (4096, 0.1f), 0, rigRateHz));
    crvtest::deliverNotes (p, notesNamed ({ 256, 768, 1280 }), false);
    p.timerCallback();
    takeRenderJob (rig);

    // The worker publishes the next take and hands its notes back; the user clears the take
    // before the timer has installed them.
    crvtest::publishTake (p, crvtest::makeTake (patternOf (4096, 0.2f), 0, rigRateHz));
    crvtest::deliverNotes (p, notesNamed ({ 0, 512, 1024, 1536, 2048, 2560, 3072 }), false);
    // clearTake runs between the delivery and the tick, so the tick finds notes whose take is no
    // longer published.
    p.clearTake();
    p.timerCallback();

    EXPECT_EQ (p.getCurrentTake(), nullptr);
    EXPECT_TRUE (p.notes.empty()) << "no notes without their take";
    EXPECT_EQ (p.captureState.load(), crv::CaptureState::empty);
    EXPECT_FALSE (takeRenderJob (rig));
    {
        const juce::ScopedLock lock (p.notesLock);
        EXPECT_FALSE (p.pendingNotesReady);
        EXPECT_TRUE (p.pendingNotes.empty());
    }
    // The saved state is parsed back from binary XML and must carry neither a TAKE child nor a
    // NOTES child.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("TAKE"), nullptr);
    EXPECT_EQ (xml->getChildByName ("NOTES"), nullptr);
}

//==================================================================================================
// Step 3: detected key

TEST (ProcessorTimerKey, DetectedKeyIsAppliedOnceToRootAndScale)
{
    struct Case
    {
        int key;
        float root, scale;
        const char* rootText;
        const char* scaleText;
    };
    // The cases show the mapping: keys 0 to 11 give a major scale with root equal to the key, and
    // keys 12 to 23 give a natural minor with root equal to the key minus 12. For example, 21
    // gives root 9 (A). noKey leaves root 7 and the minor scale.
    const Case cases[] = {
        { 14, 2.0f, 1.0f, "D", "Menor natural" },
        { 7, 7.0f, 0.0f, "G", "Mayor" },
        { 21, 9.0f, 1.0f, "A", "Menor natural" },
        { 0, 0.0f, 0.0f, "C", "Mayor" },
        { crv::noKey, 7.0f, 1.0f, "G", "Menor natural" }, // none: the defaults stay
    };
    for (const auto& c : cases)
    {
        Rig rig;
        auto& p = rig.processor;
        // The editor may already have shown the outcome and gone back to idle.
        p.keyDetectStatus.store (crv::KeyDetectStatus::idle);
        p.detectedKey.store (c.key);
        p.timerCallback();
        EXPECT_EQ (plainValue (p, "root"), c.root) << "key " << c.key;
        EXPECT_EQ (plainValue (p, "scale"), c.scale) << "key " << c.key;
        EXPECT_EQ (p.parameters.getParameter ("root")->getCurrentValueAsText(), c.rootText) << "key " << c.key;
        EXPECT_EQ (p.parameters.getParameter ("scale")->getCurrentValueAsText(), c.scaleText) << "key " << c.key;
        // The tick resets detectedKey to noKey after applying it. This reset is what keeps later
        // ticks from applying it again.
        EXPECT_EQ (p.detectedKey.load(), crv::noKey) << "key " << c.key;
        EXPECT_EQ (p.keyDetectStatus.load(), crv::KeyDetectStatus::idle) << "key " << c.key << ": status untouched";

        // Applied once: a later change by the user is not overwritten by the next tick.
        p.setParameterPlain ("root", 4.0f);
        p.timerCallback();
        EXPECT_EQ (plainValue (p, "root"), 4.0f) << "key " << c.key;
    }
}

//==================================================================================================
// Step 4: glide

TEST (ProcessorTimerGlide, OneStepOfGlideRequestsOneRender)
{
    Rig rig;
    auto& p = rig.processor;
    crvtest::publishTake (p, crvtest::makeTake (patternOf (4096, 0.1f), 0, rigRateHz));
    // lastGlide starts at -1, a value the glide parameter is not set to here, so the first tick
    // always sees a change.
    ASSERT_EQ (p.lastGlide, -1.0f);

    p.timerCallback();
    EXPECT_FLOAT_EQ (p.lastGlide, 35.0f);
    EXPECT_FALSE (takeRenderJob (rig)) << "the first tick only stores the glide time";

    p.timerCallback();
    EXPECT_FALSE (takeRenderJob (rig)) << "unchanged glide";

    // A change of 0.1 ms is enough to request a render.
    p.setParameterPlain ("glide", 35.1f);
    p.timerCallback();
    EXPECT_TRUE (takeRenderJob (rig)) << "35 -> 35.1 ms";
    EXPECT_NEAR (p.lastGlide, 35.1f, 1e-4f);
    {
        const juce::ScopedLock lock (rig.worker().jobLock);
        EXPECT_NEAR (rig.worker().jobGlideMs, 35.1f, 1e-4f);
    }
    // Once the new value is stored, more ticks at the same glide request nothing.
    for (int tick = 0; tick < 3; ++tick)
    {
        p.timerCallback();
        EXPECT_FALSE (takeRenderJob (rig)) << "tick " << tick << " at 35.1 ms";
    }

    p.setParameterPlain ("glide", 0.0f);
    p.timerCallback();
    EXPECT_TRUE (takeRenderJob (rig)) << "35.1 -> 0 ms";
    EXPECT_EQ (p.lastGlide, 0.0f);
}

TEST (ProcessorTimerGlide, GlideChangeWithoutATakeRequestsNothing)
{
    Rig rig;
    auto& p = rig.processor;
    p.timerCallback();
    p.setParameterPlain ("glide", 80.0f);
    p.timerCallback();
    EXPECT_FALSE (takeRenderJob (rig));
    // Without a take no render is requested, but the new glide is still stored, so a later take
    // does not see a stale change.
    EXPECT_FLOAT_EQ (p.lastGlide, 80.0f) << "stored all the same";
}

//==================================================================================================
// Step 5: retire lists

TEST (ProcessorTimerRetire, ReleasesOnlyWhatNobodyElseHolds)
{
    Rig rig;
    auto& p = rig.processor;
    auto first = crvtest::makeTake (patternOf (4096, 0.1f), 0, rigRateHz);
    crvtest::publishTake (p, first);
    crvtest::publishRender (p, patternOf (4096, 0.5f), first);
    rig.host.play (0);
    // A block while playing makes the audio thread take its own references to the published take
    // and render.
    rig.host.processSilence (512); // the audio thread now holds the take and its render

    std::weak_ptr<crv::Take> firstWatch = first;
    std::weak_ptr<crv::RenderedAudio> firstRenderWatch;
    {
        // The render pointer is read under renderLock, which is the lock publishRender's pointer
        // is read under here.
        const juce::SpinLock::ScopedLockType lock (p.renderLock);
        firstRenderWatch = p.renderedAudio;
    }
    // The test drops its own reference, so the first take is kept alive only by the processor and
    // the audio thread.
    first.reset();

    auto editorCopy = crvtest::makeTake (patternOf (4096, 0.2f), 0, rigRateHz);
    // Publishing a new take moves the first take and its render into the retired lists, one entry
    // each.
    crvtest::publishTake (p, editorCopy); // replaces the first take
    crvtest::publishRender (p, patternOf (4096, 0.6f), editorCopy);
    p.timerCallback();
    EXPECT_FALSE (firstWatch.expired()) << "the audio thread still holds the first take";
    EXPECT_FALSE (firstRenderWatch.expired());
    EXPECT_EQ (p.retiredTakes.size(), 1u);
    EXPECT_EQ (p.retiredRenders.size(), 1u);

    rig.host.processSilence (512); // the audio thread moves on to the new take and render
    // The block drops the audio thread's references, but the retired lists still hold the pair, so
    // nothing is freed on the audio thread.
    EXPECT_FALSE (firstWatch.expired()) << "the block never releases the last reference";
    EXPECT_FALSE (firstRenderWatch.expired());
    // With no other holder left, this tick empties both lists and frees the first pair.
    p.timerCallback();
    EXPECT_TRUE (firstWatch.expired());
    EXPECT_TRUE (firstRenderWatch.expired());
    EXPECT_TRUE (p.retiredTakes.empty());
    EXPECT_TRUE (p.retiredRenders.empty());

    // clearTake retires the second pair; the editor's cached take keeps its entry alive.
    p.clearTake();
    rig.host.processSilence (512);
    p.timerCallback();
    // The render had no other holder and is freed. The take stays listed because the test's
    // editorCopy still holds it.
    EXPECT_EQ (p.retiredTakes.size(), 1u) << "the editor still holds the take";
    EXPECT_TRUE (p.retiredRenders.empty());
    std::weak_ptr<crv::Take> secondWatch = editorCopy;
    editorCopy.reset();
    // After the test drops editorCopy the take still lives, held only by the retired list, until
    // the next tick frees it.
    EXPECT_FALSE (secondWatch.expired());
    p.timerCallback();
    EXPECT_TRUE (secondWatch.expired());
}

//==================================================================================================
// Requests

TEST (ProcessorTimerRequests, WithoutARenderableTakeNothingHappens)
{
    struct Case
    {
        const char* name;
        int64_t takeSamples; // 0: no take
        bool renders;
    };
    // A take must have more than 1024 samples to render, the same bound a recording needs to
    // become a take.
    const Case cases[] = { { "no take", 0, false }, { "1024-sample take", 1024, false }, { "1025-sample take", 1025, true } };
    for (const auto& c : cases)
    {
        Rig rig;
        auto& p = rig.processor;
        if (c.takeSamples > 0)
            crvtest::publishTake (p, crvtest::makeTake (patternOf (c.takeSamples, 0.1f), 0, rigRateHz));
        p.requestRender();
        const juce::ScopedLock lock (rig.worker().jobLock);
        EXPECT_EQ (rig.worker().jobRenderPending, c.renders) << c.name;
        EXPECT_EQ (rig.worker().jobRenderTake != nullptr, c.renders) << c.name;
        EXPECT_EQ (rig.worker().restartRender.load(), c.renders) << c.name;
    }
}

TEST (ProcessorTimerRequests, KeyDetectionWithoutATakeChangesNothing)
{
    Rig rig;
    auto& p = rig.processor;
    // With no take, both the status and the key stored here must stay as they are.
    p.keyDetectStatus.store (crv::KeyDetectStatus::notFound);
    p.detectedKey.store (5);
    p.requestKeyDetection();
    EXPECT_EQ (p.keyDetectStatus.load(), crv::KeyDetectStatus::notFound);
    EXPECT_EQ (p.detectedKey.load(), 5);
    {
        const juce::ScopedLock lock (rig.worker().jobLock);
        EXPECT_EQ (rig.worker().jobKeyTake, nullptr);
    }

    const auto take = crvtest::makeTake (patternOf (300, 0.1f), 0, rigRateHz); // any length is detected
    crvtest::publishTake (p, take);
    p.requestKeyDetection();
    // A request with a take sets the status to listening, resets detectedKey to noKey, and puts
    // the take in the key slot.
    EXPECT_EQ (p.keyDetectStatus.load(), crv::KeyDetectStatus::listening);
    EXPECT_EQ (p.detectedKey.load(), crv::noKey);
    const juce::ScopedLock lock (rig.worker().jobLock);
    EXPECT_EQ (rig.worker().jobKeyTake, take);
}

TEST (ProcessorTimerRequests, LaterRenderRequestReplacesTheWaitingOne)
{
    Rig rig (true); // a live worker, kept off the job slots while the requests are made
    auto& p = rig.processor;
    const auto take = crvtest::makeTake (patternOf (4096, 0.1f), 0, rigRateHz);
    crvtest::publishTake (p, take);
    {
        // While held stays in scope the worker cannot take the job, so both requests land in one
        // slot.
        crvtest::HeldJobSlots held (p);
        p.notes = notesNamed ({ 0 });
        p.requestRender();
        p.notes = notesNamed ({ 256, 768 });
        p.setParameterPlain ("glide", 50.0f);
        // The second request overwrites the first one's notes and glide, and leaves a single
        // pending job.
        p.requestRender();

        EXPECT_TRUE (held.worker.jobRenderPending);
        EXPECT_EQ (held.worker.jobRenderTake, take);
        EXPECT_EQ (held.worker.jobRenderNotes, notesNamed ({ 256, 768 }));
        EXPECT_FLOAT_EQ (held.worker.jobGlideMs, 50.0f);
        EXPECT_TRUE (held.worker.restartRender.load());
    }
    // Once let go, the worker takes the one job at its next wake.
    EXPECT_TRUE (crvtest::waitUntil ([&] {
        const juce::ScopedLock lock (rig.worker().jobLock);
        return ! rig.worker().jobRenderPending;
    }));
    const juce::ScopedLock lock (rig.worker().jobLock);
    // Taking the job clears only the pending flag. The notes and take in the slot stay as the last
    // request wrote them.
    EXPECT_EQ (rig.worker().jobRenderNotes, notesNamed ({ 256, 768 })) << "the slot keeps the last request";
    EXPECT_EQ (rig.worker().jobRenderTake, take) << "and its take";
}

TEST (ProcessorTimerRequests, ClearTakeDuringAnAuditionStopsIt)
{
    Rig rig;
    auto& p = rig.processor;
    const auto take = crvtest::makeTake (patternOf (8000, 0.4f), 0, rigRateHz);
    crvtest::publishTake (p, take);
    crvtest::publishRender (p, patternOf (8000, 0.5f), take);
    p.notes = notesNamed ({ 0, 1024 });
    p.pushUndo();
    p.pushUndo();
    p.undo();
    takeRenderJob (rig);

    p.previewPosition.store (100);
    // A position of 100 and no fade steps left mean the next block plays the render straight from
    // sample 100.
    p.previewFadeCount = 0;
    // A silent input block still gives non-zero output, which comes from the audition of the
    // render.
    EXPECT_NE (rig.host.processConstant (512, 0.0f, 0.0f).getMagnitude (0, 512), 0.0f);
    // The position has moved on by one block: 100 + 512 = 612.
    ASSERT_EQ (p.previewPosition.load(), 612) << "the audition runs";
    // The host is stopped, so this leaves an armed capture with nothing recorded.
    p.toggleCapture(); // an armed capture is left alone

    p.clearTake();
    // Stopping the audition is shown by a position of -1.
    EXPECT_EQ (p.previewPosition.load(), -1);
    EXPECT_EQ (p.getCurrentTake(), nullptr);
    EXPECT_EQ (p.getRenderForTake (take), nullptr);
    EXPECT_TRUE (p.notes.empty());
    EXPECT_TRUE (p.undoStack.empty());
    EXPECT_TRUE (p.redoStack.empty());
    EXPECT_EQ (p.captureState.load(), crv::CaptureState::armed) << "the armed capture stays on show";
    EXPECT_TRUE (p.captureArmed.load()) << "an armed capture goes on";
    // clearTake moves the take and its render into the retired lists, and does not free them on
    // the spot.
    EXPECT_EQ (p.retiredTakes.size(), 1u);
    EXPECT_EQ (p.retiredRenders.size(), 1u);

    p.keyDetectStatus.store (crv::KeyDetectStatus::idle);
    p.requestRender();
    p.requestKeyDetection();
    // After clearTake there is no take, so neither a render request nor a key request fills a slot
    // or changes the status.
    EXPECT_FALSE (takeRenderJob (rig));
    EXPECT_EQ (p.keyDetectStatus.load(), crv::KeyDetectStatus::idle);
    const juce::ScopedLock lock (rig.worker().jobLock);
    EXPECT_EQ (rig.worker().jobKeyTake, nullptr);
}

//==================================================================================================
// Undo and redo

TEST (ProcessorTimerUndo, KeepsTheLast80Snapshots)
{
    Rig rig;
    auto& p = rig.processor;
    // 81 snapshots of one note each, starting at 0 to 80, are pushed into a stack that holds at
    // most 80.
    for (int i = 0; i < 81; ++i)
    {
        p.notes = notesNamed ({ i });
        p.pushUndo();
    }
    ASSERT_EQ (p.undoStack.size(), 80u);
    // Going over the limit drops the oldest snapshot, so {0} is gone and the front is {1}.
    EXPECT_EQ (p.undoStack.front(), notesNamed ({ 1 })) << "the first snapshot is gone";
    EXPECT_EQ (p.undoStack.back(), notesNamed ({ 80 }));

    // Undo and redo move snapshots between the stacks: together they never exceed 80.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE (p.undo());
    // 30 undos leave 50 snapshots on undo and 30 on redo, 80 together.
    EXPECT_EQ (p.undoStack.size() + p.redoStack.size(), 80u);
    p.pushUndo();
    EXPECT_TRUE (p.redoStack.empty()) << "a new snapshot clears redo";
    // 50 + 1 = 51: the new snapshot is added and all 30 redo entries are dropped.
    EXPECT_EQ (p.undoStack.size(), 51u);
}

TEST (ProcessorTimerUndo, UndoAndRedoRestoreNotesAndRender)
{
    Rig rig;
    auto& p = rig.processor;
    const auto take = crvtest::makeTake (patternOf (4096, 0.1f), 0, rigRateHz);
    crvtest::publishTake (p, take);

    p.notes = notesNamed ({ 0 });
    EXPECT_FALSE (p.undo()) << "empty undo stack";
    EXPECT_FALSE (p.redo()) << "empty redo stack";
    EXPECT_EQ (p.notes, notesNamed ({ 0 }));
    EXPECT_FALSE (takeRenderJob (rig));

    p.pushUndo();
    p.notes[0].shift = 2.0f; // the edit
    const auto edited = p.notes;

    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.notes, notesNamed ({ 0 }));
    EXPECT_TRUE (p.undoStack.empty());
    EXPECT_EQ (p.redoStack.size(), 1u);
    // A successful undo requests a render of the notes it restored.
    EXPECT_TRUE (takeRenderJob (rig));
    {
        const juce::ScopedLock lock (rig.worker().jobLock);
        EXPECT_EQ (rig.worker().jobRenderNotes, notesNamed ({ 0 }));
    }

    ASSERT_TRUE (p.redo());
    EXPECT_EQ (p.notes, edited);
    EXPECT_EQ (p.undoStack.size(), 1u);
    EXPECT_TRUE (p.redoStack.empty());
    // A successful redo requests a render too, this time of the edited notes.
    EXPECT_TRUE (takeRenderJob (rig));
    const juce::ScopedLock lock (rig.worker().jobLock);
    EXPECT_EQ (rig.worker().jobRenderNotes, edited);
}

TEST (ProcessorTimerUndo, ASnapshotTakenBeforeAnEditIsTheStepItUndoes)
{
    // An edit made first and recorded afterwards with the notes it started from, as a mouse gesture does.
    Rig rig;
    auto& p = rig.processor;
    p.notes = notesNamed ({ 1 });
    p.pushUndo();
    p.notes = notesNamed ({ 2 });
    ASSERT_TRUE (p.undo());
    ASSERT_EQ (p.redoStack.size(), 1u);

    const auto before = p.notes;
    p.notes[0].shift = 3.0f;
    const auto edited = p.notes;
    // This overload pushes the snapshot it is given and not the current notes, so the step undoes
    // back to before.
    p.pushUndo (before);
    EXPECT_TRUE (p.redoStack.empty()) << "a new step clears redo";
    ASSERT_EQ (p.undoStack.size(), 1u);
    EXPECT_EQ (p.undoStack.back(), before);
    EXPECT_EQ (p.notes, edited);
    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.notes, before);
    ASSERT_TRUE (p.redo());
    EXPECT_EQ (p.notes, edited);
}

TEST (ProcessorTimerUndo, NotesOfANewTakeStartANewHistory)
{
    struct Case
    {
        const char* name;
        bool keepNotes; // a restored state's own notes, already installed when its take was handed over
        bool historyKept;
    };
    // A result that keeps restored notes keeps the undo history. A result that installs new notes
    // clears it.
    const Case cases[] = { { "new notes installed", false, false }, { "restored notes kept", true, true } };
    for (const auto& c : cases)
    {
        Rig rig;
        auto& p = rig.processor;
        p.timerCallback();
        crvtest::publishTake (p, crvtest::makeTake (patternOf (4096, 0.1f), 0, rigRateHz));
        p.notes = notesNamed ({ 0, 512 });

        // A new take is handed to analysis; meanwhile the user edits the notes on show and undoes one edit.
        record (rig, patternOf (3000, 0.2f), 8000);
        p.timerCallback();
        ASSERT_EQ (p.captureState.load(), crv::CaptureState::analysing) << c.name;
        // Two snapshots and one undo leave both stacks non-empty before the result arrives.
        p.pushUndo();
        p.notes[0].shift = 2.0f;
        p.pushUndo();
        p.notes[1].shift = -1.0f;
        ASSERT_TRUE (p.undo()) << c.name;
        const auto shown = p.notes;

        const auto newTake = crvtest::makeTake (patternOf (3000, 0.2f), 8000, rigRateHz);
        crvtest::publishTake (p, newTake);
        crvtest::deliverNotes (p, notesNamed ({ 1024, 2048 }), c.keepNotes);
        p.timerCallback();
        takeRenderJob (rig);
        const auto installed = c.keepNotes ? shown : notesNamed ({ 1024, 2048 });
        EXPECT_EQ (p.notes, installed) << c.name;

        // In the kept case the undo succeeds, and the redo that follows then succeeds too, because
        // the undo has just filled the redo stack.
        EXPECT_EQ (p.undo(), c.historyKept) << c.name;
        EXPECT_EQ (p.redo(), c.historyKept) << c.name;
        if (! c.historyKept)
        {
            EXPECT_EQ (p.notes, installed) << c.name << ": the earlier take's notes must not come back";
            EXPECT_FALSE (takeRenderJob (rig)) << c.name;
        }
    }
}

//==================================================================================================
// Telling the host that what a save writes has changed
namespace
{
/** A state that another processor saved with a take file and notes of its own. */
juce::MemoryBlock stateWithAnotherTake()
{
    // A separate processor with its own stopped worker saves the state. This gives a restore that
    // brings a different take, at 48 kHz, with three notes.
    CorvanteProcessor source;
    crvtest::stopWorker (source);
    auto take = crvtest::makeTake (patternOf (4096, 0.3f), 0, 48000.0);
    // The take is written to a file in the data folder and its path is set before publishing, so
    // the saved state refers to a file that exists.
    take->filePath = crv::writeTakeFile (*take, CorvanteProcessor::ensureDataFolder().getChildFile ("Tomas")).getFullPathName();
    crvtest::publishTake (source, take);
    source.notes = notesNamed ({ 0, 1024, 2048 });
    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    return saved;
}
} // namespace

TEST (ProcessorHostNotice, EveryChangeOfWhatASaveWritesBesidesTheParametersIsToldToTheHost)
{
    struct Case
    {
        const char* name;
        std::function<void (CorvanteProcessor&)> before; // not counted
        std::function<void (CorvanteProcessor&)> change;
        bool told;
    };
    // A no-op, used both for cases with no preparation and for the case where nothing changes.
    const auto nothing = [] (CorvanteProcessor&) {};
    const auto otherState = stateWithAnotherTake();
    const Case cases[] {
        { "a new take installed", nothing,
          [] (CorvanteProcessor& p) {
              crvtest::publishTake (p, crvtest::makeTake (patternOf (4096, 0.2f), 0, rigRateHz));
              crvtest::deliverNotes (p, notesNamed ({ 0, 768 }), false);
          },
          true },
        { "a note edited", nothing,
          [] (CorvanteProcessor& p) {
              p.pushUndo();
              p.notes[0].shift = 1.5f;
              p.requestRender();
          },
          true },
        { "an undo", nothing, [] (CorvanteProcessor& p) { EXPECT_TRUE (p.undo()); }, true },
        { "a redo", [] (CorvanteProcessor& p) { EXPECT_TRUE (p.undo()); }, [] (CorvanteProcessor& p) { EXPECT_TRUE (p.redo()); }, true },
        { "a restore", nothing,
          [&] (CorvanteProcessor& p) { p.setStateInformation (otherState.getData(), static_cast<int> (otherState.getSize())); },
          true },
        { "the take cleared", nothing, [] (CorvanteProcessor& p) { p.clearTake(); }, true },
        { "nothing new", nothing, nothing, false },
        { "a host parameter set", nothing, [] (CorvanteProcessor& p) { p.setParameterPlain ("glide", 80.0f); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& p = rig.processor;
        // The setup installs a take with notes, takes one snapshot, makes one edit, requests a
        // render, runs the case's preparation and ticks. All of this happens before notices starts
        // counting.
        p.timerCallback(); // the first tick only stores the glide time
        crvtest::publishTake (p, crvtest::makeTake (patternOf (4096, 0.1f), 0, rigRateHz));
        crvtest::deliverNotes (p, notesNamed ({ 0, 512 }), false);
        p.timerCallback();
        p.pushUndo();
        p.notes[1].shift = -2.0f;
        p.requestRender();
        c.before (p);
        p.timerCallback();

        // Counting starts here, so only the change and the two ticks after it are counted.
        crvtest::HostNotices notices (p);
        c.change (p);
        p.timerCallback();
        // Two ticks are run, so a notice the timer sends on its next step is counted.
        p.timerCallback();
        if (c.told)
            EXPECT_GE (notices.stateChanges, 1);
        else
            EXPECT_EQ (notices.stateChanges, 0);
        // Every notice must come from the calling thread's side that HostNotices treats as the
        // message thread. None may be counted as sent from another thread.
        EXPECT_EQ (notices.offMessageThread, 0);
    }
}
