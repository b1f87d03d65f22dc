// History records of the cycle and the start-up deletion of the previous run's.
#include "CTarvoDoc.h"

#include "DataFolder.h"
#include "HistoryRecords.h"
#include "MessageLog.h"
#include "SystemServices.h"

#include <filesystem>
#include <string_view>

namespace {

// ".<name>.tmp" -> "<name>"; empty for any other name.
std::string_view ReplacedName(std::string_view temp)
{
    // The name needs at least one character between the leading dot and ".tmp", so ".tmp" and
    // "..tmp" give an empty view. For example, ".a.txt.tmp" has 10 characters and yields substr(1,
    // 10 - 1 - 4), which is "a.txt".
    constexpr std::string_view kSuffix = ".tmp";
    if (temp.size() <= 1 + kSuffix.size() || temp.front() != '.' ||
        temp.substr(temp.size() - kSuffix.size()) != kSuffix)
        return {};
    return temp.substr(1, temp.size() - 1 - kSuffix.size());
}

// "<n>.txt" with n = 1..63999 written as the record writers write it.
bool IsRecordFileName(std::string_view name)
{
    // The size test keeps the digit part non-empty, so digits.front() below is always valid. A
    // leading zero rejects both "0.txt" and "012.txt". At most five digits keeps n at 99999 or
    // less, well inside an int. For example, "12.txt" yields digits "12", n = 12, and passes if 12
    // <= tarvo::kMaxFileNo.
    constexpr std::string_view kExtension = ".txt";
    if (name.size() <= kExtension.size() || name.substr(name.size() - kExtension.size()) != kExtension)
        return false;
    const std::string_view digits = name.substr(0, name.size() - kExtension.size());
    if (digits.size() > 5 || digits.front() == '0')
        return false;
    int n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    return n <= tarvo::kMaxFileNo;
}

// Removes the regular files of `folder` whose names are the temporaries of a
// whole-file write (".<name>.tmp") of a file that `isOurs` names.
template <typename IsOurs>
void RemoveTemporaries(const std::string& folder, IsOurs isOurs)
{
    namespace fs = std::filesystem;
    // Errors go through error codes, not exceptions, so a missing or unreadable folder, or a
    // failed step, just ends the loop and nothing is thrown.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string_view replaced = ReplacedName(name);
        std::error_code ignored;
        // The name is checked before the file type, and symlinks are left alone even when their
        // name matches. A failed type query counts as false, and a failed remove is ignored.
        if (!replaced.empty() && isOurs(replaced) && it->is_regular_file(ignored) && !it->is_symlink(ignored))
            fs::remove(it->path(), ignored);
    }
}

}  // namespace

// Parameter, count and message-log temporaries are looked for in the data folder itself; numbered
// record temporaries are looked for in each of the three record folders.
void CTarvoDoc::RemoveStaleTemporaries()
{
    RemoveTemporaries(platform::DataFolder(), [](std::string_view name) {
        return name == tarvo::kParameterFile || name == tarvo::kCountFile || tarvo::IsMessageLogFileName(name);
    });
    for (const char* folder : {tarvo::kPlantFolder, tarvo::kMheFolder, tarvo::kMpcFolder})
        RemoveTemporaries(platform::DataPath(folder), IsRecordFileName);
}


void CTarvoDoc::DeletePreviousRecords()
{
    const std::string countPath = platform::DataPath(tarvo::kCountFile);
    if (!m_file.Open(countPath, tarvo::CFile::Mode::Read))
        return;
    uint16_t count = 0;
    {
        // The archive has its own scope, so it is closed and destroyed before m_file is closed.
        tarvo::CArchive ar(m_file, tarvo::CArchive::Mode::Load);
        ar >> count;  // throws DocumentReadError when the file is short
        ar.Close();
    }
    m_file.Close();
    // Starts at 1 because record numbers start at 1; number 0 is never a record file.
    for (int k = 1; k <= count; ++k) {
        platform::DeleteFilePath(platform::DataPath(tarvo::RecordFileName(tarvo::kMheFolder, k)));
        platform::DeleteFilePath(platform::DataPath(tarvo::RecordFileName(tarvo::kMpcFolder, k)));
        platform::DeleteFilePath(platform::DataPath(tarvo::RecordFileName(tarvo::kPlantFolder, k)));
    }
}

// Resolves relativePath under the data folder and hands the store member and this kind's
// m_recordWriteFailed entry to WriteWholeFile; its return value is discarded.
void CTarvoDoc::WriteRecordFile(RecordKind kind, const std::string& relativePath,
                                void (CTarvoDoc::*store)(tarvo::CArchive&))
{
    (void)WriteWholeFile(platform::DataPath(relativePath), store, m_recordWriteFailed[kind]);
}

void CTarvoDoc::StoreFileNumber(tarvo::CArchive& ar) { ar << m_fileNo; }

// The layout is every current output in array order, followed by every current input.
void CTarvoDoc::StorePlantRecord(tarvo::CArchive& ar)
{
    for (double y : m_yCur)
        ar << y;
    for (double u : m_uCur)
        ar << u;
}

// Only the history slot m_histIndex is written: NY interleaved estimate/disturbance pairs, then
// the two residuals and the time difference.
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

// The count file holds m_fileNo, which DeletePreviousRecords reads back at the next start as how
// many record numbers to delete.
void CTarvoDoc::WriteFileNumber()
{
    WriteRecordFile(kCountRecord, tarvo::kCountFile, &CTarvoDoc::StoreFileNumber);
}

// The file name comes from m_fileNo, so once the number wraps, a tick overwrites the earlier
// record with the same number.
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
