// fuzz_seeds <folder>: writes the seed corpora of the harnesses into
// <folder>/<harness>/, each seed a valid file (or run) made by the programs'
// own writers: the controller document's parameter, count and record writers,
// the substitute plant's model file and slot writers, the controller's slot
// writer. The corpora in this folder are its output; scripts/test.sh checks
// they are still what it writes.
#include "ArchiveScript.h"
#include "IdleDocument.h"
#include "RunPack.h"
#include "ScratchFolder.h"

#include "CArchive.h"
#include "CFile.h"
#include "CTarvoDoc.h"
#include "HistoryRecords.h"
#include "PlantSimulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The corpus root, set by main before any seed is written.
fs::path g_out;

void WriteSeed(const std::string& harness, const std::string& name, const Bytes& bytes)
{
    const fs::path folder = g_out / harness;
    fs::create_directories(folder);
    // Truncating makes a rerun replace an older seed of the same name rather than append to it.
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream check after the write covers both a failed open and a short write.
    if (!out) {
        std::fprintf(stderr, "cannot write %s/%s\n", harness.c_str(), name.c_str());
        std::exit(1);
    }
}

// Reads back the file a program's writer just left in the scratch folder; a missing file ends the
// tool with status 1.
Bytes ReadScratch(const std::string& relative)
{
    std::ifstream in(fuzz::ScratchFolder::Get().File(relative), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "the writer left no %s\n", relative.c_str());
        std::exit(1);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- archive: header + the archive's own encoding of the fields ---------------
void ArchiveSeed(const std::string& name, size_t bufferSize, const std::vector<fuzz::ArchiveField>& fields)
{
    std::vector<fuzz::FieldType> types;
    for (const auto& f : fields)
        types.push_back(f.type);
    const std::string scratch = "archive.bin";
    {
        tarvo::CFile file;
        if (!file.Open(fuzz::ScratchFolder::Get().File(scratch), tarvo::CFile::Mode::CreateWrite))
            std::exit(1);
        tarvo::CArchive ar(file, tarvo::CArchive::Mode::Store);
        fuzz::StoreFields(ar, fields);
        ar.Close();
    }
    // The header comes first so the harness reads the buffer size and field types before the
    // archive's bytes.
    Bytes seed = fuzz::ArchiveScript::Header(bufferSize, types);
    const Bytes file = ReadScratch(scratch);
    seed.insert(seed.end(), file.begin(), file.end());
    WriteSeed("archive", name, seed);
}

fuzz::ArchiveField Text(const std::u16string& s) { return {fuzz::FieldType::String, 0, s}; }
fuzz::ArchiveField Number(double v)
{
    fuzz::ArchiveField f{fuzz::FieldType::Double, 0, {}};
    // The double's bit pattern goes into bits, so a seed keeps the exact value, NaN included.
    std::memcpy(&f.bits, &v, sizeof v);
    return f;
}
// Through uint32_t a negative value zero-extends: Int(-7) stores 0xFFFFFFF9, not a 64-bit -7.
fuzz::ArchiveField Int(int32_t v) { return {fuzz::FieldType::Int32, static_cast<uint32_t>(v), {}}; }
fuzz::ArchiveField Word(uint16_t v) { return {fuzz::FieldType::Uint16, v, {}}; }

void ArchiveSeeds()
{
    // Buffer size 16 gives header byte 0 = 0; the empty string covers a zero length.
    ArchiveSeed("fields", 16, {Text(u"Top End Point"), Number(-0.5), Int(-7), Word(600), Text(u"")});
    // 300 units: the length takes the FF escape and a word.
    ArchiveSeed("long_string", 40, {Text(std::u16string(300, u'\u00e9')), Number(1e-11)});
    // The single-byte form no writer of ours produces: length 4, Windows-1252.
    Bytes singleByte = fuzz::ArchiveScript::Header(16, {fuzz::FieldType::String, fuzz::FieldType::Int32});
    // Written by hand, since StoreFields does not produce this form: the length byte 4, four text
    // bytes, then the Int32 field's four bytes.
    const uint8_t file[] = {0x04, 'T', 'o', 'p', 0x80, 0x01, 0x00, 0x00, 0x00};
    singleByte.insert(singleByte.end(), std::begin(file), std::end(file));
    WriteSeed("archive", "single_byte_string", singleByte);
}

// --- the controller's files, written by its document ------------------------
void ParameterSeeds(CTarvoDoc& doc)
{
    doc.SetDefaults();
    doc.SaveParameters();
    WriteSeed("parameter_file", "defaults", ReadScratch(tarvo::kParameterFile));

    // These changes touch names, types, selections and solver settings so the tuned file differs
    // from the defaults in each kind of field.
    doc.yName[0] = std::u16string(300, u'Y');  // FF-escaped length
    doc.uName[4] = u"Upper Reflux Duty \u00b0C \u4e2d";
    doc.m_type[2] = 4;
    doc.uIrvSel[1] = 1;
    doc.epsMPC[5] = 1e-3;
    doc.m_mpcIter2 = 77;
    doc.SaveParameters();
    WriteSeed("parameter_file", "tuned", ReadScratch(tarvo::kParameterFile));
    // Restoring the defaults lets the run seeds below save default parameters.
    doc.SetDefaults();
}

void CountSeeds(CTarvoDoc& doc)
{
    // 600 stays below the count harness's limit of 1000, so the controller's deletion path is also
    // seeded.
    for (const uint16_t n : {uint16_t{1}, uint16_t{3}, uint16_t{600}}) {
        doc.m_fileNo = n;
        doc.WriteFileNumber();
        WriteSeed("count_file", "count_" + std::to_string(n), ReadScratch(tarvo::kCountFile));
    }
    // Later writers start from a count of 0 again.
    doc.m_fileNo = 0;
}

void ModelSeeds()
{
    const std::string path = fuzz::ScratchFolder::Get().File(tarvo::kModelFile);
    if (!plant::PlantSimulator().WriteModelFile(path))
        std::exit(1);
    WriteSeed("model_file", "fractionator", ReadScratch(tarvo::kModelFile));
    // A second simulator built from default-constructed settings and model gives a model file
    // differing from the default one.
    if (!plant::PlantSimulator(plant::PlantSettings(), plant::PlantModel()).WriteModelFile(path))
        std::exit(1);
    WriteSeed("model_file", "zero_model", ReadScratch(tarvo::kModelFile));
}

// --- plant link slots: the plant's writer, then the controller's -------------
void SlotSeed(const std::string& name, CTarvoDoc& doc, const plant::PlantSimulator& sim, double command)
{
    Bytes plantBlock(plant::kPlantBlockBytes, 0);
    sim.WriteSlots(plantBlock.data());
    // Without a command the control block stays all NUL.
    std::vector<char16_t> controlBlock(plant::kControlBlockBytes / sizeof(char16_t), u'\0');
    if (command != 0) {
        // The document writes into the local vector only while this pointer is set; clearing it
        // afterwards leaves no pointer to the vector once it is freed.
        doc.m_pControlToPlant = controlBlock.data();
        for (int j = 0; j < plant::kNumU; ++j) {
            // With command -0.1234567, slot j = 2 gets -0.3703701; each rs slot gets 0.6.
            doc.WriteControlSlot(j, command * (j + 1));               // us
            doc.WriteControlSlot(plant::kControlRsSlot + j, 0.6);     // rs
        }
        doc.m_pControlToPlant = nullptr;
    }
    // Plant block first, then control block, the order the slot harness splits its input.
    Bytes seed = plantBlock;
    const auto* control = reinterpret_cast<const uint8_t*>(controlBlock.data());
    seed.insert(seed.end(), control, control + plant::kControlBlockBytes);
    WriteSeed("plant_slots", name, seed);
}

void SlotSeeds(CTarvoDoc& doc)
{
    plant::PlantSimulator sim;
    SlotSeed("at_rest", doc, sim, 0);
    const double us[plant::kNumU] = {0.1, -0.2, 0.3, -0.4, 0.05};
    const double rs[plant::kNumU] = {0.6, 0.6, 0.6, 0.6, 0.6};
    // Thirty steps and a disturbance step on input 3 leave the slots holding values away from
    // rest.
    for (int t = 0; t < 30; ++t)
        sim.Step(us, rs);
    sim.AddDisturbanceStep(3, 1.5);
    sim.Step(us, rs);
    SlotSeed("moving", doc, sim, -0.1234567);
}

// --- viewer runs: what the controller records --------------------------------
void RecordTick(CTarvoDoc& doc, int n)
{
    // The count file written at the end records n, so after the last tick it holds the run's
    // record count.
    doc.m_fileNo = static_cast<uint16_t>(n);
    for (int i = 0; i < CTarvoDoc::NY; ++i) {
        // Each value depends on n and the index so records differ: for n = 2, i = 1, m_yCur is
        // 2.1, the estimate 1.9 and the disturbance -0.02.
        doc.m_yCur[i] = n + 0.1 * i;
        doc.m_yEstHist[doc.m_histIndex][i] = n - 0.1 * i;
        doc.m_dEstHist[doc.m_histIndex][i] = -0.01 * n * i;
    }
    for (int j = 0; j < CTarvoDoc::NU; ++j)
        doc.m_uCur[j] = doc.us[j] = (j % 2 == 0 ? 1 : -1) * (n + 0.5 * j);
    doc.r1MHE = 10.0 * n;
    doc.r2MHE = n;
    doc.r1MPC = doc.r2MPC = doc.r1MPC1 = doc.r2MPC1 = 0.5 * n;
    doc.timediffMHE = 30.0 + n;
    doc.timediffMPC = 40.0 + n;
    doc.WriteMheFile();
    doc.WriteMpcFile();
    doc.WritePlantFile();
    doc.WriteFileNumber();
}

void RunSeed(const std::string& name, CTarvoDoc& doc, int records, int missingMpc)
{
    // Saves the current parameters so the run carries a parameter file from the controller's own
    // writer.
    doc.SaveParameters();
    fuzz::RunFiles files;
    files[tarvo::kParameterFile] = ReadScratch(tarvo::kParameterFile);
    for (int n = 1; n <= records; ++n) {
        RecordTick(doc, n);
        for (const char* folder : {tarvo::kMheFolder, tarvo::kMpcFolder, tarvo::kPlantFolder}) {
            // missingMpc of 0 skips nothing, since records start at 1; the record's MPC file is
            // still written to scratch, only left out of the run.
            if (n == missingMpc && std::strcmp(folder, tarvo::kMpcFolder) == 0)
                continue;
            const std::string record = tarvo::RecordFileName(folder, n);
            files[record] = ReadScratch(record);
        }
    }
    // Read after the loop, so it holds the last record's number, matching the record files packed.
    files[tarvo::kCountFile] = ReadScratch(tarvo::kCountFile);
    WriteSeed("viewer_run", name, fuzz::PackRun(files));
}

}  // namespace

int main(int argc, char** argv)
{
    // A wrong argument count returns 2 after printing usage; write failures exit with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    // Building the document first also creates the scratch folder that every writer below uses.
    CTarvoDoc& doc = fuzz::IdleDocument();
    ArchiveSeeds();
    ParameterSeeds(doc);
    CountSeeds(doc);
    ModelSeeds();
    SlotSeeds(doc);
    RunSeed("one_record", doc, 1, 0);
    RunSeed("three_records_one_mpc_missing", doc, 3, 2);
    return 0;
}
