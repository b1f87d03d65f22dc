// Reads the impulse-response model from a model file into the document.
#pragma once

#include <string>

class CTarvoDoc;

// The file: 35 blocks of two lines, one block per output/input pair in
// output-major order (Y0 with U0..U4, then Y1 ...). The first line of a block
// holds numbers separated by '[', ',' and ']' (runs count as one); each four
// consecutive numbers are summed into one coefficient, at most 45 per pair;
// numbers left over at the end of the line are dropped. The second line is
// skipped. Lines end at LF or CR LF and may be of any length.
//
// m_modelRead is 0 from the start of the read and becomes 1, with the log line
// "Read model from <path>", only once the 35th block has been read. A pair
// whose line supplies fewer than 45 coefficients keeps the others. Holds the
// document lock throughout, so no tick sees m_model half rewritten. Returns
// whether the model is complete; a missing file or one that ends early logs
// nothing.
bool ReadModelFile(CTarvoDoc& doc, const std::string& path);
