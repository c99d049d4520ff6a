/*
 * Reduces a stereo render to one short summary per block, stores it as text, reads it back and
 * judges a fresh render against it. Samples enter a Recorder through add, in pieces of whatever
 * size, and finish closes the last block. formatRecord and parseRecord must change together, since
 * the parser expects exactly the words and header order the writer uses. compare takes its rule
 * from the stored record, so the rule in the fresh one has no effect.
 */
#include "GoldenRecord.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace solvane::golden
{
namespace
{
    std::uint64_t mix (std::uint64_t h, std::uint64_t word) noexcept
    {
        // Each word is folded into the running hash before the multiply, so the order of samples
        // counts. The final shift brings high bits back down to the low ones. Zero mixed with zero
        // stays zero, so a block of pure +0 samples hashes to 0, while a -0 changes it.
        h ^= word;
        h *= 0x9E3779B97F4A7C15ULL;
        return h ^ (h >> 29);
    }

    std::uint64_t bitsOf (double v) noexcept
    {
        std::uint64_t bits = 0;
        // Copies the representation, not the value, so +0 and -0 give different bits although they
        // compare equal.
        std::memcpy (&bits, &v, sizeof bits);
        return bits;
    }

    std::uint64_t bitsOf (float v) noexcept
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &v, sizeof bits);
        // Widened with zeros, so the same sound recorded as floats and as doubles gets different
        // hashes.
        return bits;
    }

    // Floats in order as integers, so that neighbouring floats are one apart (and -0 meets +0).
    std::int64_t floatOrder (double v) noexcept
    {
        const auto f = static_cast<float> (v);
        std::int32_t bits = 0;
        std::memcpy (&bits, &f, sizeof bits);
        // Negative floats grow in bit pattern as they fall in value, so their magnitude is
        // negated: -0 becomes 0 and the smallest negative float -1.
        return bits < 0 ? -static_cast<std::int64_t> (bits & 0x7FFFFFFF) : static_cast<std::int64_t> (bits);
    }

    std::string hexFloat (double v)
    {
        char text[64];
        std::snprintf (text, sizeof text, "%a", v);
        return text;
    }

    const char* formatName (SampleFormat f) noexcept
    {
        // parseRecord compares against these same words, as it does for the rule names.
        return f == SampleFormat::float64 ? "float64" : "float32";
    }
    const char* ruleName (Rule r) noexcept
    {
        return r == Rule::exact ? "exact" : "near";
    }

    // Whether two recorded values agree under the near rule.
    bool near (double golden, double rendered, SampleFormat format) noexcept
    {
        // NaN fails every comparison, so it is settled first: two NaNs agree whatever their bits,
        // one alone does not.
        if (std::isnan (golden) || std::isnan (rendered))
            return std::isnan (golden) && std::isnan (rendered);
        if (format == SampleFormat::float64)
            return std::abs (golden - rendered) <= 1e-9;
        // Counts float steps, so the tolerance scales with the value: 1.0 and the next float
        // agree, the one after that does not. The 64-bit difference cannot overflow.
        return std::llabs (floatOrder (golden) - floatOrder (rendered)) <= 1;
    }

    std::string describeBlock (std::size_t block)
    {
        std::ostringstream s;
        s << "block " << block << " (frames " << block * recordBlockFrames << "..)";
        return s.str();
    }
} // namespace

Recorder::Recorder (std::string name, SampleFormat format)
{
    record.name = std::move (name);
    record.format = format;
}

void Recorder::addFrame (std::uint64_t leftBits, std::uint64_t rightBits, double left, double right)
{
    if (inBlock == 0)
    {
        // Clears the hash and peak of the block before and keeps the new block's first frame for
        // the near rule and the messages.
        current = {};
        current.left = left;
        current.right = right;
    }
    // Left goes in before right, so swapped channels change the hash.
    current.hash = mix (mix (current.hash, leftBits), rightBits);
    current.peak = std::max ({current.peak, std::abs (left), std::abs (right)});
    ++record.frames;
    // The count carries over between calls to add, so block borders do not depend on how the
    // render was cut.
    if (++inBlock == recordBlockFrames)
    {
        record.blocks.push_back (current);
        inBlock = 0;
    }
}

void Recorder::add (const double* left, const double* right, std::size_t frames)
{
    for (std::size_t i = 0; i < frames; ++i)
        addFrame (bitsOf (left[i]), bitsOf (right[i]), left[i], right[i]);
}

void Recorder::add (const float* left, const float* right, std::size_t frames)
{
    // The hash takes the float's own 32 bits; the peak and first frame take it widened to double,
    // which loses nothing.
    for (std::size_t i = 0; i < frames; ++i)
        addFrame (bitsOf (left[i]), bitsOf (right[i]), left[i], right[i]);
}

Record Recorder::finish()
{
    // Stores a short last block: 5000 frames give blocks of 2048, 2048 and 904.
    if (inBlock > 0)
        record.blocks.push_back (current);
    // Keeps a second call from storing that block again.
    inBlock = 0;
    return record;
}

