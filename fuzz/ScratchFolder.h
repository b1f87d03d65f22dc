// A private folder for one fuzzing process: made on first use in /dev/shm
// (memory: every input is written to a file, some thousand times a second) or
// in the temporary folder where there is none,
// named by JT_HOME so the controller's data folder lies in it, and removed
// again when the process ends normally. Inputs become files here because
// every reader under test reads files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class ScratchFolder {
public:
    // The folder of this process, with the record folders PLT, MHE and MPC.
    static ScratchFolder& Get();

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& relative) const { return m_path + "/" + relative; }

    // Makes the file `relative` hold exactly these bytes; aborts when it cannot.
    void Write(const std::string& relative, const uint8_t* data, size_t size) const;
    // Removes the file `relative` if it exists.
    void Remove(const std::string& relative) const;

    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    ScratchFolder();

    std::string m_path;
};

}  // namespace fuzz
