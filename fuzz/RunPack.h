// The viewer harness's input: the files of one recorded run packed one after
// the other, each as
//
//   uint8   file number: 0 NUM7X5.txt, 1 P7X5.txt, then MHE/1.txt, MPC/1.txt,
//           PLT/1.txt, MHE/2.txt ... (file 2 + 3(n-1) + f, f = 0 MHE, 1 MPC,
//           2 PLT), so records 1..84 can be given
//   uint16  length, little-endian
//   bytes   the file's contents; the input's end cuts a longer length short
//
// A file given twice keeps its last contents; a file not given is missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fuzz {

using RunFiles = std::map<std::string, std::vector<uint8_t>>;  // relative path -> contents

// The relative path of file number `number` (0..255).
std::string RunFileName(uint8_t number);

RunFiles UnpackRun(const uint8_t* data, size_t size);
// The packed form of `files`; every path must be one RunFileName gives and no
// file may exceed 65535 bytes.
std::vector<uint8_t> PackRun(const RunFiles& files);

}  // namespace fuzz
