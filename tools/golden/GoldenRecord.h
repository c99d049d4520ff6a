#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace solvane::golden
{
// A render is recorded in blocks of this many frames (the last block may be shorter).
inline constexpr std::size_t recordBlockFrames = 2048;

// The samples a render produces: the engine's and the chain's doubles, or the plug-in's floats.
enum class SampleFormat
{
    float64,
    float32
};

// How a render is held against its record.
//   exact: every block's hash is equal, bit for bit; for changes that keep every operation and every
//          order of summation.
//   near:  every recorded sample and peak lies within 1e-9 of full scale (doubles) or within one
//          float step (floats); for changes that swap a libm function for a vector version of it.
// A record states its rule. A change of the second kind marks the records it moves "near"; the next
// commit renders them anew ("exact" again) and changes no code.
enum class Rule
{
    exact,
    near
};

struct BlockRecord
{
    std::uint64_t hash = 0; // of the bits of every sample, left and right interleaved
    double peak = 0.0;      // largest magnitude in either channel
    double left = 0.0;      // the block's first frame
    double right = 0.0;
};

struct Record
{
    std::string name;
    Rule rule = Rule::exact;
    SampleFormat format = SampleFormat::float64;
    std::uint64_t frames = 0;
    std::vector<BlockRecord> blocks;
};

// Gathers a stereo render into a record, whatever the sizes of the pieces it is handed.
class Recorder
{
public:
    Recorder (std::string name, SampleFormat format);

    void add (const double* left, const double* right, std::size_t frames);
    void add (const float* left, const float* right, std::size_t frames);

    Record finish();

private:
    void addFrame (std::uint64_t leftBits, std::uint64_t rightBits, double left, double right);

    Record record;
    std::size_t inBlock = 0;
    BlockRecord current;
};

std::string formatRecord (const Record& record);

// Nothing when the text is not a record.
std::optional<Record> parseRecord (const std::string& text);

struct Verdict
{
    bool pass = false;
    std::string message; // what differs, where
};

// Holds a fresh render against the record by the record's rule.
Verdict compare (const Record& golden, const Record& rendered);
} // namespace solvane::golden
