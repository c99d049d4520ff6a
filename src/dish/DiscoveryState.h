#pragma once

#include "dish/Species.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace solvane
{

// A species held in two relaxed atomics: the grant is written on the message thread and read on the
// audio thread, ordered by grantPending's release/acquire.
struct AtomicSpecies
{
    std::atomic<Motif> motif { normalMotif };
    std::atomic<CellColour> colour { 0 };

    Species load() const noexcept
    {
        return { motif.load (std::memory_order_relaxed), colour.load (std::memory_order_relaxed) };
    }

    void store (Species s) noexcept
    {
        motif.store (s.motif, std::memory_order_relaxed);
        colour.store (s.colour, std::memory_order_relaxed);
    }
};

// The processor's species sets and the request/grant handshake, shared with the live dish without a
// lock. Bits are discoveryIndex values (motif species only). The dish sets found, mergeSignal and
// requestedSpecies and takes grants; the processor (message thread) does the rest.
struct DiscoveryState
{
    std::array<std::atomic<std::uint64_t>, 2> discovered {}; // motif species known to be discovered
    std::atomic<std::int32_t> discoveredCount { 0 };         // bits set in discovered
    std::atomic<bool> mergeSignal { false };                 // a merge or unforced split took no grant
    std::atomic<bool> grantPending { false };                // grantedSpecies waits for a cell
    std::atomic<std::uint32_t> requestedSpecies { 0 };       // 0 = none, else discoveryIndex + 1
    AtomicSpecies grantedSpecies;                            // what the next merge or unforced split gives
    std::array<std::atomic<std::uint64_t>, 2> found {};      // motif species born, not yet recorded

    static constexpr bool isSetIndex (int index) noexcept { return index >= 0 && index < discoverableSpeciesCount; }

    bool isDiscovered (int index) const noexcept
    {
        if (! isSetIndex (index))
            return false;
        return (discovered[(std::size_t) (index >> 6)].load (std::memory_order_acquire) >> (index & 63)) & 1u;
    }

    // Processor side: sets a discovered bit and counts it when it was new. True when it was new.
    bool markDiscovered (int index) noexcept
    {
        if (! isSetIndex (index))
            return false;
        const auto bit = std::uint64_t { 1 } << (index & 63);
        const auto before = discovered[(std::size_t) (index >> 6)].fetch_or (bit, std::memory_order_acq_rel);
        if ((before & bit) != 0)
            return false;
        discoveredCount.fetch_add (1, std::memory_order_acq_rel);
        return true;
    }

    // Dish side: a motif cell of this species was born.
    void markFound (int index) noexcept
    {
        if (isSetIndex (index))
            found[(std::size_t) (index >> 6)].fetch_or (std::uint64_t { 1 } << (index & 63), std::memory_order_relaxed);
    }

    // Processor side: takes the found bits (low word first) and clears them. Whole words go at once, so a
    // caller whose record fails must OR back every bit it has not recorded yet.
    std::array<std::uint64_t, 2> takeFound() noexcept
    {
        return { found[0].exchange (0, std::memory_order_relaxed), found[1].exchange (0, std::memory_order_relaxed) };
    }

    // Processor side: offers a discoverable species to the next merge or unforced split. Refused while
    // an earlier grant is still pending, so a waiting grant is never rewritten.
    bool postGrant (Species species) noexcept
    {
        if (! isDiscoverableSpecies (species) || grantPending.load (std::memory_order_acquire))
            return false;
        grantedSpecies.store (species);
        grantPending.store (true, std::memory_order_release);
        return true;
    }

    // Dish side: the pending grant, used up by this call, or nothing.
    std::optional<Species> takeGrant() noexcept
    {
        if (! grantPending.load (std::memory_order_acquire))
            return std::nullopt;
        const auto species = grantedSpecies.load();
        grantPending.store (false, std::memory_order_release);
        return species;
    }

    // Dish side: asks for an undiscovered species; an earlier request stays.
    void postRequest (int index) noexcept
    {
        if (! isSetIndex (index))
            return;
        std::uint32_t expected = 0;
        requestedSpecies.compare_exchange_strong (expected, (std::uint32_t) index + 1u, std::memory_order_relaxed);
    }
};

} // namespace solvane
