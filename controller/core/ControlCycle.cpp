// One tick of the control cycle, run by the cycle timer on its worker thread.
#include "CTarvoDoc.h"

#include "CycleLog.h"
#include "SystemServices.h"

namespace {

constexpr int kControlRsSlot = 5;   // controller block: rs follows us

int64_t ElapsedMs(int64_t from) { return platform::MonotonicMs() - from; }

}  // namespace

void CTarvoDoc::OnTimerTick()
{
    auto lock = LockDocument();
    if (!FollowPlantBlock())
        return;  // the plant is not running: no sample, no step, no records
    double y[NY];
    double u[NU];
    if (!ReadPlantValues(y, u)) {
        LosePlantBlock();  // cut since it was checked: as if it were gone
        return;
    }

    if (++m_fileNo > tarvo::kMaxFileNo)
        m_fileNo = 1;
    if (++m_histIndex >= NH)
        m_histIndex = 0;
    for (int i = 0; i < NY; ++i) {
        m_yCur[i] = y[i];
        m_yHist[m_histIndex][i] = m_yCur[i];
    }
    for (int j = 0; j < NU; ++j) {
        m_uCur[j] = u[j];
        m_uHist[m_histIndex][j] = m_uCur[j];
    }

    const int64_t start = platform::MonotonicMs();
    platform::SetThreadTimeCritical();
    m_mheStatus[m_histIndex] = runMHE();
    platform::SetThreadBackground();
    timediffMHE = static_cast<double>(ElapsedMs(start));
    AddMessage(EstimatorLine(m_mheStatus[m_histIndex], timediffMHE, m_mheIter, m_mheStop, r1MHE, r2MHE));

    if (++m_counter >= tarvo::kCounterWrap)
        m_counter = 0;
    MpcStep();
    UpdateAllViews();

    WritePlantFile();
    WriteMheFile();
    WriteMpcFile();
    WriteFileNumber();  // last: it names a record only once its three files are written
}

void CTarvoDoc::MpcStep()
{
    auto lock = LockDocument();
    if (m_closedLoop) {
        const int64_t start = platform::MonotonicMs();
        platform::SetThreadTimeCritical();
        if (m_mheStatus[m_histIndex] == 0)
            m_mpcStatus[m_histIndex] = runMPC();
        platform::SetThreadBackground();
        timediffMPC = static_cast<double>(ElapsedMs(start));
        AddMessage(ControllerLine(m_mpcStatus[m_histIndex], timediffMPC, m_mpcIter, m_mpcStop, r1MPC, r2MPC));
        AddMessage(VariablesLine(m_cvStatus));
    }
    FollowControlBlock();
    // A block cut under a write takes no more this tick; the next tick lets
    // it go, or finds it whole again.
    bool whole = true;
    for (int j = 0; j < NU && whole; ++j)
        whole = WriteControlSlot(j, us[j]);
    for (int j = 0; j < NU && whole; ++j)
        whole = WriteControlSlot(kControlRsSlot + j, rs[j]);
}
