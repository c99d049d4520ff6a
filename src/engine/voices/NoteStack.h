#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace solvane
{
// Which note the monophonic instrument sounds: the last MIDI key still held (or kept by the pedal)
// wins, and the page keyboard's note overrides every MIDI key while it is set.
//
// Changed only under the processor's callback lock.
struct NoteStack
{
    static constexpr int keyCount = 128;

    struct Note
    {
        std::int32_t note = -1;
        float velocity = 1.0f;
    };

    std::array<bool, keyCount> held {};
    std::array<bool, keyCount> sustained {};
    std::array<std::int32_t, keyCount> order {}; // held and sustained keys, oldest first
    std::array<float, keyCount> velocities {};
    std::int32_t count = 0;
    std::int32_t uiNote = -1;
    bool sustainDown = false;

    NoteStack() noexcept { reset(); }

    // Notes above 127 count as 127; negative notes are ignored.
    void noteOn (std::int32_t note, float velocity) noexcept;
    void noteOff (std::int32_t note) noexcept;
    void setSustainPedal (bool down) noexcept;
    // Velocities and the page's note stay.
    void allNotesOff() noexcept;
    void reset() noexcept;

    // The page keyboard: a note (clamped to 0..127), or none.
    void setUiNote (std::int32_t note) noexcept;
    void clearUiNote() noexcept { uiNote = -1; }

    std::optional<Note> currentNote() const noexcept;

private:
    void removeFromOrder (std::int32_t note) noexcept;
};
} // namespace solvane
