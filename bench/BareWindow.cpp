// The floor of the program's start: a bare Qt widgets program that shows one window with one
// line of text (so that it pays for a font, as any real window does) and ends as soon as the
// window system has it on the screen.  Not a benchmark of its own:
// bench_Start runs it as a process beside the field guide's start.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(800, 600);
    QLabel line("Pelorin Guide", &window);
    line.move(10, 10);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::_Exit(0);
}
