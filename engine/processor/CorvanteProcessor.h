#pragma once

#include "engine/model/HostToTake.h"
#include "engine/model/KeyIndex.h"
#include "engine/model/MusicTables.h"
#include "engine/model/Note.h"
#include "engine/render/RenderedAudio.h"
#include "engine/model/Status.h"
#include "engine/model/Take.h"
#include "engine/processor/TakeFileKeeper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** The audio processor: buses, the four host parameters, the take and its rendered audio, the notes
    with their undo history, the capture buffer and the background worker.

    Threads: the host's audio thread runs only processBlock and never waits (it tries each spin lock
    once per block); the message thread runs the timer, the editor and the state; the worker thread
    runs analysis, key and render jobs. Takes and renders that the audio thread may still hold are
    released on the message thread through the retire lists. Hosts may also save the state from a
    thread of their own; such a save reads only a copy that the message thread publishes.

    Locks nest only in this order: notesLock, then takeLock (released again) and then the worker's
    jobLock (the timer's render request); sessionLock is taken last, alone or inside notesLock;
    captureStorageLock is taken alone. The worker holds one lock at a time, and the audio thread only
    tries takeLock and renderLock. */
class CorvanteProcessor : public juce::AudioProcessor, public juce::Timer
{
public:
    class Worker;

    CorvanteProcessor();
    ~CorvanteProcessor() override;

    //==============================================================================================
    const juce::String getName() const override;
    void prepareToPlay (double newSampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override; // defined with the editor
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static juce::String glideValueToText (float value, int maximumLength);

    std::shared_ptr<crv::Take> getCurrentTake();
    void setParameterPlain (const juce::String& parameterId, float plainValue);

    static juce::File dataFolder();
    static juce::File ensureDataFolder();

    // Message-thread operations of the timer side.
    void requestRender();
    void startAnalysis (std::shared_ptr<crv::Take> take, bool keepNotes);
    void requestKeyDetection();
    void toggleCapture();
    void clearTake();
    void pushUndo();
    /** Pushes the notes as they were before an edit that has already been made (a mouse gesture keeps
        them from its press and adds its step only once it has changed something), clearing redo. */
    void pushUndo (std::vector<crv::Note> notesBefore);
    bool undo();
    bool redo();

    /** Writes the edited take as a WAV file into the export folder; returns its full path, or an empty string. */
    juce::String exportTakeToWav();

    /** The rendered audio that belongs to the current take, if its render has arrived (message thread). */
    std::shared_ptr<const crv::RenderedAudio> getRenderForTake (const std::shared_ptr<crv::Take>& take);

    /** The take position, in take samples, that sounds at the host's latest reported position. The
        audio thread maps each of its samples the same way (crv::HostToTake at the host's rate). */
    double hostPositionInTake (const crv::Take& take) const noexcept
    {
        return crv::HostToTake::forTake (take, sampleRate).takeSampleAt (hostSamplePosition.load());
    }

    /** Whether the note list may be shown with a take (message thread): false while the notes are
        known to belong to another one, as between the worker's publishing of a new take and the timer's
        installing of its notes, or while a restore waits for its take. */
    bool notesBelongTo (const std::shared_ptr<crv::Take>& take) const noexcept;

    //==============================================================================================
    juce::AudioProcessorValueTreeState parameters;
    std::vector<crv::Note> notes;
    std::atomic<int> keyDetectStatus { crv::KeyDetectStatus::idle };
    std::atomic<bool> rendering { false };
    std::vector<float> captureBuffer;
    std::atomic<int64_t> captureLength { 0 };
    std::atomic<double> hostPpq { 0.0 };
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<int64_t> hostSamplePosition { 0 };
    std::atomic<bool> hostPlaying { false };
    std::array<std::atomic<float>, 2> meterLevels { { 0.0f, 0.0f } };
    std::atomic<int64_t> previewPosition { -1 };
    juce::ValueTree uiState { "UI" };
    std::unique_ptr<Worker> worker;
    std::shared_ptr<crv::Take> currentTake;
    juce::SpinLock takeLock;
    std::shared_ptr<crv::RenderedAudio> renderedAudio;
    juce::SpinLock renderLock;
    std::vector<std::shared_ptr<crv::RenderedAudio>> retiredRenders;
    std::vector<std::shared_ptr<crv::Take>> retiredTakes;
    std::vector<std::vector<crv::Note>> undoStack;
    std::vector<std::vector<crv::Note>> redoStack;
    std::atomic<int> captureState { crv::CaptureState::empty };
    std::atomic<bool> captureArmed { false };
    std::atomic<bool> captureRecording { false };
    std::atomic<bool> captureFinished { false };
    int64_t captureStartSample = 0;
    int64_t captureNextSample = 0;
    double captureBpm = 120.0;
    double capturePpq = 0.0;
    double captureSampleRate = 48000.0; // the rate when the recording started; becomes the take's rate
    /** Message thread. Whether the last capture was refused because the host's rate lies outside the
        span of take rates (crv::isTakeSampleRate), at which a take file could not be reopened, and
        that rate; cleared when a capture is armed at a take rate. */
    bool captureRefused = false;
    double refusedCaptureRate = 0.0;
    /** Message thread. Where the last recording stopped, in seconds, when its buffer filled before six
        minutes at its rate (the host prepared a rate whose six minutes could not be allocated, so the
        capture kept the buffer it was armed with); 0 otherwise. Cleared when a capture is armed. */
    double captureCutShortSeconds = 0.0;
    double sampleRate = 48000.0;
    /** Guards the host's rate and the capture buffer's storage between a host that prepares on a
        thread of its own and the arming on the message thread; taken alone, never by the audio
        thread (hosts never process while they prepare). */
    juce::CriticalSection captureStorageLock;
    std::vector<crv::Note> pendingNotes;
    bool pendingNotesReady = false;
    juce::CriticalSection notesLock;
    bool pendingKeepNotes = false;
    std::atomic<int> detectedKey { crv::noKey };
    std::shared_ptr<crv::RenderedAudio> audioRendered;
    std::shared_ptr<crv::Take> audioTake;
    int64_t audioTakeStart = 0;
    float lastGlide = -1.0f;
    /** Message thread. The take that `notes` were made for: set when the timer installs an analysis's
        notes and by a state restore, cleared with the take; null while nothing says (notes set by hand). */
    std::shared_ptr<crv::Take> notesTake;
    /** Message thread. Counts the times `notes` was replaced by another list (a new take's notes, a
        restore, a cleared take); edits and undo steps within one list leave it. An editor gesture
        remembers it at its press and never writes onto, or adds a step for, a list that came later. */
    uint64_t notesGeneration = 0;
    /** The take files: the worker writes each new take's file through it, and a take whose file could
        not be written is written later; the save asks it for the path and the editor for the folder
        that failed. */
    TakeFileKeeper takeFiles;

    /** A restored project whose take file could not be read (moved, on a drive not mounted, on
        another machine or account): where its take file is and where the take sits, as saved, and
        its notes. Saves write them back as they were until a take replaces them (a recording, a
        restore, a cleared take), so that the project opens whole once its file is there again. */
    struct HeldProject
    {
        std::shared_ptr<const crv::Take> take; // the saved place and file path; no audio
        std::vector<crv::Note> notes;
        bool fileExists = false; // something is at the path, but no take could be read from it
    };
    /** Message thread: set by a restore whose take file could not be read, null otherwise. */
    std::shared_ptr<const HeldProject> heldProject;
    std::atomic<int> previewFadeCount { 0 }; // the editor resets it while the audio thread counts

    static constexpr int undoLimit = 80;
    static constexpr int64_t shortestTakeSamples = 1025;

    void timerCallback() override;

private:
    /** Timer step 1: turns a finished recording into a take. Also run before arming, so that a
        waiting recording is never handed to the next one. */
    void takeFinishedRecording();
    void pruneRetireLists();

    /** Message thread. The take side's state (empty, analysing or ready) shows at once while no
        capture is armed or recording; otherwise the capture's armed or capturing state stays on
        show, and the take side's shows once the capture ends. */
    void showTakeSideState (int state);
    /** What shows once a capture ends without a take: a running analysis, else ready or empty as
        there is a take or not. */
    int restingCaptureState();
    int takeSideState = crv::CaptureState::empty; // message thread

    /** Audio-thread steps of processBlock, in the order it runs them (ProcessorAudio.cpp). The
        block's steps are inlined into it: as calls they cost measurably at small block sizes. */
    struct BlockTransport;
    struct SourceReader;
    struct AuditionEnd;
    forcedinline BlockTransport readTransport() noexcept;
    forcedinline void captureBlock (const BlockTransport& transport, const float* left, const float* right, int n) noexcept;
    void refreshAudioReferences() noexcept;
    forcedinline SourceReader sourceOnShow() const noexcept;
    forcedinline void playAudition (juce::AudioBuffer<float>& buffer, SourceReader source, crv::HostToTake hostToTake,
                                    int64_t auditionStart) noexcept;
    forcedinline AuditionEnd auditionSampleForSample (SourceReader source, int64_t auditionStart, int fadeStart,
                                                      float* left, float* right, int n) noexcept;
    forcedinline AuditionEnd auditionResampled (SourceReader source, crv::HostToTake hostToTake, int64_t auditionStart,
                                                int fadeStart, float* left, float* right, int n) noexcept;
    forcedinline void playTake (SourceReader source, crv::HostToTake hostToTake, int64_t position, float* left,
                                float* right, int n) noexcept;
    forcedinline void playTakeSampleForSample (SourceReader source, crv::HostToTake hostToTake, int64_t position,
                                               float* left, float* right, int n) noexcept;
    forcedinline void playTakeResampled (SourceReader source, crv::HostToTake hostToTake, int64_t position, float* left,
                                         float* right, int n) noexcept;
    forcedinline void updateMeters (const float* left, const float* right, int n) noexcept;

    // Restore tracking. The worker (a nested class) hands over pendingNotesTake with each result;
    // the tests' hand-off helpers do the same through this friend.
    friend struct ProcessorHandOffAccess;
    std::shared_ptr<crv::Take> pendingNotesTake; // the take the delivered result belongs to; guarded by notesLock
    /** Message thread. A state restore installs its notes before the worker publishes its take:
        `awaitedAnalysis` is the analysis that ends the wait (the restored take, or a take handed to
        analysis after it). While one is awaited, results for takes handed over earlier are dropped
        and no render is requested, so that the notes never meet another take's audio. */
    std::shared_ptr<crv::Take> awaitedAnalysis;

    /** What a save writes besides the parameters: a take, the notes that belong to it and the
        editor's properties (ProcessorSession.cpp). */
    struct SavedSession
    {
        std::shared_ptr<crv::Take> take; // null: neither a take nor notes are saved
        std::vector<crv::Note> notes;
        juce::ValueTree ui { "UI" };
        std::shared_ptr<crv::Take> awaitedAnalysis; // the message thread's, when it was published
        std::shared_ptr<const HeldProject> held; // saved in place of a take while take is null
    };
    /** With notesLock held: whether the timer will install the analysis result that waits, given
        the analysis a restore awaits: a result for a take that is no longer current, or for one
        handed over before a restore, is dropped. */
    bool waitingResultWillBeInstalled (const std::shared_ptr<crv::Take>& awaited);
    /** Message thread: the session from the members themselves. */
    SavedSession sessionOnShow();
    /** The session a save writes, with a waiting analysis result that the timer will install taken
        in, so that a save between the worker's hand-back and the next tick writes the new take with
        its own notes. Built afresh on the message thread; on any other thread it starts from the
        session that the message thread published last, so the save never reads what the message
        thread edits. */
    SavedSession sessionToSave();
    /** Message thread: publishes the session for saves on other threads when it has changed. Run
        after every note edit (through requestRender), by every tick, and by the operations that
        replace the notes, the take or the editor's properties. When what a save writes has changed,
        it tells the host, whose next save then holds it (hosts save on their own only when told). */
    void publishSession();
    /** Message thread: a restore whose take file could not be read holds the saved project in place
        of the take on show. */
    void holdUnreadProject (const juce::ValueTree& takeTree, const juce::ValueTree& notesTree, bool fileExists);
    /** Written on the message thread under sessionLock, read by saves on other threads under it.
        sessionLock is taken last: alone or inside notesLock, and nothing is taken while it is held. */
    std::shared_ptr<const SavedSession> publishedSession;
    juce::SpinLock sessionLock;

    std::atomic<float>* bypassValue = nullptr; // raw value of `bypass`, kept for the audio thread
    std::atomic<float>* glideValue = nullptr;
    double previewFraction = 0.0; // audio thread: fractional part of the audition position across rates

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvanteProcessor)
};
