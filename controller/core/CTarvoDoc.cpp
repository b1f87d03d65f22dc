/*
 * Builds and tears down the document. Start-up deletes the previous run's records, loads the
 * parameter file or falls back to defaults, logs, and connects the plant. Teardown stops the
 * timer, then saves the parameters and disconnects under the document lock. Messages go newest
 * first into a log with its own lock. The redraw hook is copied under the document lock and called
 * after that scope ends.
 */
#include "CTarvoDoc.h"

#include "DataFolder.h"
#include "HistoryRecords.h"
#include "SystemServices.h"
#include "TextCodec.h"

#include <cerrno>
#include <string>

namespace {

// Defaults used when no parameter file can be opened.
const char16_t* const kDefaultYNames[tarvo::kNumY] = {
    u"Top End Point", u"Side End Point", u"Top Temp1", u"Upper Reflux Temp",
    u"Side Draw Temp", u"Intr Reflux Temp", u"Bottom Reflux Temp",
};
const char16_t* const kDefaultUNames[tarvo::kNumU] = {
    u"Top Draw", u"Side Draw", u"Bottom Reflux Duty", u"Intr Reflux Duty", u"Upper Reflux Duty",
};
constexpr double kDefaultEps = 1e-11;
constexpr double kDefaultJacEpsMhe = 2e-12;
constexpr double kDefaultJacEpsMpc = 5e-13;
constexpr int32_t kDefaultIter1 = 50000;
constexpr int32_t kDefaultIter2 = 5000;
constexpr int32_t kStatusNotRun = -1;

}  // namespace

// Uses the standard cycle period with the timer running.
CTarvoDoc::CTarvoDoc() : CTarvoDoc(tarvo::kCyclePeriodMs, true) {}

CTarvoDoc::CTarvoDoc(unsigned periodMs, bool startTimer)
{
    Construct(periodMs, startTimer);
}

void CTarvoDoc::Construct(unsigned periodMs, bool startTimer)
{
    m_periodMs = periodMs;
    m_startTimer = startTimer;
    m_plantRunning = 1;
    m_modelRead = 0;
    // If this throws, nothing below runs: no start message is logged and the plant is never
    // connected.
    InitDocument();  // throws DocumentReadError on a short count or parameter file
    m_fileNo = 0;
    AddMessage("Start CTarvoDoc, Freq = " + std::to_string(m_periodMs));
    ConnectPlant();
}

CTarvoDoc::~CTarvoDoc()
{
    // No tick may run against members or blocks that are going; the tick never
    // waits for the user-interface thread, so this wait always ends.
    m_timer.StopAndWait();
    // The lock is held for the whole teardown, so a user-interface edit cannot interleave with the
    // closing save.
    auto lock = LockDocument();
    // With the hook cleared, any later UpdateAllViews call finds no hook and does nothing.
    m_updateAllViews = nullptr;
    SaveParametersAtExit();
    DisconnectPlant();
}

void CTarvoDoc::InitDocument()
{
    // Cleanup comes first, so no leftovers of the last run stay beside the new files.
    RemoveStaleTemporaries();
    DeletePreviousRecords();
    // -1 in every ring slot marks a step that has not run yet.
    for (int32_t& s : m_mheStatus)
        s = kStatusNotRun;
    for (int32_t& s : m_mpcStatus)
        s = kStatusNotRun;

    m_parameterPath = platform::DataPath(tarvo::kParameterFile);
    const std::string& path = m_parameterPath;
    m_parameterFileUnread = false;
    if (!m_file.Open(path, tarvo::CFile::Mode::Read)) {
        // errno is captured at once, before SetDefaults or any other call can overwrite it.
        const int error = errno;
        SetDefaults();
        // A missing file (or folder) is no failure; a file that is there
        // but cannot be opened (no right to read it, an I/O error) is.
        if (error != ENOENT && error != ENOTDIR)
            ReportUnreadParameterFile(path, error);
        return;
    }
    try {
        tarvo::CArchive ar(m_file, tarvo::CArchive::Mode::Load);
        SerializeParameters(ar);
        ar.Close();
    } catch (const tarvo::ArchiveReadError&) {
        // A read that failed is no short file: the file stays as it is.
        const int error = m_file.ReadError();
        // A read error of 0 means the file was short rather than unreadable. The exception is
        // rethrown, so the constructor fails.
        if (error == 0)
            throw;
        m_file.Close();
        SetDefaults();
        ReportUnreadParameterFile(path, error);
        return;
    }
    m_file.Close();
    AddMessage("Read from " + path);
}

void CTarvoDoc::SetDefaults()
{
    for (int i = 0; i < NY; ++i) {
        yName[i] = kDefaultYNames[i];
        yBad[i] = 0;
        yOff[i] = 0;
        m_type[i] = 0;
        // The plot range is always 4 wide and shifts by 0.5 per output: i=0 gives 0.5/-3.5, and
        // i=6 gives 3.5/-0.5.
        ypltHI[i] = 0.5 + i / 2.0;
        ypltLO[i] = i / 2.0 - 3.5;
        ymheHI[i] = 0.1;
        ymheLO[i] = -0.1;
        m_P1[i] = m_P2[i] = m_Q1[i] = m_Q2[i] = m_R1[i] = m_E[i] = 1;
        ys[i] = 0;
        ysH[i] = 1;
        ysL[i] = -1;
        ysTraj[i] = 180;
    }
    for (int j = 0; j < NU; ++j) {
        uName[j] = kDefaultUNames[j];
        uBad[j] = 0;
        uDV[j] = 0;
        uIrvSel[j] = 0;
        // For example, j=0 gives 1/-1 and j=4 gives 1.2/-0.8.
        upltHI[j] = 1 + j / 20.0;
        upltLO[j] = j / 20.0 - 1;
        rs[j] = 0.6;
        DumpcHI[j] = 0.1;
        DumpcLO[j] = -0.1;
        umpcHI[j] = 1;
        umpcLO[j] = -1;
        usTraj[j] = 180;
        usIrv[j] = 0;
        m_F[j] = 1;
        m_G[j] = 1;
    }
    for (int k = 0; k < 6; ++k)
        epsMHE[k] = epsMPC[k] = kDefaultEps;
    jac_epsMHE = kDefaultJacEpsMhe;
    jac_epsMPC = kDefaultJacEpsMpc;
    m_mheIter1 = m_mpcIter1 = kDefaultIter1;
    m_mheIter2 = m_mpcIter2 = kDefaultIter2;
}

void CTarvoDoc::AddMessage(const std::u16string& text)
{
    // The line is built before the lock is taken, so only the push happens while other threads
    // wait.
    const std::u16string line = tarvo::Utf8ToUtf16(platform::TimeOfDayText() + " :: ") + text;
    std::lock_guard<std::mutex> lock(m_messagesLock);
    m_messages.push_front(line);
}

void CTarvoDoc::AddMessage(const std::string& utf8Text) { AddMessage(tarvo::Utf8ToUtf16(utf8Text)); }

void CTarvoDoc::UpdateAllViews()
{
    // Copying the hook lets it run after this scope's lock is gone, so a hook that posts to
    // another thread does not keep the lock while it runs.
    std::function<void()> hook;
    {
        auto lock = LockDocument();
        hook = m_updateAllViews;
    }
    if (hook)
        hook();
}

void CTarvoDoc::SetUpdateAllViewsHook(std::function<void()> hook)
{
    auto lock = LockDocument();
    m_updateAllViews = std::move(hook);
}
