// The application's entry point. Norvella has no command line: the arguments
// are only handed to Qt (and, later, to a running instance).
#include "App/NorvellaApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    NorvellaApp norvella;
    norvella.start();
    return QApplication::exec();
}
