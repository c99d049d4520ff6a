#pragma once

#include "dish/Cell.h"
#include "dish/DishGeometry.h"
#include "engine/voices/CellVoice.h"
#include "engine/voices/NoiseBuffers.h"
#include "engine/voices/Ping.h"
#include "engine/voices/PreviewVoice.h"
#include "engine/voices/VoiceEnvelope.h"
#include "engine/wavetables/WaveTableBundle.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace solvane
{
class CellDish;

// Turns the live cells of a dish into sound: 24 cell voices (voice i serves dish slot i), 2
// preview voices and 32 pings, sharing one set of wave tables and the strings' pink noise.
//
// Nothing here is locked or atomic: every call runs on the audio thread or under the processor's
// callback lock. Only prepare allocates; it runs off the audio thread.
class SynthEngine
{
public:
    static constexpr int cellVoiceCount = dishSlotCount;
    static constexpr int previewVoiceCount = 2;
    static constexpr int pingCount = 32;
    static constexpr int controlCount = 12;
    static constexpr double restFrequency = 261.63;
    static constexpr double glideSeconds = 0.05;
    static constexpr std::uint32_t previewCellId = 31249;

    using Cells = std::span<const Cell, dishSlotCount>;
    using Controls = std::span<const double, controlCount>;

    SynthEngine() = default;
    SynthEngine (const SynthEngine&) = delete;
    SynthEngine& operator= (const SynthEngine&) = delete;

    // Fetches the tables for this rate, builds the noise, prepares every voice and comes to rest.
    // May throw std::bad_alloc; the engine then keeps its previous tables, and every voice points
    // only into tables it still holds.
    void prepare (double sampleRate);

    // The synth side of the 12 macro controls (attack, detune, width). Cheap when nothing changed.
    void setControls (Controls values) noexcept;

    // Maps the 24 cells onto the 24 voices; once per dish tick. `snap` sets the fold at once.
    void updateFromDish (const CellDish& dish, bool snap) noexcept;
    void updateFromCells (Cells cells, bool snap) noexcept;

    // Starts (or glides to, when legato) the note on every live cell.
    void noteOn (const CellDish& dish, double frequency, double velocity, bool legato) noexcept;
    void noteOnCells (Cells cells, double frequency, double velocity, bool legato) noexcept;

    void releaseNote() noexcept;
    // Voices still in their attack release when it ends; the others now.
    void releaseNoteAfterAttack() noexcept;
    // Every voice stops within 8 ms.
    void quickRelease() noexcept;
    // Back to rest: voices silent but still bound, previews stopped, pings off.
    void reset() noexcept;
    // Frees every cell voice (at rest, no cell, no recipe, inactive) and forgets the live count.
    void unassignAllVoices() noexcept;

    void setPitchBend (double ratio) noexcept;
    void setModulation (double amount) noexcept;

    bool hasActiveVoices() const noexcept;

    // Sets left and right (n samples each) to the sum of the active cell voices, in voice order.
    void renderCellVoices (double* left, double* right, int numSamples) noexcept;

    // Level in dB of a voice triggered now for a cell of this mass.
    double levelForMass (double mass) const noexcept;

    // The frequency a cell with this id sings: the note, bent, and detuned by the cell's own amount.
    double tuningFor (std::int32_t cellId) const noexcept;

    // ---- previews and pings ----
    // Auditions a species at 261.63 Hz on the next of the two preview voices.
    void auditionSpecies (std::int32_t motif, std::int32_t colour, double pan) noexcept;
    // Clears both buffers (n samples) and renders the playing previews into them.
    void renderPreviewVoices (double* left, double* right, int numSamples) noexcept;
    // A ping at the held note plus a random interval, unless one started less than 60 ms ago.
    void triggerPing() noexcept;
    // Adds the active pings to both buffers.
    void renderPings (double* left, double* right, int numSamples) noexcept;
    double nextPingRandom() noexcept;
    bool hasActivePreviewsOrPings() const noexcept;

    const WaveTableBundle* tables() const noexcept { return bundle.get(); }

    // ---- state, read (and rendered) directly by block rendering ----
    std::array<CellVoice, cellVoiceCount> cellVoices {};
    std::array<PreviewVoice, previewVoiceCount> previewVoices {};
    std::uint64_t nextPreview = 0;
    double previewSampleRate = 44100.0;
    std::array<Ping, pingCount> pings {};
    std::uint64_t nextPing = 0;
    double pingSampleRate = 44100.0;
    double timeSinceLastPing = 0.06;
    std::uint32_t pingRandomState = 1;
    PingRandom pingRandom;
    NoiseBuffers noise;
    EnvelopeParams envelopeParams;
    std::array<double, controlCount> controls {};
    bool controlsSet = false;
    double sampleRate = 44100.0;
    double currentFrequency = restFrequency;
    double targetFrequency = restFrequency;
    double glideRemaining = 0.0;
    double detune = 0.0;
    double panSpread = 1.0;
    double velocity = 1.0;
    double pitchBend = 1.0;
    double modulation = 0.0;
    std::uint64_t liveCells = 0;
    bool gate = false;

private:
    std::shared_ptr<const WaveTableBundle> bundle;

    // One run of every sounding voice, before and after the output filters, which run four voices side
    // by side.
    struct alignas (32) ChunkBuffers
    {
        double level[cellVoiceCount][CellVoice::chunkSamples];
        double x[cellVoiceCount][CellVoice::chunkSamples];
        double silence[CellVoice::chunkSamples];
    };
    ChunkBuffers chunk {};

    void stopPreviewsAndPings() noexcept;
    void placeVoice (CellVoice& voice, const Cell& cell, bool snap) noexcept;
};
} // namespace solvane
