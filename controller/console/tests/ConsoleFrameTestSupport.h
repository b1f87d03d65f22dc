// Shared pieces of the console tests: the tests' data folder with Qt texts,
// and a document built in it without a running cycle.
#pragma once

#include "TempDataFolder.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <memory>

class CTarvoDoc;

// The data folder of every test program (with its record folders, named by
// JT_HOME while it lives), its names as Qt texts.
class TempDataFolder : public tarvo::testing::TempDataFolder {
public:
    QString Path() const { return QString::fromStdString(tarvo::testing::TempDataFolder::Path()); }
    QString File(const char* name) const { return QDir(Path()).filePath(QString::fromUtf8(name)); }
    QStringList Files() const;  // names of the plain files in the folder, sorted
};

// A document in the current data folder, its cycle timer never started, with
// the plant link state the tab view should see.
std::unique_ptr<CTarvoDoc> MakeDocument(bool plantRunning);

// The log of the document, newest first, as text.
QStringList LogTexts(const CTarvoDoc& doc);
void SetLog(CTarvoDoc& doc, const QStringList& entries);

// Test entry points of the files of this binary.
int RunMessagesPageTests(int argc, char** argv);
int RunTabViewTests(int argc, char** argv);
int RunProgramTests(int argc, char** argv);
