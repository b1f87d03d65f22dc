// The parameter file: every tuning of the controller in one record.
#include "CTarvoDoc.h"

#include "DataFolder.h"
#include "HistoryRecords.h"
#include "ParameterRecord.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// What a save in place left where it could not put the old content back.
std::string DamageText(int damage)
{
    return std::string("; the file may be damaged: its old content could not be put back (") +
           std::strerror(damage) + ")";
}

}  // namespace

void CTarvoDoc::SerializeParameters(tarvo::CArchive& ar)
{
    tarvo::SerializeParameterRecord(ar, *this);
}

void CTarvoDoc::SaveParameters()
{
    m_parameterFileUnread = false;  // an accepted edit: the file takes this run's values
    (void)WriteWholeFile(m_parameterPath, &CTarvoDoc::SerializeParameters, m_parameterSaveFailed);
}

void CTarvoDoc::SaveParametersAtExit() noexcept
{
    // The log dies with the program: a last save that fails is told where
    // the operator (or whatever started the program) can still see it.
    const char* const name = program_invocation_short_name;
    const std::string& path = m_parameterPath;  // named at start: the save needs no memory for it
    if (m_parameterFileUnread) {
        std::fprintf(stderr, "%s: %s was not read at start and no edit was made: it is left as it is\n", name,
                     path.c_str());
        return;
    }
    int damage = 0;
    const int error = WriteWholeFile(path, &CTarvoDoc::SerializeParameters, m_parameterSaveFailed, &damage);
    if (error == 0)
        return;
    if (damage != 0)
        std::fprintf(stderr, "%s: Cannot write %s: %s; the file may be damaged: its old content could not be put back (%s)\n",
                     name, path.c_str(), std::strerror(error), std::strerror(damage));
    else
        std::fprintf(stderr, "%s: Cannot write %s: %s; the parameters of this run are not saved\n", name,
                     path.c_str(), std::strerror(error));
}

void CTarvoDoc::ReportUnreadParameterFile(const std::string& path, int error)
{
    m_parameterFileUnread = true;
    const std::string text = "Cannot read " + path + ": " + std::strerror(error) +
                             "; the defaults are in use, and the file is left as it is unless an edit is made";
    AddMessage(text);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
}

int CTarvoDoc::WriteWholeFile(const std::string& path, void (CTarvoDoc::*store)(tarvo::CArchive&),
                              bool& failing, int* damage)
{
    auto lock = LockDocument();  // m_file serves one file at a time
    // Replace: a failure at any step leaves the old file as it was.
    bool ok = m_file.Open(path, tarvo::CFile::Mode::Replace);
    int error = errno;
    if (ok) {
        try {
            tarvo::CArchive ar(m_file, tarvo::CArchive::Mode::Store);
            (this->*store)(ar);
            ar.Close();  // a failed write is remembered by the file
        } catch (const std::bad_alloc&) {
            // No memory for the archive's buffer: the old file stays.
            m_file.Abandon();
            ok = false;
            error = ENOMEM;
        }
    }
    if (ok) {
        ok = m_file.Close();  // flushes, then puts the file in place
        error = errno;
    }
    if (ok) {
        failing = false;
        return 0;
    }
    if (error == 0)
        error = EIO;
    const int damaged = m_file.DamageCause();
    if (damage != nullptr)
        *damage = damaged;
    if (!failing || damaged != 0) {
        // The values stay in memory (a record of this tick is lost); the
        // operator hears of it once until a write of this file kind succeeds,
        // and of a file it may have damaged every time.
        failing = true;
        try {
            AddMessage("Cannot write " + path + ": " + std::strerror(error) +
                       (damaged != 0 ? DamageText(damaged) : std::string()));
        } catch (const std::bad_alloc&) {
            // The failure is still returned (and said on stderr at close).
        }
    }
    return error;
}
