/*
 * Tests ReadModelFile against model text built in memory and against the plant simulator's own
 * model file. The fixture sets every coefficient to kUnset first, so coefficients a read did not
 * touch stay visible. Each model block is one number line plus a second line, 35 blocks in
 * output-major order. The tests cover how numbers are summed in groups of four, CRLF input, block
 * order, a missing last line, short files and failed reads. A failed read must leave m_modelRead
 * at 0 and log nothing.
 */
#include "ModelFile.h"

#include "CTarvoDoc.h"
#include "DocFixture.h"
#include "PlantSimulator.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace {

// Every coefficient starts from this marker, so a test can tell written coefficients from
// untouched ones.
constexpr double kUnset = -7.0;  // coefficients no read supplied

// 35 blocks; pair p (= 5 i + j) gets firstLines[p] or an empty line, and a
// second line "pair p".
std::string ModelText(const std::map<int, std::string>& firstLines, int blocks = 35,
                      bool lastSecondLine = true, const std::string& eol = "\n")
{
    // For example, blocks = 2 with {{0, "[1]"}} gives "[1]\npair 0\n\npair 1\n". With
    // lastSecondLine false the final "pair" line is dropped, so 35 blocks make 69 lines instead of
    // 70.
    std::string text;
    for (int p = 0; p < blocks; ++p) {
        const auto it = firstLines.find(p);
        text += (it == firstLines.end() ? std::string() : it->second) + eol;
        if (p + 1 < blocks || lastSecondLine)
            text += "pair " + std::to_string(p) + eol;
    }
    return text;
}

class ModelFile : public ::testing::Test {
protected:
    // Members are built before SetUp runs, so m_folder already exists when the document is
    // constructed.
    void SetUp() override
    {
        m_doc = std::make_unique<CTarvoDoc>(1000, false);
        for (auto& perOutput : m_doc->m_model)
            for (auto& pair : perOutput)
                for (double& g : pair)
                    g = kUnset;
    }

    // Each call overwrites test.txt in the temporary folder and returns ReadModelFile's result for
    // it.
    bool Read(const std::string& text)
    {
        m_folder.Write("test.txt", std::vector<uint8_t>(text.begin(), text.end()));
        return ReadModelFile(*m_doc, m_folder.File("test.txt"));
    }

    bool LoggedRead() const { return NewestMessageText(*m_doc) == "Read model from " + m_folder.File("test.txt"); }

    TempDataFolder m_folder;
    std::unique_ptr<CTarvoDoc> m_doc;
};

TEST_F(ModelFile, PlantModelRoundTrips)
{
    // The simulator's written model must read back with exactly equal coefficients.
    const plant::PlantSimulator sim;
    ASSERT_TRUE(sim.WriteModelFile(m_folder.File("test.txt")));
    EXPECT_TRUE(ReadModelFile(*m_doc, m_folder.File("test.txt")));
    EXPECT_EQ(m_doc->m_modelRead, 1);
    EXPECT_TRUE(LoggedRead());
    for (int i = 0; i < CTarvoDoc::NY; ++i)
        for (int j = 0; j < CTarvoDoc::NU; ++j)
            for (int k = 0; k < CTarvoDoc::NK; ++k)
                ASSERT_EQ(m_doc->m_model[i][j][k], sim.Model().g[i][j][k]) << i << "," << j << "," << k;
}

struct LineCase {
    const char* name;
    std::string line;               // first line of pair 0 (Y0, U0)
    std::map<int, double> expected; // coefficient -> value; the others keep kUnset
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ModelFileLine : public ModelFile, public ::testing::WithParamInterface<LineCase> {};

// Coefficient k is the sum of numbers 4k to 4k+3 on the line. For example, [1,2,3,4,5,6,7,8] gives
// 1+2+3+4 = 10 and 5+6+7+8 = 26. Junk counts as zero, so [abc,2x,  3,4e0] gives 0+2+3+4 = 9. "1 2"
// is a single number, 1, so [1 2,3,4,5] gives 13.
TEST_P(ModelFileLine, SumsGroupsOfFour)
{
    const LineCase& c = GetParam();
    ASSERT_TRUE(Read(ModelText({{0, c.line}})));
    EXPECT_EQ(m_doc->m_modelRead, 1);
    for (int k = 0; k < CTarvoDoc::NK; ++k) {
        const auto it = c.expected.find(k);
        EXPECT_EQ(m_doc->m_model[0][0][k], it == c.expected.end() ? kUnset : it->second) << k;
    }
    EXPECT_EQ(m_doc->m_model[0][1][0], kUnset);  // the next pair is untouched
}

// Builds 4·count copies of number, separated by commas and enclosed in brackets.
std::string Groups(int count, const std::string& number = "1")
{
    std::string line = "[";
    for (int n = 0; n < 4 * count; ++n)
        line += (n ? "," : "") + number;
    return line + "]";
}

std::map<int, double> AllCoefficients(double value)
{
    std::map<int, double> m;
    for (int k = 0; k < CTarvoDoc::NK; ++k)
        m[k] = value;
    return m;
}

// Fifty groups of four ones set every coefficient to 4, and groups beyond NK are ignored. 700000
// groups of "0.5" make a line of roughly 11 MB, and each coefficient sums to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelFileLine,
    ::testing::Values(
        LineCase{"TwoGroups", "[1,2,3,4,5,6,7,8]", {{0, 10.0}, {1, 26.0}}},
        LineCase{"LeftoverDropped", "[1,2,3,4,5,6]", {{0, 10.0}}},
        LineCase{"RunsOfDelimiters", "[[1,,2]],,3,]4]", {{0, 10.0}}},
        LineCase{"JunkCountsAsZero", "[abc,2x,  3,4e0]", {{0, 9.0}}},
        LineCase{"BlankIsNoDelimiter", "[1 2,3,4,5]", {{0, 13.0}}},
        LineCase{"NoBrackets", "0.5,0.25,0.125,0.0625", {{0, 0.9375}}},
        LineCase{"CommaDecimalIsTwoNumbers", "[1,5,2,5]", {{0, 13.0}}},
        LineCase{"Empty", "", {}},
        LineCase{"OnlyDelimiters", "[,,]", {}},
        LineCase{"MoreThan45Groups", Groups(50), AllCoefficients(4.0)},
        LineCase{"TenMegabyteLine", Groups(700000, "0.5"), AllCoefficients(2.0)}),
    [](const ::testing::TestParamInfo<LineCase>& row) { return std::string(row.param.name); });

