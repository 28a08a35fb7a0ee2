// druma: the designer of the weighing slip's print forms.
#include "DrumaApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return pondra::runDruma(app);
}
