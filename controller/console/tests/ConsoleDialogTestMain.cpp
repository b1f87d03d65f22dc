// One binary for the value dialogs and the edit sequence, run headless.
#include <QApplication>
#include <QLocale>

#include <clocale>

int RunValueDialogsTest(int argc, char** argv);
int RunEditSequenceTest(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    int status = RunValueDialogsTest(argc, argv);
    status |= RunEditSequenceTest(argc, argv);
    return status;
}
