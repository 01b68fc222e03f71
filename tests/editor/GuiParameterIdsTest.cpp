#include "params/ParamIds.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// The string literals of a C++ source text, comments skipped (a quoted id in a comment names it, it does not
// address it). Raw strings are not used in the GUI's sources.
std::vector<std::string> stringLiterals(const std::string& text)
{
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '/' && next == '/')
            i = std::min(text.find('\n', i), text.size());
        else if (c == '/' && next == '*')
            i = std::min(text.find("*/", i + 2), text.size()) + 1;
        else if (c == '"' || c == '\'')
        {
            std::string literal;
            for (++i; i < text.size() && text[i] != c; ++i)
            {
                if (text[i] == '\\' && i + 1 < text.size())
                    literal += text[i++];
                literal += text[i];
            }
            if (c == '"')
                found.push_back(literal);
        }
    }
    return found;
}

bool isParameterId(const std::string& s)
{
    return std::any_of(kParamIds.begin(), kParamIds.end(), [&s](const char* id) { return s == id; });
}

TEST(GuiParameterIds, TheScannerFindsLiteralsOutsideComments)
{
    const auto found = stringLiterals("a(\"gateEnable\"); // \"mix\"\n/* \"tone\" */ b('\"', \"x\\\"y\");");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], "gateEnable");
    EXPECT_EQ(found[1], "x\\\"y");
    EXPECT_TRUE(isParameterId(found[0]));
    EXPECT_FALSE(isParameterId("TONE"));
}

// The editor, the drawers and the GUI kit address parameters through the id list (Param and paramId), never by
// an id written out: a renamed parameter then fails to compile instead of binding nothing.
TEST(GuiParameterIds, NoGuiSourceSpellsOutAParameterId)
{
    const juce::File src(SORDEL_SOURCE_DIR);
    ASSERT_TRUE(src.getChildFile("editor").isDirectory()) << src.getFullPathName();
    int files = 0;
    for (const char* folder : {"ui", "drawers", "editor"})
        for (const auto& file : src.getChildFile(folder).findChildFiles(juce::File::findFiles, true, "*.cpp;*.h",
                                                                        juce::File::FollowSymlinks::no))
        {
            ++files;
            for (const auto& literal : stringLiterals(file.loadFileAsString().toStdString()))
                EXPECT_FALSE(isParameterId(literal))
                    << file.getRelativePathFrom(src) << " spells out \"" << literal << "\"";
        }
    EXPECT_GT(files, 40);
}
} // namespace
