// The processor's foundation: buses, names and programs, the four host parameters and their texts,
// gestures around plain-value changes, the model's frame grid and key indexes, and the lifecycle of
// the processor and its worker.
#include "engine/processor/CorvanteProcessor.h"
#include "engine/processor/CorvanteWorker.h"
#include "engine/model/FrameGrid.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using Set = juce::AudioChannelSet;

// Looks a parameter up by id in the processor's parameter tree; an unknown id is reported as a
// test failure that names the id, and every caller in these tests passes one of root, scale, glide
// or bypass.
juce::RangedAudioParameter& parameter (CorvanteProcessor& p, const char* id)
{
    auto* found = p.parameters.getParameter (id);
    if (found == nullptr)
        ADD_FAILURE() << "no parameter " << id;
    return *found;
}

/** Plain value of a parameter as the host would read it back. */
float plainValue (CorvanteProcessor& p, const char* id)
{
    // getValue gives the normalised 0..1 value and convertFrom0to1 maps it back through the
    // parameter's range, so a glide of 0.175 on the 0 to 200 range reads back as 35.
    auto& param = parameter (p, id);
    return param.convertFrom0to1 (param.getValue());
}

juce::String textAtPlain (CorvanteProcessor& p, const char* id, float plain)
{
    // getText takes a normalised value, so the plain value is converted first, for example glide
    // 12.6 becomes 0.063 before the text "13 ms" is asked for; 100 is the largest length allowed.
    auto& param = parameter (p, id);
    return param.getText (param.convertTo0to1 (plain), 100);
}
} // namespace

//==================================================================================================
// Buses

TEST (ProcessorBuses, DeclaresOneStereoInputAndOneStereoOutput)
{
    CorvanteProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    const auto* input = processor.getBus (true, 0);
    const auto* output = processor.getBus (false, 0);
    ASSERT_TRUE (input != nullptr && output != nullptr);
    EXPECT_EQ (input->getName(), "Input");
    EXPECT_EQ (output->getName(), "Output");
    // A fresh processor already has both buses set to stereo, before any host negotiates a layout.
    EXPECT_EQ (input->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (output->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (input->isEnabledByDefault());
    EXPECT_TRUE (output->isEnabledByDefault());
}

TEST (ProcessorBuses, AcceptsOnlyMatchingOrMonoToStereoLayouts)
{
    // A case without a bus leaves that list empty, so the layout has no bus at all on that side;
    // this is a different case from a bus that is present with a disabled channel set.
    struct Case
    {
        const char* name;
        bool hasInputBus;
        Set input;
        bool hasOutputBus;
        Set output;
        bool supported;
    };
    const Case cases[] = {
        { "mono in, mono out", true, Set::mono(), true, Set::mono(), true },
        { "stereo in, stereo out", true, Set::stereo(), true, Set::stereo(), true },
        { "mono in, stereo out", true, Set::mono(), true, Set::stereo(), true },
        { "stereo in, mono out", true, Set::stereo(), true, Set::mono(), false },
        { "5.1 in, 5.1 out", true, Set::create5point1(), true, Set::create5point1(), false },
        { "stereo in, 5.1 out", true, Set::stereo(), true, Set::create5point1(), false },
        { "no input bus, stereo out", false, {}, true, Set::stereo(), false },
        { "disabled input, stereo out", true, Set::disabled(), true, Set::stereo(), false },
        { "stereo in, no output bus", true, Set::stereo(), false, {}, false },
    };

    CorvanteProcessor processor;
    // One processor serves every case because each check is handed its own new layout and nothing
    // in this loop applies it.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        if (c.hasInputBus)
            layout.inputBuses.add (c.input);
        if (c.hasOutputBus)
            layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported) << c.name;
        // JUCE asks the same function before it applies a layout.
        if (c.hasInputBus && c.hasOutputBus)
        {
            EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported) << c.name;
        }
    }
}

TEST (ProcessorBuses, HostCanApplyMonoInStereoOut)
{
    CorvanteProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::mono());
    layout.outputBuses.add (Set::stereo());
    // Unlike the checks above, setBusesLayout applies the layout, so the channel totals then
    // follow it: 1 input channel from the mono bus and 2 outputs.
    ASSERT_TRUE (processor.setBusesLayout (layout));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

