// solvane-golden: renders the golden scenes and writes their records.
//
//   solvane-golden <data folder> [text]     renders every scene whose name contains the text (all when
//                                           none is given) and writes its record, rule "exact"
//   solvane-golden --mark-near <data folder> <text>
//                                           sets the rule of the records whose name contains the text to
//                                           "near", keeping their data: for a change that replaces a libm
//                                           function by a vector version (see GoldenRecord.h)
//
// Scenes that share a record must agree bit for bit; the tool refuses to write a record otherwise.

#include "GoldenRecord.h"
#include "GoldenScenes.h"
#include "ProcessorScenes.h"

#include "dsp/VectorPath.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace
{
using namespace solvane::golden;

// The processors the scenes render open the shared store: they get an empty one of their own, so the
// records never depend on (nor write to) the user's own data.
class TemporaryDataHome
{
public:
    TemporaryDataHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "solvane-golden-XXXXXX").string();
        folder = ::mkdtemp (pattern.data()) != nullptr ? pattern : "/nonexistent/solvane-golden";
        ::setenv ("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~TemporaryDataHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }
    TemporaryDataHome (const TemporaryDataHome&) = delete;
    TemporaryDataHome& operator= (const TemporaryDataHome&) = delete;

private:
    std::string folder;
};

bool writeText (const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool> (out);
}

std::string readText (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int markNear (const std::filesystem::path& folder, const std::string& filter)
{
    int marked = 0;
    for (const auto& entry : std::filesystem::directory_iterator (folder))
    {
        if (entry.path().extension() != ".golden" || entry.path().stem().string().find (filter) == std::string::npos)
            continue;
        auto record = parseRecord (readText (entry.path()));
        if (!record)
            continue;
        record->rule = Rule::near;
        if (!writeText (entry.path(), formatRecord (*record)))
            return 1;
        ++marked;
    }
    std::cout << "marked " << marked << " records near\n";
    return 0;
}

int render (const std::filesystem::path& folder, const std::string& filter)
{
    std::filesystem::create_directories (folder);
    std::cout << "vector path: " << solvane::vectorPathName (solvane::vectorPath()) << "\n";

    auto scenes = engineScenes();
    for (auto& scene : processorScenes())
        scenes.push_back (std::move (scene));

    std::map<std::string, Record> written;
    for (const auto& scene : scenes)
    {
        if (scene.name.find (filter) == std::string::npos)
            continue;
        std::cout << scene.name << std::flush;
        Record record = scene.render();
        if (const auto earlier = written.find (scene.recordName); earlier != written.end())
        {
            const auto verdict = compare (earlier->second, record);
            if (!verdict.pass)
            {
                std::cout << "\n"
                          << scene.name << " disagrees with its record's first render: " << verdict.message << "\n";
                return 1;
            }
            std::cout << " (agrees with " << scene.recordName << ")\n";
            continue;
        }
        record.rule = Rule::exact;
        if (!writeText (folder / (scene.recordName + ".golden"), formatRecord (record)))
            return 1;
        std::cout << " -> " << scene.recordName << ".golden\n";
        written.emplace (scene.recordName, std::move (record));
    }

    if (std::string (dishRecordName).find (filter) != std::string::npos)
    {
        if (!writeText (folder / (std::string (dishRecordName) + ".golden"), renderDishRecord()))
            return 1;
        std::cout << dishRecordName << " -> " << dishRecordName << ".golden\n";
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const TemporaryDataHome dataHome;
    const juce::ScopedJuceInitialiser_GUI juceInit;
    if (argc >= 4 && std::string (argv[1]) == "--mark-near")
        return markNear (argv[2], argv[3]);
    if (argc < 2 || argv[1][0] == '-')
    {
        std::cerr << "usage: solvane-golden <data folder> [name text]\n"
                     "       solvane-golden --mark-near <data folder> <name text>\n";
        return 2;
    }
    return render (argv[1], argc >= 3 ? argv[2] : "");
}
