// A recorded run written the way the controller writes it, in a fresh
// temporary folder that is removed again with the object.
#pragma once

#include "CPendrelDoc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace viewer_test {

class RunFolder {
public:
    RunFolder();
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string CountPath() const { return m_path + "/NUM7X5.txt"; }

    // The count file (or any file of the folder) holding one uint16.
    void WriteCount(uint16_t n, const std::string& name = "NUM7X5.txt") const;
    // P7X5.txt from the parameter members of `params`.
    void WriteParameters(CPendrelDoc& params) const;
    // Records in the file's field order; each writes one file n.txt.
    void WriteMhe(int n, const std::vector<double>& fields) const;
    void WriteMpc(int n, const std::vector<double>& fields) const;
    void WritePlt(int n, const std::vector<double>& fields) const;
    // A file of the folder with exactly these bytes.
    void WriteBytes(const std::string& relative, const std::vector<unsigned char>& bytes) const;
    std::vector<unsigned char> ReadBytes(const std::string& relative) const;
    void Remove(const std::string& relative) const;

private:
    void WriteDoubles(const char* folder, int n, const std::vector<double>& fields) const;

    std::string m_path;
};

// Parameters with a value of its own in every field.
void FillParameters(CPendrelDoc& params);

// Record fields of record n with values of their own (file order).
std::vector<double> MheFields(int n);  // x0, dx0, ... x6, dx6, r1, r2, time
std::vector<double> MpcFields(int n);
std::vector<double> PltFields(int n);

}  // namespace viewer_test
