// The controller's document: every process value of the unit for the whole
// life of the program (plant link, loop state, counters, 600-sample rings,
// model, message log, names, limits, targets, tunings, solver settings, the
// latest estimator and controller results and the two status rings).
//
// Threads. Two threads use the document: the user-interface thread (pages,
// dialogs, edit routines, the model reader, SaveParameters) and the cycle
// timer's worker thread (every tick). The rules:
//   * Ticks never overlap: the timer runs them one after the other on one thread.
//   * m_docLock guards every process value. A tick holds it from its first to
//     its last step; the user-interface thread holds it while it reads values
//     to draw them or changes one (lock with LockDocument()). It is re-entrant,
//     so code that holds it may call operations that take it again
//     (SaveParameters, UpdateAllViews on the user-interface thread). So a page never
//     sees a half-written sample, a tick never sees a half-written edit, and
//     the model reader never rewrites m_model under a running tick.
//   * m_messagesLock guards m_messages alone. AddMessage takes it, so it may be
//     called from either thread, with or without m_docLock. Lock order:
//     m_docLock before m_messagesLock, never the other way.
//   * m_file is used only under m_docLock (records of a tick, SaveParameters).
//   * The redraw request of a tick goes through a hook that the console
//     installs; from the worker thread it must only post and never wait, so
//     the destructor's wait for a running tick cannot deadlock.
//   * The destructor stops the timer and waits for a running tick before it
//     saves the parameters and unmaps the plant blocks.
#pragma once

#include "CArchive.h"
#include "CFile.h"
#include "CTimer.h"
#include "MessageLog.h"
#include "ProcessDimensions.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Thrown out of the constructor when the count file or the parameter file
// opens but holds less than its record; no document exists then.
using DocumentReadError = tarvo::ArchiveReadError;

class CTarvoDoc {
public:
    static constexpr int NY = tarvo::kNumY;
    static constexpr int NU = tarvo::kNumU;
    static constexpr int NH = tarvo::kHistLen;
    static constexpr int NK = tarvo::kModelLen;
    static constexpr int kPlantBlockBytes = 2176;   // 34 text slots of 64 bytes
    static constexpr int kControlBlockBytes = 1280; // 20 UTF-16 slots of 32 units
    static constexpr int kSlotBytes = 64;
    static constexpr int kControlSlotUnits = 32;

    // The whole start-up: deletes the previous run's records, loads the
    // parameters (or sets the defaults), logs, connects the plant and starts
    // the cycle timer with periodMs. startTimer false leaves the timer stopped
    // (tests drive OnTimerTick themselves). Throws DocumentReadError.
    CTarvoDoc();
    explicit CTarvoDoc(unsigned periodMs, bool startTimer = true);
    ~CTarvoDoc();
    CTarvoDoc(const CTarvoDoc&) = delete;
    CTarvoDoc& operator=(const CTarvoDoc&) = delete;

    // --- start-up and parameters -------------------------------------------
    void InitDocument();
    void SetDefaults();
    void SerializeParameters(tarvo::CArchive& ar);
    // The save of an accepted edit (which also lets the closing save replace
    // a parameter file that could not be read at start).
    void SaveParameters();
    // The destructor's save: as SaveParameters, and a failure is also written
    // to stderr with the path and its cause, since the log goes with the
    // program. A parameter file that was there but could not be read at start
    // is left as it is unless an edit was saved in this run. Throws nothing:
    // a failed allocation fails the save with ENOMEM.
    void SaveParametersAtExit() noexcept;

    // --- message log ----------------------------------------------------------
    // Puts "hh:mm:ss :: text" at the head of m_messages. Any thread.
    void AddMessage(const std::u16string& text);
    void AddMessage(const std::string& utf8Text);

    // --- plant link and cycle -------------------------------------------------
    void ConnectPlant();
    void DisconnectPlant();
    void OnTimerTick();
    void MpcStep();

    // --- history records --------------------------------------------------------
    void DeletePreviousRecords();
    // Removes what a whole-file write of ours left when the program was
    // killed between writing and putting the file in place: only the
    // temporaries of the parameter, count, record and message log files.
    void RemoveStaleTemporaries();
    void WriteFileNumber();
    void WritePlantFile();
    void WriteMheFile();
    void WriteMpcFile();
    void StorePlantRecord(tarvo::CArchive& ar);
    void StoreMheRecord(tarvo::CArchive& ar);
    void StoreMpcRecord(tarvo::CArchive& ar);

    // --- estimator and controller (controller/estimation) --------------------
    int runMHE();
    int runMPC();
    int runMPC2();

