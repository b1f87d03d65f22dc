#include "CPendrelApp.h"

#include "CMainFrame.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>

#include <clocale>
#include <cstdio>
#include <memory>

void CPendrelApp::UseCNumberFormat()
{
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

QString CPendrelApp::AskForCountFile()
{
    // No filter and no initial folder of our own: the dialog opens where it
    // would by default, with the count file's usual name filled in. Only an
    // existing file can be chosen.
    return QFileDialog::getOpenFileName(nullptr, QString(), QString::fromLatin1(kDefaultCountFile));
}

int CPendrelApp::ReportLoadResult(CPendrelDoc::LoadResult result)
{
    using LoadResult = CPendrelDoc::LoadResult;
    if (result == LoadResult::Loaded)
        return kExitOk;
    const char* text = CPendrelDoc::StopMessage(result);
    const bool stop = text != nullptr;  // a count of 0 or an allocation: the run is not viewable
    if (!stop)
        text = CPendrelDoc::kFailedToCreate;
    std::fprintf(stderr, "%s: %s\n", kAppName, text);
    QMessageBox::warning(nullptr, QString::fromLatin1(kAppName), QString::fromLatin1(text));
    return stop ? kExitOk : kExitNoDocument;
}

int CPendrelApp::Run(int& argc, char** argv)
{
    QApplication app(argc, argv);
    UseCNumberFormat();
    QCoreApplication::setOrganizationName(QString::fromLatin1(kProfileOrganisation));
    QCoreApplication::setApplicationName(QString::fromLatin1(kAppName));

    // The whole run is loaded before any window exists. Arguments are not
    // looked at: the run is always the one chosen in the dialog.
    auto doc = std::make_unique<CPendrelDoc>();
    const QString path = AskForCountFile();
    const CPendrelDoc::LoadResult result = doc->Load(QFile::encodeName(path).toStdString());
    if (result != CPendrelDoc::LoadResult::Loaded)
        return ReportLoadResult(result);

    int exitCode;
    {
        CMainFrame frame(doc.get());
        frame.show();
        exitCode = QApplication::exec();
    }  // the pages go before the document
    doc.reset();
    return exitCode;
}