//==================================================================================================
// Names and programs

TEST (ProcessorNames, NameProgramsAndMidi)
{
    // There is a single program: any index, including 3 and 99 which are out of range, answers
    // with the plug-in's name, and both setCurrentProgram and changeProgramName leave program 0
    // and its name as they were.
    CorvanteProcessor processor;
    EXPECT_EQ (processor.getName(), "CORVANTE PRO");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    for (int index : { 0, 3, 99 })
        EXPECT_EQ (processor.getProgramName (index), "CORVANTE PRO") << "program " << index;

    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "otro");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "CORVANTE PRO");

    // The processor takes no MIDI in or out, reports no tail and processes single precision only.
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
}

//==================================================================================================
// Parameters

TEST (ProcessorParameters, IdsNamesOrderAndVersionHint)
{
    struct Expected
    {
        const char* id;
        juce::String name;
    };
    // The order of this array is the order the host sees in getParameters; the glide name is built
    // from UTF-8 bytes so that it compares equal with the juce::String the parameter holds.
    const Expected expected[] = {
        { "root", "Tonalidad" },
        { "scale", "Escala" },
        { "glide", juce::String::fromUTF8 ("Transici\xc3\xb3n") },
        { "bypass", "Bypass" },
    };

    CorvanteProcessor processor;
    const auto& list = processor.getParameters();
    // Exactly four parameters, so indexes 0 to 3 line up one to one with the expected array.
    ASSERT_EQ (list.size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (list[i]);
        ASSERT_NE (withId, nullptr) << expected[i].id;
        EXPECT_EQ (withId->paramID, expected[i].id) << "position " << i;
        EXPECT_EQ (withId->getName (100), expected[i].name) << expected[i].id;
        EXPECT_EQ (withId->getVersionHint(), 1) << expected[i].id;
        EXPECT_TRUE (withId->isAutomatable()) << expected[i].id;
        EXPECT_FALSE (withId->isMetaParameter()) << expected[i].id;
    }
    // The bypass parameter is also the one handed to the host as its bypass control. A new
    // processor's UI tree has the type "UI" and no properties.
    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter ("bypass"));
    EXPECT_EQ (processor.parameters.state.getType().toString(), "CORVPARAMS");
    EXPECT_TRUE (processor.uiState.hasType ("UI"));
    EXPECT_EQ (processor.uiState.getNumProperties(), 0);
}

TEST (ProcessorParameters, DefaultsOfANewProcessor)
{
    CorvanteProcessor processor;
    // The new-processor defaults are glide 35 ms, root index 7 (G), scale index 1 and bypass off.
    EXPECT_FLOAT_EQ (plainValue (processor, "glide"), 35.0f);
    EXPECT_EQ (parameter (processor, "glide").getCurrentValueAsText(), "35 ms");
    EXPECT_EQ (parameter (processor, "root").getCurrentValueAsText(), "G");
    EXPECT_EQ (plainValue (processor, "root"), 7.0f);
    EXPECT_EQ (parameter (processor, "scale").getCurrentValueAsText(), "Menor natural");
    EXPECT_EQ (plainValue (processor, "scale"), 1.0f);
    EXPECT_EQ (parameter (processor, "bypass").getValue(), 0.0f);

    // The defaults the host resets to are the same.
    EXPECT_FLOAT_EQ (parameter (processor, "glide").convertFrom0to1 (parameter (processor, "glide").getDefaultValue()), 35.0f);
    // Root's default equals its current normalised value, so a host reset keeps G.
    EXPECT_EQ (parameter (processor, "root").getDefaultValue(), parameter (processor, "root").getValue());
    EXPECT_EQ (parameter (processor, "bypass").getDefaultValue(), 0.0f);
}