    // --- views ------------------------------------------------------------------
    // Asks every page to redraw through the installed hook (none: nothing).
    void UpdateAllViews();
    void SetUpdateAllViewsHook(std::function<void()> hook);

    using DocLock = std::unique_lock<std::recursive_mutex>;
    DocLock LockDocument() const { return DocLock(m_docLock); }

    // --- plant link ---------------------------------------------------------------
    int m_hPlantToControl = -1;                   // descriptor of the plant's block, -1 when closed
    int m_hControlToPlant = -1;                   // descriptor of the controller's block, -1 when closed
    unsigned char* m_pPlantToControl = nullptr;   // mapped plant block; null when the link failed or the block went
    char16_t* m_pControlToPlant = nullptr;        // mapped controller block; null when not mapped
    uint8_t m_plantRunning = 0;                   // 1 while the plant link is up (and its block there)
    uint8_t m_closedLoop = 0;                     // 1 closed loop (the controller runs)
    TTimer<CTarvoDoc> m_timer;                    // the cycle timer

    // --- counters -------------------------------------------------------------------
    uint16_t m_counter = 0;      // ticks since link-up, 0..63999
    uint16_t m_histIndex = 0;    // ring slot of the newest sample, 0..599
    uint16_t m_fileNo = 0;       // newest record number 1..63999; 0 before the first tick
    uint16_t m_type[NY] = {};    // control type: 0 none, 1 setpoint, 2 high, 3 low, 4 both limits
    uint16_t m_cvStatus[NY] = {};// last controller run: 0 not taken, 1 setpoint, 2 high, 3 low

    // --- rings, [slot][index] ----------------------------------------------------
    double m_yHist[NH][NY] = {};     // measured outputs
    double m_uHist[NH][NU] = {};     // inputs as the plant reports them
    double m_yEstHist[NH][NY] = {};  // estimated outputs
    double m_dEstHist[NH][NY] = {};  // estimated drift per sample
    double m_yCur[NY] = {};          // outputs read in the latest tick
    double m_uCur[NU] = {};          // inputs read in the latest tick

    // --- model ---------------------------------------------------------------------
    int32_t m_modelRead = 0;         // 1 while m_model holds a complete model
    double m_model[NY][NU][NK] = {}; // impulse-response coefficients [Y][U][k]

    // --- message log, newest first (guarded by m_messagesLock) -----------------
    tarvo::MessageLog m_messages;

    // --- names, flags, limits, tunings (the parameter record) -------------------
    std::u16string yName[NY];
    std::u16string uName[NU];
    double ypltHI[NY] = {}, ypltLO[NY] = {};   // output plot limits
    double upltHI[NU] = {}, upltLO[NU] = {};   // input plot limits
    int32_t yBad[NY] = {};     // 1: measurement bad, kept out of estimator and controller
    int32_t uBad[NU] = {};     // 1: input bad, kept out of estimator and controller
    int32_t yOff[NY] = {};     // 1: output off for the controller only
    int32_t uDV[NU] = {};      // 1: disturbance variable, 0: manipulated variable
    int32_t uIrvSel[NU] = {};  // 1: the IRV penalty is on
    double ymheHI[NY] = {}, ymheLO[NY] = {};   // range whose width scales the estimator's weights
    double m_P1[NY] = {}, m_P2[NY] = {};       // arrival cost of estimate and drift
    double m_Q1[NY] = {}, m_Q2[NY] = {};       // output-state and drift noise
    double m_R1[NY] = {};                      // measurement error
    double m_E[NY] = {};       // controller weight on the tracking error
    double m_F[NU] = {};       // controller weight on moves
    double m_G[NU] = {};       // controller weight on the IRV error
    double umpcHI[NU] = {}, umpcLO[NU] = {};   // input limits
    double DumpcHI[NU] = {}, DumpcLO[NU] = {}; // largest move up and down
    double ys[NY] = {};        // setpoint target
    double ysH[NY] = {}, ysL[NY] = {};         // high- and low-limit targets
    double ysTraj[NY] = {};    // reference-trajectory time constant, samples
    double us[NU] = {};        // input values sent to the plant (not in the parameter record)
    double rs[NU] = {};        // filter factor per input, sent to the plant
    double usTraj[NU] = {};    // time constant of the move bounds, samples
    double usIrv[NU] = {};     // IRV target
    double epsMHE[6] = {};     // estimator solver stop tolerances
    double jac_epsMHE = 0;     // estimator finite-difference precision
    double epsMPC[6] = {};     // controller solver stop tolerances
    double jac_epsMPC = 0;     // controller finite-difference precision

