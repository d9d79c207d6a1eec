// The text floor as a program of its own, linked against Qt Widgets alone: a window of the
// first screen's cards of serif CJK text that stays open until it is closed. What the app costs
// from exec (libraries, initialisers, services) is measured against it by
// bench/startup_outside.py.
#include "text_floor.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    velloria::bench::TextCards window;
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