TEST (ProcessorParameters, GlideRangeAndText)
{
    struct Case
    {
        float plain;
        const char* text;
    };
    // Halves round to the even neighbour.
    const Case cases[] = {
        { 35.0f, "35 ms" }, { 34.5f, "34 ms" }, { 35.5f, "36 ms" }, { 0.4f, "0 ms" },
        { 0.0f, "0 ms" },   { 200.0f, "200 ms" }, { 12.6f, "13 ms" },
    };
    CorvanteProcessor processor;
    for (const auto& c : cases)
    {
        // The parameter's own text and the static converter must agree for every plain value, and
        // both round to whole milliseconds: 12.6 gives "13 ms" and 0.4 gives "0 ms".
        EXPECT_EQ (textAtPlain (processor, "glide", c.plain), c.text) << c.plain;
        EXPECT_EQ (CorvanteProcessor::glideValueToText (c.plain, 2), c.text) << c.plain << " (length limit ignored)";
    }

    // Glide is linear from 0 to 200 ms in 0.1 ms steps; that step is why 35.04 snaps to 35.0
    // further down.
    const auto range = parameter (processor, "glide").getNormalisableRange();
    EXPECT_EQ (range.start, 0.0f);
    EXPECT_EQ (range.end, 200.0f);
    EXPECT_FLOAT_EQ (range.interval, 0.1f);
    EXPECT_EQ (range.skew, 1.0f);
    EXPECT_FALSE (range.symmetricSkew);
}

TEST (ProcessorParameters, ChoiceNamesInTableOrder)
{
    CorvanteProcessor processor;
    // Root and scale must be choice parameters; for any other type the cast yields null and the
    // ASSERT stops the test.
    auto* root = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("root"));
    auto* scale = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("scale"));
    ASSERT_NE (root, nullptr);
    ASSERT_NE (scale, nullptr);
    // The choice index is the number of semitones above C, so index 7 is G, the default root.
    EXPECT_EQ (root->choices.joinIntoString (" "), "C C# D D# E F F# G G# A A# B");
    // The literal is split after the second escape because the next character, d, is a hex digit
    // and would otherwise be read as part of that escape.
    EXPECT_EQ (scale->choices.joinIntoString ("|"),
               juce::String::fromUTF8 ("Mayor|Menor natural|Menor arm\xc3\xb3nica|Menor mel\xc3\xb3" "dica|"
                                       "D\xc3\xb3rico|Frigio|Lidio|Mixolidio"));
}

namespace
{
/** Records what the host hears from the processor: gesture begins and ends and value changes. */
struct HostListener final : juce::AudioProcessorListener
{
    // Value events carry the normalised value; begin and end events carry 0.
    struct Event
    {
        char kind; // 'b' begin, 'v' value, 'e' end
        int index;
        float value;
    };
    std::vector<Event> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ 'v', index, value });
    }
    // State-change notices are ignored, so only gesture begins, values and gesture ends are
    // recorded.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'b', index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'e', index, 0.0f });
    }
};
} // namespace

TEST (ProcessorParameters, SetParameterPlainSnapsAndMakesOneGesture)
{
    struct Case
    {
        const char* id;
        float plain;
        const char* text;
        float legal;
    };
    // Each case shows the snapping: root 11.4 becomes 11 (B) and 2.6 becomes 3 (D#), glide 35.04
    // becomes 35.0 on the 0.1 ms grid, 250 is clamped to 200, and bypass 1 reads "On".
    const Case cases[] = {
        { "scale", 7.0f, "Mixolidio", 7.0f },
        { "root", 11.4f, "B", 11.0f },
        { "root", 2.6f, "D#", 3.0f },
        { "glide", 35.04f, "35 ms", 35.0f },
        { "glide", 250.0f, "200 ms", 200.0f },
        { "bypass", 1.0f, "On", 1.0f },
    };

    for (const auto& c : cases)
    {
        // A fresh processor and listener for each case, so every case starts from the defaults and
        // records only its own change.
        CorvanteProcessor processor;
        HostListener host;
        processor.addListener (&host);
        processor.setParameterPlain (c.id, c.plain);
        // The listener is removed before it goes out of scope, since the processor keeps only a
        // pointer to it.
        processor.removeListener (&host);

        auto& param = parameter (processor, c.id);
        const int index = param.getParameterIndex();
        EXPECT_FLOAT_EQ (plainValue (processor, c.id), c.legal) << c.id << " " << c.plain;
        EXPECT_EQ (param.getCurrentValueAsText(), c.text) << c.id << " " << c.plain;

        // One call gives exactly one gesture, begin, then a single value, then end, and all three
        // events carry that parameter's index.
        ASSERT_EQ (host.events.size(), 3u) << c.id << " " << c.plain;
        EXPECT_EQ (host.events[0].kind, 'b') << c.id;
        EXPECT_EQ (host.events[1].kind, 'v') << c.id;
        EXPECT_EQ (host.events[2].kind, 'e') << c.id;
        for (const auto& e : host.events)
            EXPECT_EQ (e.index, index) << c.id;
        // The value the host hears is the snapped value, normalised: for glide 250 the clamped 200
        // arrives as 1.0.
        EXPECT_FLOAT_EQ (host.events[1].value, param.convertTo0to1 (c.legal)) << c.id;
    }
}

