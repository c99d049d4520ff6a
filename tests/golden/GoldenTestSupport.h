/*
 * Turns a list of scenes into gtest cases that hold fresh renders against stored records.
 * Registration only hands gtest a factory per scene; when a case runs, its body reads and parses
 * the record, renders the scene and compares the two. Registration must come before RUN_ALL_TESTS.
 */
#pragma once

#include "GoldenRecord.h"
#include "GoldenScenes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace solvane::golden
{
inline std::string readRecordText (const std::string& recordName)
{
    std::ifstream in (std::string (SOLVANE_GOLDEN_DIR) + "/" + recordName + ".golden", std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened raises no error here and gives an empty string, which the
    // caller leaves to the parser.
    s << in.rdbuf();
    return s.str();
}

// Renders the scene and holds it against its record by the record's rule.
inline void expectSceneMatchesItsRecord (const Scene& scene)
{
    const auto golden = parseRecord (readRecordText (scene.recordName));
    ASSERT_TRUE (golden.has_value()) << "no readable record " << scene.recordName
                                     << ".golden; tools/golden makes it (solvane-golden)";
    const Verdict verdict = compare (*golden, scene.render());
    EXPECT_TRUE (verdict.pass) << scene.name << ": " << verdict.message;
}

// Registers one test per scene, named after it, in the given suite.
inline void registerSceneTests (const char* suite, const char* file, int line, const std::vector<Scene>& scenes)
{
    class SceneTest : public testing::Test
    {
    public:
        explicit SceneTest (Scene s)
            : scene (std::move (s))
        {
        }
        void TestBody() override { expectSceneMatchesItsRecord (scene); }

    private:
        Scene scene;
    };

    // Each factory keeps its own copy of the scene, since gtest calls it after this list may be
    // gone. Gtest deletes the test it gets.
    for (const auto& scene : scenes)
        testing::RegisterTest (suite, scene.name.c_str(), nullptr, nullptr, file, line,
                               [scene]() -> testing::Test* { return new SceneTest (scene); });
}
} // namespace solvane::golden
