/*
 * Writes recorded runs for the loader tests, in a private temporary folder. A count file, a
 * parameter file and numbered record files in three subfolders are written through the same CFile
 * and CArchive store encoding the loader reads. WriteBytes, ReadBytes and Remove then edit single
 * files byte by byte to spoil a run. The field helpers give each record and field a value of its
 * own, so a test can tell which record ended up in which slot.
 */
#include "RunFolder.h"

#include "CArchive.h"
#include "CFile.h"
#include "HistoryRecords.h"
#include "ParameterRecord.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace viewer_test {

namespace fs = std::filesystem;

RunFolder::RunFolder()
{
    // mkdtemp rewrites the XXXXXX suffix in place to a unique name and creates the folder, so it
    // writes through the string's buffer.
    std::string pattern = (fs::temp_directory_path() / "pendrel-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    // The record subfolders must exist before any record file can be created in them.
    for (const char* sub : {tarvo::kMheFolder, tarvo::kMpcFolder, tarvo::kPlantFolder})
        fs::create_directory(fs::path(m_path) / sub);
}

RunFolder::~RunFolder()
{
    // Errors are swallowed so that the destructor does not throw.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

void RunFolder::WriteCount(uint16_t n, const std::string& name) const
{
    tarvo::CFile file;
    if (!file.Open(m_path + "/" + name, tarvo::CFile::Mode::CreateWrite))
        throw std::runtime_error("cannot write count file");
    tarvo::CArchive ar(file, tarvo::CArchive::Mode::Store);
    // The count is stored as a single uint16, so a one-byte count file is too short to read.
    ar << n;
    ar.Close();
}

void RunFolder::WriteParameters(CPendrelDoc& params) const
{
    tarvo::CFile file;
    if (!file.Open(m_path + "/" + tarvo::kParameterFile, tarvo::CFile::Mode::CreateWrite))
        throw std::runtime_error("cannot write parameter file");
    tarvo::CArchive ar(file, tarvo::CArchive::Mode::Store);
    // Uses the store direction of the parameter record's serializer, so the field order and string
    // encoding are the ones the load direction expects.
    tarvo::SerializeParameterRecord(ar, params);
    ar.Close();
}

// Each double is stored in the order given, so the caller's vector sets the field order of the
// file.
void RunFolder::WriteDoubles(const char* folder, int n, const std::vector<double>& fields) const
{
    tarvo::CFile file;
    if (!file.Open(m_path + "/" + tarvo::RecordFileName(folder, n), tarvo::CFile::Mode::CreateWrite))
        throw std::runtime_error("cannot write record");
    tarvo::CArchive ar(file, tarvo::CArchive::Mode::Store);
    for (double v : fields)
        ar << v;
    ar.Close();
}

void RunFolder::WriteMhe(int n, const std::vector<double>& fields) const { WriteDoubles(tarvo::kMheFolder, n, fields); }
void RunFolder::WriteMpc(int n, const std::vector<double>& fields) const { WriteDoubles(tarvo::kMpcFolder, n, fields); }
void RunFolder::WritePlt(int n, const std::vector<double>& fields) const { WriteDoubles(tarvo::kPlantFolder, n, fields); }

void RunFolder::WriteBytes(const std::string& relative, const std::vector<unsigned char>& bytes) const
{
    // trunc discards any earlier content, so the file holds exactly these bytes; an empty vector
    // leaves an empty file.
    std::ofstream out(m_path + "/" + relative, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> RunFolder::ReadBytes(const std::string& relative) const
{
    std::ifstream in(m_path + "/" + relative, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Removing a file that does not exist is not an error for fs::remove.
void RunFolder::Remove(const std::string& relative) const { fs::remove(fs::path(m_path) / relative); }

void FillParameters(CPendrelDoc& p)
{
    for (int i = 0; i < CPendrelDoc::NY; ++i) {
        // The base b = 10(i + 1) separates the outputs and the decimals separate the fields: for
        // y2, ypltHI is 30.1 and m_R1 is 30.9.
        const double b = 10.0 * (i + 1);
        // The non-ASCII é in every name exercises the string encoding in both directions.
        p.yName[i] = u"Y" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u" Top Draw \u00e9";
        p.yBad[i] = i % 2;
        p.ypltHI[i] = b + 0.1;
        p.ypltLO[i] = b + 0.2;
        p.ymheHI[i] = b + 0.3;
        p.ymheLO[i] = b + 0.4;
        p.m_P1[i] = b + 0.5;
        p.m_P2[i] = b + 0.6;
        p.m_Q1[i] = b + 0.7;
        p.m_Q2[i] = b + 0.8;
        p.m_R1[i] = b + 0.9;
        // yBad alternates 0, 1 and yOff alternates 1, 0, so the two flags never agree for the same
        // output.
        p.yOff[i] = (i + 1) % 2;
        p.m_type[i] = static_cast<uint16_t>(i % 5);
        p.ys[i] = b + 0.01;
        p.ysH[i] = b + 0.02;
        p.ysL[i] = b + 0.03;
        p.ysTraj[i] = b + 0.04;
        p.m_E[i] = b + 0.05;
    }
    for (int j = 0; j < CPendrelDoc::NU; ++j) {
        // Negative bases (-100 for u0, -200 for u1) keep input values apart from every output
        // value.
        const double b = -100.0 * (j + 1);
        p.uName[j] = u"U" + std::u16string(1, static_cast<char16_t>(u'0' + j));
        p.uBad[j] = j % 2;
        p.upltHI[j] = b + 0.1;
        p.upltLO[j] = b + 0.2;
        p.rs[j] = b + 0.3;
        p.uDV[j] = (j + 1) % 2;
        p.DumpcHI[j] = b + 0.4;
        p.DumpcLO[j] = b + 0.5;
        p.umpcHI[j] = b + 0.6;
        p.umpcLO[j] = b + 0.7;
        p.usTraj[j] = b + 0.8;
        p.usIrv[j] = b + 0.9;
        p.m_F[j] = b + 0.01;
        p.uIrvSel[j] = j % 2;
        p.m_G[j] = b + 0.02;
    }
    for (int k = 0; k < 6; ++k) {
        p.epsMHE[k] = 1e-3 * (k + 1);
        p.epsMPC[k] = 1e-6 * (k + 1);
    }
    p.jac_epsMHE = 1e-9;
    p.jac_epsMPC = 5e-13;
    p.m_mheIter1 = 101;
    p.m_mheIter2 = 102;
    p.m_mpcIter1 = 201;
    p.m_mpcIter2 = 202;
}

std::vector<double> MheFields(int n)
{
    std::vector<double> f;
    for (int k = 0; k < CPendrelDoc::NY; ++k) {
        // Record 2 gives x3 = 2.3 and dx3 = -2.03, in interleaved file order.
        f.push_back(n + 0.1 * k);          // x_k
        f.push_back(-(n + 0.01 * k));      // dx_k
    }
    f.push_back(100.0 * n);  // r1MHE
    f.push_back(10.0 * n);   // r2MHE
    f.push_back(5.0 * n);    // timediffMHE
    return f;
}

std::vector<double> MpcFields(int n)
{
    std::vector<double> f;
    for (int j = 0; j < CPendrelDoc::NU; ++j)
        f.push_back(j % 2 == 0 ? n + 0.5 * j : -(n + 0.5 * j));  // u_j
    for (int s = 0; s < 5; ++s)
        f.push_back(1000.0 * n + s);  // r1MPC, r2MPC, r1MPC1, r2MPC1, timediffMPC
    return f;
}

std::vector<double> PltFields(int n)
{
    std::vector<double> f;
    // Record 4 gives 28.000 to 28.011.
    for (int k = 0; k < 12; ++k)
        f.push_back(7.0 * n + 0.001 * k);
    return f;
}

}  // namespace viewer_test