std::string formatRecord (const Record& record)
{
    std::ostringstream s;
    s << "solvane-golden 1\n";
    s << "name " << record.name << "\n";
    s << "rule " << ruleName (record.rule) << "\n";
    s << "format " << formatName (record.format) << "\n";
    s << "frames " << record.frames << "\n";
    s << "block " << recordBlockFrames << "\n";
    s << "# per block: hash of the sample bits, peak, first left and right sample\n";
    for (const auto& b : record.blocks)
    {
        char hash[32];
        // Padded to sixteen digits so the columns line up; the parser reads them back in base 16.
        std::snprintf (hash, sizeof hash, "%016" PRIx64, b.hash);
        s << hash << ' ' << hexFloat (b.peak) << ' ' << hexFloat (b.left) << ' ' << hexFloat (b.right) << '\n';
    }
    return s.str();
}

std::optional<Record> parseRecord (const std::string& text)
{
    std::istringstream in (text);
    std::string line, key;
    if (!std::getline (in, line) || line != "solvane-golden 1")
        return std::nullopt;

    Record record;
    std::size_t block = 0;
    // Reads the next line and accepts it only under the expected key, which fixes the header
    // order. Only the first word after the key is kept, so a name must have no spaces to survive
    // the round trip.
    auto header = [&] (const char* expected, std::string& value)
    {
        if (!std::getline (in, line))
            return false;
        std::istringstream fields (line);
        fields >> key >> value;
        return key == expected && !value.empty();
    };
    std::string rule, format, frames, blockText;
    if (!header ("name", record.name) || !header ("rule", rule) || !header ("format", format) ||
        !header ("frames", frames) || !header ("block", blockText))
        return std::nullopt;
    // Checked before the mapping below, where an unknown word would otherwise pass as near or
    // float32.
    if ((rule != "exact" && rule != "near") || (format != "float64" && format != "float32"))
        return std::nullopt;
    record.rule = rule == "exact" ? Rule::exact : Rule::near;
    record.format = format == "float64" ? SampleFormat::float64 : SampleFormat::float32;
    record.frames = std::strtoull (frames.c_str(), nullptr, 10);
    block = std::strtoull (blockText.c_str(), nullptr, 10);
    // Blocks of another length cover other frames, so their hashes and peaks could not be
    // compared.
    if (block != recordBlockFrames)
        return std::nullopt;

    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string hash, peak, left, right;
        if (!(fields >> hash >> peak >> left >> right))
            return std::nullopt;
        BlockRecord b;
        b.hash = std::strtoull (hash.c_str(), nullptr, 16);
        b.peak = std::strtod (peak.c_str(), nullptr);
        b.left = std::strtod (left.c_str(), nullptr);
        b.right = std::strtod (right.c_str(), nullptr);
        record.blocks.push_back (b);
    }
    // Rounds up to count a short last block: 5000 frames need (5000 + 2047) / 2048 = 3. A file cut
    // off between lines fails here.
    if (record.blocks.size() != (record.frames + recordBlockFrames - 1) / recordBlockFrames)
        return std::nullopt;
    return record;
}

Verdict compare (const Record& golden, const Record& rendered)
{
    Verdict v;
    // Must come first, because the loop below reads both block lists by one index.
    if (golden.format != rendered.format || golden.frames != rendered.frames ||
        golden.blocks.size() != rendered.blocks.size())
    {
        v.message = "the render's shape differs from the record's (format, frames or blocks)";
        return v;
    }

    std::size_t differing = 0, first = golden.blocks.size();
    for (std::size_t i = 0; i < golden.blocks.size(); ++i)
    {
        const auto& g = golden.blocks[i];
        const auto& r = rendered.blocks[i];
        // The near rule leaves the hash out, since a single changed bit alters it, and looks at
        // each block's peak and first frame alone.
        const bool same = golden.rule == Rule::exact
                              ? g.hash == r.hash
                              : near (g.peak, r.peak, golden.format) && near (g.left, r.left, golden.format) &&
                                    near (g.right, r.right, golden.format);
        if (!same)
        {
            first = std::min (first, i);
            ++differing;
        }
    }
    if (differing == 0)
    {
        v.pass = true;
        return v;
    }

    // At least one block differs here, so first is a valid index.
    const auto& g = golden.blocks[first];
    const auto& r = rendered.blocks[first];
    std::ostringstream s;
    s << differing << " of " << golden.blocks.size() << " blocks differ under the " << ruleName (golden.rule)
      << " rule; the first is " << describeBlock (first) << ": peak " << hexFloat (g.peak) << " recorded, "
      << hexFloat (r.peak) << " rendered; first frame " << hexFloat (g.left) << ' ' << hexFloat (g.right)
      << " recorded, " << hexFloat (r.left) << ' ' << hexFloat (r.right) << " rendered";
    v.message = s.str();
    return v;
}
} // namespace solvane::golden
