// History records of the cycle and the start-up deletion of the previous run's.
#include "CTarvoDoc.h"

#include "DataFolder.h"
#include "HistoryRecords.h"
#include "SystemServices.h"


void CTarvoDoc::DeletePreviousRecords()
{
    const std::string countPath = platform::DataPath(tarvo::kCountFile);
    if (!m_file.Open(countPath, tarvo::CFile::Mode::Read))
        return;
    uint16_t count = 0;
    {
        tarvo::CArchive ar(m_file, tarvo::CArchive::Mode::Load);
        ar >> count;  // throws DocumentReadError when the file is short
        ar.Close();
    }
    m_file.Close();
    for (int k = 1; k <= count; ++k) {
        platform::DeleteFilePath(platform::DataPath(tarvo::RecordFileName(tarvo::kMheFolder, k)));
        platform::DeleteFilePath(platform::DataPath(tarvo::RecordFileName(tarvo::kMpcFolder, k)));
        platform::DeleteFilePath(platform::DataPath(tarvo::RecordFileName(tarvo::kPlantFolder, k)));
    }
}

void CTarvoDoc::WriteRecordFile(RecordKind kind, const std::string& relativePath,
                                void (CTarvoDoc::*store)(tarvo::CArchive&))
{
    WriteWholeFile(platform::DataPath(relativePath), store, m_recordWriteFailed[kind]);
}

void CTarvoDoc::StoreFileNumber(tarvo::CArchive& ar) { ar << m_fileNo; }

void CTarvoDoc::StorePlantRecord(tarvo::CArchive& ar)
{
    for (double y : m_yCur)
        ar << y;
    for (double u : m_uCur)
        ar << u;
}

void CTarvoDoc::StoreMheRecord(tarvo::CArchive& ar)
{
    for (int i = 0; i < NY; ++i)
        ar << m_yEstHist[m_histIndex][i] << m_dEstHist[m_histIndex][i];
    ar << r1MHE << r2MHE << timediffMHE;
}

void CTarvoDoc::StoreMpcRecord(tarvo::CArchive& ar)
{
    for (double u : us)
        ar << u;
    ar << r1MPC << r2MPC << r1MPC1 << r2MPC1 << timediffMPC;
}

void CTarvoDoc::WriteFileNumber()
{
    WriteRecordFile(kCountRecord, tarvo::kCountFile, &CTarvoDoc::StoreFileNumber);
}

void CTarvoDoc::WritePlantFile()
{
    WriteRecordFile(kPlantRecord, tarvo::RecordFileName(tarvo::kPlantFolder, m_fileNo),
                    &CTarvoDoc::StorePlantRecord);
}

void CTarvoDoc::WriteMheFile()
{
    WriteRecordFile(kMheRecord, tarvo::RecordFileName(tarvo::kMheFolder, m_fileNo),
                    &CTarvoDoc::StoreMheRecord);
}

void CTarvoDoc::WriteMpcFile()
{
    WriteRecordFile(kMpcRecord, tarvo::RecordFileName(tarvo::kMpcFolder, m_fileNo),
                    &CTarvoDoc::StoreMpcRecord);
}
