// The parameter file: every tuning of the controller in one record.
#include "CTarvoDoc.h"

#include "DataFolder.h"
#include "HistoryRecords.h"
#include "ParameterRecord.h"

#include <cerrno>
#include <cstring>

void CTarvoDoc::SerializeParameters(tarvo::CArchive& ar)
{
    tarvo::SerializeParameterRecord(ar, *this);
}

void CTarvoDoc::SaveParameters()
{
    auto lock = LockDocument();  // m_file serves one file at a time
    const std::string path = platform::DataPath(tarvo::kParameterFile);
    bool ok = m_file.Open(path, tarvo::CFile::Mode::CreateWrite);
    int error = errno;
    if (ok) {
        tarvo::CArchive ar(m_file, tarvo::CArchive::Mode::Store);
        SerializeParameters(ar);
        ok = ar.Close();
        error = errno;
        ok = m_file.Close() && ok;
        if (!ok && error == 0)
            error = errno;
    }
    if (ok) {
        m_parameterSaveFailed = false;
    } else if (!m_parameterSaveFailed) {
        // The values stay in memory; the operator hears of it once per streak.
        m_parameterSaveFailed = true;
        AddMessage("Cannot write " + path + ": " + std::strerror(error));
    }
}
