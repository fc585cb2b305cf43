// The least a Qt Widgets program on this desktop can be: one empty window, shown, and the event
// loop. The benchmark weighs the running program against it.

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.show();
    return application.exec();
}