    // --- estimator and controller state and results --------------------------
    double m_yPrior[NY] = {}, m_dPrior[NY] = {};  // estimator arrival-cost priors
    int32_t m_mheIter1 = 0, m_mheIter2 = 0;        // estimator iteration limits
    int32_t m_mpcIter1 = 0, m_mpcIter2 = 0;        // controller iteration limits
    int32_t m_mheIter = 0, m_mheStop = 0;          // last estimator solve
    int32_t m_mpcIter = 0, m_mpcStop = 0;          // last controller solve
    double r1MHE = 0, r2MHE = 0;       // residual norms of the last estimator solve
    double r1MPC = 0, r2MPC = 0;       // ... of the controller's last first pass
    double r1MPC1 = 0, r2MPC1 = 0;     // ... of the controller's last second pass
    double timediffMHE = 0, timediffMPC = 0;  // elapsed ms of the latest steps
    int32_t m_mheStatus[NH] = {};      // estimator status per ring slot
    int32_t m_mpcStatus[NH] = {};      // controller status per ring slot

    tarvo::CFile m_file;               // the document's own file operations, one at a time

    // --- locks -------------------------------------------------------------------
    mutable std::recursive_mutex m_docLock;  // every value above but m_messages (re-entrant on one thread)
    mutable std::mutex m_messagesLock;  // m_messages

    // The number in slot `slot` of the plant block, read as atof reads it but
    // never past the slot's 64 bytes (NUL or not). 0 when nothing is mapped,
    // and 0 with *cut set when the plant has cut its block under the read.
    double ReadPlantSlot(int slot, bool* cut = nullptr) const;
    // Writes value into slot `slot` of the controller block as its 21-digit
    // text, widened to UTF-16 and ended by one NUL unit; nothing when unmapped.
    // False when the plant has cut its block under the write.
    bool WriteControlSlot(int slot, double value);

private:
    void Construct(unsigned periodMs, bool startTimer);
    // Before a tick reads the plant block: follows the block name of a link
    // that came up (a restarted plant makes a new block under the old name; a
    // block that is gone or shrunk is let go). Logs "Plant not Running" when
    // the block goes and "Plant Running" when one is mapped again. False while
    // no whole block is mapped: the tick then does nothing.
    bool FollowPlantBlock();
    // Before a tick writes the controller block: the same, without messages.
    void FollowControlBlock();
    // Y0..Y6 and U0..U4 from the plant block; false when the block was cut
    // under the read (the values are then of no use).
    bool ReadPlantValues(double (&y)[NY], double (&u)[NU]) const;
    // A block cut under a tick's read: let go as FollowPlantBlock lets go of
    // a block that has shrunk; the next tick maps it again when it is whole.
    void LosePlantBlock();
    void PlantGone();  // "Plant not Running" in the log and on the pages
    // Writes one record file through m_file; reports a failure once per streak.
    enum RecordKind { kCountRecord, kPlantRecord, kMheRecord, kMpcRecord };
    void WriteRecordFile(RecordKind kind, const std::string& relativePath,
                         void (CTarvoDoc::*store)(tarvo::CArchive&));
    void StoreFileNumber(tarvo::CArchive& ar);
    // Writes the file at path whole through m_file (temporary file, flush,
    // rename), or leaves the old file as it was; reports a failure once while
    // `failing` stays set, and clears it when a write succeeds. Returns 0, or
    // the failure's errno (ENOMEM where memory could not be had). A write in
    // place that could not put the old content back is reported every time,
    // with `damage` (where given) set to the cause, else to 0.
    int WriteWholeFile(const std::string& path, void (CTarvoDoc::*store)(tarvo::CArchive&), bool& failing,
                       int* damage = nullptr);
    // A parameter file that is there but could not be read: said in the log
    // and on stderr, with the defaults in use.
    void ReportUnreadParameterFile(const std::string& path, int error);

    std::string m_plantBlockName;    // names of the blocks of a link that came up;
    std::string m_controlBlockName;  // empty when the plant was not running at start
    unsigned m_periodMs = tarvo::kCyclePeriodMs;
    bool m_startTimer = true;
    bool m_parameterSaveFailed = false;  // reported once until a save succeeds
    // The parameter file was there at start but could not be read: the
    // closing save leaves it as it is unless an edit was saved.
    bool m_parameterFileUnread = false;
    std::string m_parameterPath;  // the parameter file, named at start
    bool m_recordWriteFailed[4] = {};    // per record kind: reported once until a write of it succeeds
    std::function<void()> m_updateAllViews;
};