TEST (ProcessorParameters, SetParameterPlainWithUnknownIdDoesNothing)
{
    CorvanteProcessor processor;
    HostListener host;
    processor.addListener (&host);
    // Both an unknown id and an empty id must produce no events and leave every value at its
    // default.
    processor.setParameterPlain ("tempo", 3.0f);
    processor.setParameterPlain ({}, 3.0f);
    processor.removeListener (&host);
    EXPECT_TRUE (host.events.empty());
    EXPECT_FLOAT_EQ (plainValue (processor, "glide"), 35.0f);
    EXPECT_EQ (plainValue (processor, "root"), 7.0f);
}

//==================================================================================================
// Model: frame grid, new takes and notes, key indexes

TEST (TakeModel, FrameCountOfATake)
{
    struct Case
    {
        int64_t samples;
        int64_t frames;
    };
    // Every case here equals floor(samples / 256) + 1, for example 1025 gives 4 + 1 = 5 and
    // 17,280,000 samples give 67500 + 1 = 67501.
    const Case cases[] = { { 0, 1 }, { 255, 1 }, { 256, 2 }, { 511, 2 }, { 1025, 5 }, { 48000 * 360, 67501 } };
    for (const auto& c : cases)
        EXPECT_EQ (crv::frameCountFor (c.samples), c.frames) << c.samples << " samples";

    // Readers clamp a position into the curve.
    EXPECT_EQ (crv::frameOfSample (-5, 4), 0);
    // The second argument is the curve's frame count: sample 511 lies in frame 1 and 512 starts
    // frame 2, while 100000 would be frame 390 and is clamped to the last frame, 3.
    EXPECT_EQ (crv::frameOfSample (511, 4), 1);
    EXPECT_EQ (crv::frameOfSample (512, 4), 2);
    EXPECT_EQ (crv::frameOfSample (100000, 4), 3);
}

TEST (TakeModel, NewTakeAndDetectedNoteDefaults)
{
    // A default take has a 48000 Hz rate, 120 bpm, a maxRms floor of 0.0001, no file path and
    // empty curves.
    const auto take = std::make_shared<crv::Take>();
    EXPECT_EQ (take->sampleRate, 48000.0);
    EXPECT_EQ (take->bpm, 120.0);
    EXPECT_EQ (take->ppq, 0.0);
    EXPECT_EQ (take->hostStartSample, 0);
    EXPECT_EQ (take->maxRms, 0.0001f);
    EXPECT_TRUE (take->filePath.isEmpty());
    EXPECT_TRUE (take->audio.empty() && take->pitch.empty() && take->rms.empty() && take->marks.empty());

    // A default note has vibrato 1 and every other adjustment at 0.
    const crv::Note note;
    EXPECT_EQ (note.shift, 0.0f);
    EXPECT_EQ (note.tune, 0.0f);
    EXPECT_EQ (note.vibrato, 1.0f);
    EXPECT_EQ (note.formant, 0.0f);
    EXPECT_EQ (note.gainDb, 0.0f);
    EXPECT_EQ (note.timeOffsetMs, 0.0f);
}