TEST_F(ModelFile, CrLfLinesReadLikeLf)
{
    // Pair 34 is 5·6+4, so it is Y6, U4. Its two groups of 0.5s and 1s give 2 and 4.
    ASSERT_TRUE(Read(ModelText({{0, "[1,2,3,4]"}, {34, "[0.5,0.5,0.5,0.5,1,1,1,1]"}}, 35, true, "\r\n")));
    EXPECT_EQ(m_doc->m_model[0][0][0], 10.0);
    EXPECT_EQ(m_doc->m_model[6][4][0], 2.0);
    EXPECT_EQ(m_doc->m_model[6][4][1], 4.0);
}

// Pair order is output-major: line 2 p + 1 belongs to Y p/5, U p%5.
TEST_F(ModelFile, BlocksFollowOutputMajorOrder)
{
    // Each block's first number is its own index p, so m_model[i][j][0] must equal 5i+j.
    std::map<int, std::string> lines;
    for (int p = 0; p < 35; ++p)
        lines[p] = "[" + std::to_string(p) + ",0,0,0]";
    ASSERT_TRUE(Read(ModelText(lines)));
    for (int i = 0; i < CTarvoDoc::NY; ++i)
        for (int j = 0; j < CTarvoDoc::NU; ++j)
            EXPECT_EQ(m_doc->m_model[i][j][0], 5 * i + j);
}

TEST_F(ModelFile, LastBlockWithoutSecondLineIsComplete)
{
    // 35 blocks without the last "pair" line make 69 lines, which still counts as a complete
    // model.
    EXPECT_TRUE(Read(ModelText({{34, "[1,1,1,1]"}}, 35, false)));
    EXPECT_EQ(m_doc->m_modelRead, 1);
    EXPECT_EQ(m_doc->m_model[6][4][0], 4.0);
    EXPECT_TRUE(LoggedRead());
}

// 68 lines: the pairs read are written, but the model counts as absent and
// nothing is logged.
TEST_F(ModelFile, ShortFileLeavesTheModelAbsent)
{
    // 34 blocks make 68 lines. Pair 0 is still written with 4, but the read fails.
    const std::string before = NewestMessageText(*m_doc);
    EXPECT_FALSE(Read(ModelText({{0, "[1,1,1,1]"}}, 34)));
    EXPECT_EQ(m_doc->m_modelRead, 0);
    EXPECT_EQ(m_doc->m_model[0][0][0], 4.0);
    EXPECT_EQ(NewestMessageText(*m_doc), before);
}

// A model read before is withdrawn by a read that fails, whatever the cause.
TEST_F(ModelFile, FailedReadWithdrawsAModel)
{
    struct Failure {
        const char* name;
        std::string path;
    };
    const Failure failures[] = {
        {"Missing", m_folder.File("no-such-model.txt")},
        {"Folder", m_folder.File("PLT")},  // opens, but reading fails
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        // Each case first reads a model of empty lines successfully, so m_modelRead is 1 before
        // the failing read.
        ASSERT_TRUE(Read(ModelText({})));
        ASSERT_EQ(m_doc->m_modelRead, 1);
        const std::string before = NewestMessageText(*m_doc);
        EXPECT_FALSE(ReadModelFile(*m_doc, f.path));
        EXPECT_EQ(m_doc->m_modelRead, 0);
        EXPECT_EQ(NewestMessageText(*m_doc), before);
    }
}

}  // namespace
