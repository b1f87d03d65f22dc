// Shared pieces of the console frame tests: a fresh data folder named by
// JT_HOME, and a document built in it without a running cycle.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class CTarvoDoc;

class TempDataFolder {
public:
    TempDataFolder();
    ~TempDataFolder();
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    QString Path() const { return m_dir.path(); }
    QStringList Files() const;  // names of the plain files in the folder, sorted

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    bool m_hadHome = false;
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
