#include "ModelFile.h"

#include "CTarvoDoc.h"
#include "NumberText.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <sys/types.h>

namespace {

constexpr int kNumbersPerCoefficient = 4;

bool IsDelimiter(char c) { return c == '[' || c == ',' || c == ']'; }

enum class LineRead { Line, End, Error };

// Lines of any length, NUL bytes included, without their LF or CR LF.
class LineReader {
public:
    explicit LineReader(std::FILE* file) : m_file(file) {}
    ~LineReader() { std::free(m_buffer); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // End when nothing is left to read; Error on a failed read.
    LineRead Next()
    {
        const ssize_t length = getline(&m_buffer, &m_capacity, m_file);
        if (length < 0) {
            m_size = 0;
            return std::ferror(m_file) ? LineRead::Error : LineRead::End;
        }
        m_size = static_cast<std::size_t>(length);
        if (m_size > 0 && m_buffer[m_size - 1] == '\n') {
            --m_size;
            if (m_size > 0 && m_buffer[m_size - 1] == '\r')
                --m_size;
        }
        return LineRead::Line;
    }

    std::string_view Text() const { return {m_buffer, m_size}; }

private:
    std::FILE* m_file;
    char* m_buffer = nullptr;   // getline's storage, grown as lines need
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;     // length of the current line
};

// coefficient n = sum of numbers 4n+1 .. 4n+4 of the line (counted from 1),
// summed in order; n < 45 is stored, further groups and an unfinished last
// group are dropped. A token without a leading number counts as 0.
// `token` is reused storage that gives each token its terminating NUL.
void ParseCoefficientLine(std::string_view line, double (&coefficients)[CTarvoDoc::NK], std::string& token)
{
    double sum = 0.0;
    int count = 0;
    int n = 0;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && IsDelimiter(line[pos]))
            ++pos;
        if (pos == line.size())
            break;
        const std::size_t begin = pos;
        while (pos < line.size() && !IsDelimiter(line[pos]))
            ++pos;
        token.assign(line.substr(begin, pos - begin));
        sum += platform::AtofC(token.c_str());
        if (++count == kNumbersPerCoefficient) {
            if (n < CTarvoDoc::NK)
                coefficients[n] = sum;
            ++n;
            sum = 0.0;
            count = 0;
        }
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads the 35 blocks; false when the file ends before a block's first line or
// a read fails.
bool ReadBlocks(std::FILE* file, CTarvoDoc& doc)
{
    LineReader lines(file);
    std::string token;
    for (int i = 0; i < CTarvoDoc::NY; ++i) {
        for (int j = 0; j < CTarvoDoc::NU; ++j) {
            if (lines.Next() != LineRead::Line)
                return false;
            ParseCoefficientLine(lines.Text(), doc.m_model[i][j], token);
            // The block's second line is not used; a missing one is no fault.
            if (lines.Next() == LineRead::Error)
                return false;
        }
    }
    return true;
}

}  // namespace

bool ReadModelFile(CTarvoDoc& doc, const std::string& path)
{
    auto lock = doc.LockDocument();
    doc.m_modelRead = 0;

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    const bool complete = ReadBlocks(file.get(), doc);
    file.reset();
    if (!complete)
        return false;
    doc.m_modelRead = 1;
    doc.AddMessage("Read model from " + path);
    return true;
}
