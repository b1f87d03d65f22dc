// The parameter file: every tuning of the controller in one record.
#include "CTarvoDoc.h"

#include "DataFolder.h"
#include "HistoryRecords.h"
#include "ParameterRecord.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void CTarvoDoc::SerializeParameters(tarvo::CArchive& ar)
{
    tarvo::SerializeParameterRecord(ar, *this);
}

void CTarvoDoc::SaveParameters()
{
    (void)WriteWholeFile(platform::DataPath(tarvo::kParameterFile), &CTarvoDoc::SerializeParameters,
                         m_parameterSaveFailed);
}

void CTarvoDoc::SaveParametersAtExit()
{
    // The log dies with the program: a last save that fails is told where
    // the operator (or whatever started the program) can still see it.
    const std::string path = platform::DataPath(tarvo::kParameterFile);
    const int error = WriteWholeFile(path, &CTarvoDoc::SerializeParameters, m_parameterSaveFailed);
    if (error != 0)
        std::fprintf(stderr, "%s: Cannot write %s: %s; the parameters of this run are not saved\n",
                     program_invocation_short_name, path.c_str(), std::strerror(error));
}

int CTarvoDoc::WriteWholeFile(const std::string& path, void (CTarvoDoc::*store)(tarvo::CArchive&),
                              bool& failing)
{
    auto lock = LockDocument();  // m_file serves one file at a time
    // Replace: a failure at any step leaves the old file as it was.
    bool ok = m_file.Open(path, tarvo::CFile::Mode::Replace);
    int error = errno;
    if (ok) {
        tarvo::CArchive ar(m_file, tarvo::CArchive::Mode::Store);
        (this->*store)(ar);
        ar.Close();           // a failed write is remembered by the file
        ok = m_file.Close();  // flushes, then puts the file in place
        error = errno;
    }
    if (ok) {
        failing = false;
        return 0;
    }
    if (error == 0)
        error = EIO;
    if (!failing) {
        // The values stay in memory (a record of this tick is lost); the
        // operator hears of it once until a write of this file kind succeeds.
        failing = true;
        AddMessage("Cannot write " + path + ": " + std::strerror(error));
    }
    return error;
}
