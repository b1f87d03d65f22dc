/*
 * Tests how the document is built: the defaults without a parameter file, and status rings
 * starting at -1. It checks a start with no running timer and the order of the start-up log lines.
 * It also checks that cut-short parameter or count files make construction throw
 * DocumentReadError.
 */
#include "CTarvoDoc.h"
#include "DocFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<CTarvoDoc> MakeDoc() { return std::make_unique<CTarvoDoc>(tarvo::kCyclePeriodMs, false); }

TEST(Document, DefaultsWithoutParameterFile)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    const double ypltHI[] = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5};
    const double ypltLO[] = {-3.5, -3.0, -2.5, -2.0, -1.5, -1.0, -0.5};
    const double upltHI[] = {1.00, 1.05, 1.10, 1.15, 1.20};
    const double upltLO[] = {-1.00, -0.95, -0.90, -0.85, -0.80};
    const char16_t* yNames[] = {u"Top End Point", u"Side End Point", u"Top Temp1", u"Upper Reflux Temp",
                                u"Side Draw Temp", u"Intr Reflux Temp", u"Bottom Reflux Temp"};
    const char16_t* uNames[] = {u"Top Draw", u"Side Draw", u"Bottom Reflux Duty", u"Intr Reflux Duty",
                                u"Upper Reflux Duty"};
    for (int i = 0; i < CTarvoDoc::NY; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(doc->yName[i], yNames[i]);
        EXPECT_DOUBLE_EQ(doc->ypltHI[i], ypltHI[i]);
        EXPECT_DOUBLE_EQ(doc->ypltLO[i], ypltLO[i]);
        EXPECT_EQ(doc->yBad[i], 0);
        EXPECT_EQ(doc->yOff[i], 0);
        EXPECT_EQ(doc->m_type[i], 0);
        EXPECT_EQ(doc->ymheHI[i], 0.1);
        EXPECT_EQ(doc->ymheLO[i], -0.1);
        for (double w : {doc->m_P1[i], doc->m_P2[i], doc->m_Q1[i], doc->m_Q2[i], doc->m_R1[i], doc->m_E[i]})
            EXPECT_EQ(w, 1.0);
        EXPECT_EQ(doc->ys[i], 0.0);
        EXPECT_EQ(doc->ysH[i], 1.0);
        EXPECT_EQ(doc->ysL[i], -1.0);
        EXPECT_EQ(doc->ysTraj[i], 180.0);
    }
    for (int j = 0; j < CTarvoDoc::NU; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(doc->uName[j], uNames[j]);
        EXPECT_DOUBLE_EQ(doc->upltHI[j], upltHI[j]);
        EXPECT_DOUBLE_EQ(doc->upltLO[j], upltLO[j]);
        EXPECT_EQ(doc->uBad[j] | doc->uDV[j] | doc->uIrvSel[j], 0);
        EXPECT_EQ(doc->rs[j], 0.6);
        EXPECT_EQ(doc->DumpcHI[j], 0.1);
        EXPECT_EQ(doc->DumpcLO[j], -0.1);
        EXPECT_EQ(doc->umpcHI[j], 1.0);
        EXPECT_EQ(doc->umpcLO[j], -1.0);
        EXPECT_EQ(doc->usTraj[j], 180.0);
        EXPECT_EQ(doc->usIrv[j], 0.0);
        EXPECT_EQ(doc->m_F[j], 1.0);
        EXPECT_EQ(doc->m_G[j], 1.0);
    }
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(doc->epsMHE[k], 1e-11);
        EXPECT_EQ(doc->epsMPC[k], 1e-11);
    }
    EXPECT_EQ(doc->jac_epsMHE, 2e-12);
    EXPECT_EQ(doc->jac_epsMPC, 5e-13);
    EXPECT_EQ(doc->m_mheIter1, 50000);
    EXPECT_EQ(doc->m_mheIter2, 5000);
    EXPECT_EQ(doc->m_mpcIter1, 50000);
    EXPECT_EQ(doc->m_mpcIter2, 5000);
    EXPECT_EQ(doc->m_modelRead, 0);
    EXPECT_EQ(doc->m_fileNo, 0);
}

TEST(Document, StatusRingsStartAtMinusOneWhateverTheParameterFileHolds)
{
    TempDataFolder folder;
    // Destroying a document writes the parameter file, so the next document starts from one.
    MakeDoc().reset();  // writes a parameter file on the way out
    ASSERT_TRUE(folder.Exists("P7X5.txt"));
    auto doc = MakeDoc();
    for (int s = 0; s < CTarvoDoc::NH; ++s) {
        ASSERT_EQ(doc->m_mheStatus[s], -1) << s;
        ASSERT_EQ(doc->m_mpcStatus[s], -1) << s;
    }
}

TEST(Document, WithoutPlantLogsOnceRunsNoTimerAndStillSavesOnClose)
{
    TempDataFolder folder;
    {
        // The saved parameter file is written when this scope ends, even though no tick ran; a
        // default file is 1868 bytes.
        CTarvoDoc doc(10, true);  // a short period: a tick would show at once
        EXPECT_EQ(doc.m_plantRunning, 0);
        EXPECT_FALSE(doc.m_timer.IsRunning());
        const auto texts = MessageTexts(doc);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Plant not Running");
        EXPECT_EQ(texts[1], "Start CTarvoDoc, Freq = 10");
        EXPECT_EQ(doc.m_fileNo, 0);
    }
    EXPECT_EQ(folder.Read("P7X5.txt").size(), 1868u);
}

TEST(Document, StartUpWithParameterFileLogsReadBelowStart)
{
    TempDataFolder folder;
    MakeDoc().reset();
    auto doc = MakeDoc();
    const auto texts = MessageTexts(*doc);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Plant not Running");
    EXPECT_EQ(texts[1], "Start CTarvoDoc, Freq = 20000");
    // With the newest line first, the read line is the oldest of the three start-up lines.
    EXPECT_EQ(texts[2], "Read from " + folder.File("P7X5.txt"));
}

// Every cut of a valid parameter file, from empty to one byte short, must
// fail document creation with the read error and leave no document behind.
TEST(Document, EveryTruncatedParameterFileFailsCreation)
{
    TempDataFolder folder;
    {
        auto doc = MakeDoc();
        doc->yName[3] = std::u16string(300, u'x');  // exercise the long length form too
        doc->SaveParameters();
    }
    const auto full = folder.Read("P7X5.txt");
    // The default name "Upper Reflux Temp" is 17 units long. Replacing it with 300 units adds 283
    // two-byte units, 566 bytes, and the long length form adds 2 more, giving 2436 bytes.
    ASSERT_EQ(full.size(), 1868u + 2 * (300 - 17) + 2);
    // Every prefix length from 0 to 2435 must throw, which covers a cut inside each field.
    for (size_t length = 0; length < full.size(); ++length) {
        folder.Write("P7X5.txt", std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(length)));
        EXPECT_THROW(MakeDoc(), DocumentReadError) << "length " << length;
    }
    folder.Write("P7X5.txt", full);
    EXPECT_NO_THROW(MakeDoc());
}

TEST(Document, ShortCountFileFailsCreation)
{
    TempDataFolder folder;
    // A file of one byte, and then one of zero bytes, is too short to supply the count, so
    // DeletePreviousRecords throws during construction.
    folder.Write("NUM7X5.txt", {0x05});
    EXPECT_THROW(MakeDoc(), DocumentReadError);
    folder.Write("NUM7X5.txt", {});
    EXPECT_THROW(MakeDoc(), DocumentReadError);
}

}  // namespace
