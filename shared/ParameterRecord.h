// The parameter record: seven output blocks, five input blocks and the solver
// block, in this field order. Both programs' documents name their members
// alike, so one template serves the controller (store and load) and the viewer
// (load).
#pragma once

#include "CArchive.h"
#include "ProcessDimensions.h"

namespace tarvo {

constexpr int kSolverEps = 6;  // stop tolerances per solver

template <class Doc>
void SerializeParameterRecord(CArchive& ar, Doc& d)
{
    for (int i = 0; i < kNumY; ++i) {
        ar.Exchange(d.yName[i]).Exchange(d.yBad[i]).Exchange(d.ypltHI[i]).Exchange(d.ypltLO[i]);
        ar.Exchange(d.ymheHI[i]).Exchange(d.ymheLO[i]);
        ar.Exchange(d.m_P1[i]).Exchange(d.m_P2[i]).Exchange(d.m_Q1[i]).Exchange(d.m_Q2[i]).Exchange(d.m_R1[i]);
        ar.Exchange(d.yOff[i]).Exchange(d.m_type[i]);
        ar.Exchange(d.ys[i]).Exchange(d.ysH[i]).Exchange(d.ysL[i]).Exchange(d.ysTraj[i]).Exchange(d.m_E[i]);
    }
    for (int j = 0; j < kNumU; ++j) {
        ar.Exchange(d.uName[j]).Exchange(d.uBad[j]).Exchange(d.upltHI[j]).Exchange(d.upltLO[j]);
        ar.Exchange(d.rs[j]).Exchange(d.uDV[j]).Exchange(d.DumpcHI[j]).Exchange(d.DumpcLO[j]);
        ar.Exchange(d.umpcHI[j]).Exchange(d.umpcLO[j]).Exchange(d.usTraj[j]).Exchange(d.usIrv[j]);
        ar.Exchange(d.m_F[j]).Exchange(d.uIrvSel[j]).Exchange(d.m_G[j]);
    }
    for (double& e : d.epsMHE)
        ar.Exchange(e);
    ar.Exchange(d.jac_epsMHE).Exchange(d.m_mheIter1).Exchange(d.m_mheIter2);
    for (double& e : d.epsMPC)
        ar.Exchange(e);
    ar.Exchange(d.jac_epsMPC).Exchange(d.m_mpcIter1).Exchange(d.m_mpcIter2);
}

}  // namespace tarvo
