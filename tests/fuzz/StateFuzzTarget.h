#pragma once

// What the state fuzzer runs on one input, shared by the libFuzzer entry point and the seed writer.

#include <cstddef>
#include <cstdint>

namespace solvane::fuzz
{
// The first byte of an input picks what the rest is: a whole blob (guard, XML parser, the "dish" text
// and its record), a "dish" text alone, or a state record alone (and as a bare dish record).
enum InputKind : std::uint8_t
{
    blobInput = 0,
    dishTextInput = 1,
    recordInput = 2,
    inputKinds = 3
};

void runOneInput (const std::uint8_t* data, std::size_t size);
} // namespace solvane::fuzz
