/*
 * Keeps held and pedal-kept keys in press order, so the newest sounds and letting it go falls back
 * to the one before. noteOn and noteOff edit the list, the pedal delays removals, and currentNote
 * reads the list's end unless a page note is set.
 */
#include "engine/voices/NoteStack.h"

#include <algorithm>

namespace solvane
{
void NoteStack::removeFromOrder (std::int32_t note) noexcept
{
    const auto end = order.begin() + count;
    // Closes the gap without reordering: 60, 64, 67 minus 64 leaves 60, 67. An absent note changes
    // nothing.
    const auto newEnd = std::remove (order.begin(), end, note);
    count = static_cast<std::int32_t> (newEnd - order.begin());
}

void NoteStack::noteOn (std::int32_t note, float velocity) noexcept
{
    if (note < 0)
        return;
    const auto n = std::min (note, keyCount - 1);
    const auto i = static_cast<std::size_t> (n);
    velocities[i] = velocity;
    held[i] = true;
    sustained[i] = false;
    // Removing first keeps each key in the list once, so count cannot pass 128 and a repeated key
    // becomes the newest.
    removeFromOrder (n);
    order[static_cast<std::size_t> (count++)] = n;
}

void NoteStack::noteOff (std::int32_t note) noexcept
{
    if (note < 0)
        return;
    const auto n = std::min (note, keyCount - 1);
    const auto i = static_cast<std::size_t> (n);
    held[i] = false;
    if (sustainDown)
    {
        // The pedal keeps the key in its place until it comes up.
        sustained[i] = true;
        return;
    }
    sustained[i] = false;
    removeFromOrder (n);
}

void NoteStack::setSustainPedal (bool down) noexcept
{
    // Only the change from down to up drops keys; repeating the same pedal state has no effect.
    if (sustainDown && ! down)
    {
        for (int n = 0; n < keyCount; ++n)
        {
            const auto i = static_cast<std::size_t> (n);
            if (sustained[i] && ! held[i])
                removeFromOrder (n);
        }
        sustained.fill (false);
    }
    sustainDown = down;
}

void NoteStack::allNotesOff() noexcept
{
    held.fill (false);
    sustained.fill (false);
    count = 0;
    sustainDown = false;
}

void NoteStack::reset() noexcept
{
    allNotesOff();
    velocities.fill (1.0f);
    uiNote = -1;
}

void NoteStack::setUiNote (std::int32_t note) noexcept
{
    uiNote = std::clamp (note, 0, keyCount - 1);
}

std::optional<NoteStack::Note> NoteStack::currentNote() const noexcept
{
    if (uiNote >= 0)
        return Note { uiNote, 1.0f };
    if (count > 0)
    {
        const auto n = order[static_cast<std::size_t> (count - 1)];
        return Note { n, velocities[static_cast<std::size_t> (n)] };
    }
    return std::nullopt;
}
} // namespace solvane