TEST (TakeModel, KeyIndexBecomesRootAndScale)
{
    struct Case
    {
        int key;
        const char* root;
        const char* scale;
        int relative;
    };
    // Keys 0 to 11 are majors whose root is the key itself, and 12 to 23 are minors with root key
    // minus 12. The relative minor of a major lies 3 semitones down: 0 (C) goes to 9 + 12 = 21 (A
    // minor), and 9 goes to 6 + 12 = 18.
    const Case cases[] = {
        { 0, "C", "Mayor", 21 },  { 9, "A", "Mayor", 18 },          { 11, "B", "Mayor", 20 },
        { 21, "A", "Menor natural", 0 }, { 12, "C", "Menor natural", 3 }, { 14, "D", "Menor natural", 5 },
        { 23, "B", "Menor natural", 2 },
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ (crv::noteNames[static_cast<size_t> (crv::rootForKey (c.key))], c.root) << "key " << c.key;
        EXPECT_STREQ (crv::scaleTable[static_cast<size_t> (crv::scaleForKey (c.key))].name, c.scale) << "key " << c.key;
        EXPECT_EQ (crv::relativeKey (c.key), c.relative) << "key " << c.key;
        // Taking the relative twice must return the original key, for majors and minors alike.
        EXPECT_EQ (crv::relativeKey (crv::relativeKey (c.key)), c.key) << "key " << c.key;
        EXPECT_EQ (crv::isMajorKey (c.key), c.key < 12) << "key " << c.key;
        EXPECT_EQ (crv::isMinorKey (c.key), c.key >= 12) << "key " << c.key;
    }
    // noKey counts as neither major nor minor.
    EXPECT_FALSE (crv::isMajorKey (crv::noKey));
    EXPECT_FALSE (crv::isMinorKey (crv::noKey));
}

//==================================================================================================
// Lifecycle

TEST (ProcessorLifecycle, NewProcessorStartsItsWorker)
{
    CorvanteProcessor processor;
    ASSERT_NE (processor.worker, nullptr);
    EXPECT_TRUE (processor.worker->isThreadRunning());
    EXPECT_EQ (processor.worker->getThreadName(), "CORVANTE worker");
    // Before any timer tick the worker's glide time is 40 ms, while the glide parameter defaults
    // to 35.
    EXPECT_EQ (processor.worker->jobGlideMs, 40.0f);
    EXPECT_TRUE (processor.isTimerRunning());
    EXPECT_EQ (processor.getTimerInterval(), 50);
    EXPECT_EQ (processor.sampleRate, 48000.0);
    EXPECT_EQ (processor.captureState.load(), crv::CaptureState::empty);
    EXPECT_EQ (processor.previewPosition.load(), -1);
    EXPECT_EQ (processor.detectedKey.load(), crv::noKey);
}

TEST (ProcessorLifecycle, CreatedAndDeletedWithoutPrepareStopsItsWorkerPromptly)
{
    using Clock = std::chrono::steady_clock;
    // Destruction wakes the worker instead of waiting out its 500 ms wait, and far below the
    // 4000 ms stop bound, after which the thread would have been killed.
    constexpr auto promptStop = std::chrono::milliseconds (1000);
    // Keeps the longest destruction time over all 50 processors.
    auto slowest = Clock::duration::zero();
    for (int i = 0; i < 50; ++i)
    {
        auto processor = std::make_unique<CorvanteProcessor>();
        ASSERT_TRUE (processor->worker->isThreadRunning()) << "processor " << i;
        // On odd runs the worker has 3 ms to settle, while even runs destroy it right after
        // creation, so both moments of the worker's start are covered.
        if (i % 2 == 1)
            juce::Thread::sleep (3); // let the worker reach its wait
        const auto start = Clock::now();
        processor.reset();
        slowest = std::max (slowest, Clock::now() - start);
    }
    EXPECT_LT (slowest, promptStop) << std::chrono::duration_cast<std::chrono::milliseconds> (slowest).count() << " ms";
}

TEST (ProcessorLifecycle, PrepareToPlayStoresTheRateOnly)
{
    CorvanteProcessor processor;
    // Only the rate is kept: the block size is not checked, and releaseResources leaves the last
    // rate, 96000, in place.
    processor.prepareToPlay (44100.0, 128);
    EXPECT_EQ (processor.sampleRate, 44100.0);
    processor.prepareToPlay (96000.0, 4096);
    EXPECT_EQ (processor.sampleRate, 96000.0);
    processor.releaseResources();
    EXPECT_EQ (processor.sampleRate, 96000.0);
}
