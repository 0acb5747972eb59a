#pragma once

#include <array>

namespace crv
{
/** One entry of the key-change list: when (seconds of active audio) and which key index. */
struct KeyChange
{
    float seconds = 0.0f;
    int key = -1;
};

constexpr int maxKeyChanges = 48;

/** What the key detector publishes after every analysis block. The program itself reads only `key`. */
struct KeyResult
{
    int key = -1;                                       // best key index, -1 none yet
    float confidence = 0.0f;                            // best score clamped to 0..1
    float certainty = 0.0f;                             // 0..0.99, grows with active time, confidence, stability
    bool locked = false;                                // settled: >= 5 s active, same key >= 2 s, confidence >= 0.55
    std::array<int, 3> alternatives { -1, -1, -1 };     // keys ranked second to fourth
    std::array<float, 3> alternativeScores {};          // their scores clamped to 0..1
    std::array<float, 12> chroma {};                    // scoring profile, largest bin 1
    float bpm = 0.0f;                                   // tempo estimate, 0 none
    float seconds = 0.0f;                               // active audio analysed so far
    float level = 0.0f;                                 // twice the peak follower, 0..1
    float lowBandRatio = 0.0f;                          // cumulative energy below 90 Hz over full-band energy
    int lockedTriad = -1;                               // triad index, -1 none
    std::array<float, 24> triadShares {};               // slow triad histogram over its sum
    bool soloVoice = false;
    int keyChangeCount = 0;                             // valid entries of keyChanges
    std::array<KeyChange, maxKeyChanges> keyChanges {};
};
} // namespace crv
