// Waiting in a test for what the event loop brings (a queued report, a socket read): the loop
// runs until the test's condition holds, never for a fixed time.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace EventWait {

// Runs the event loop until done() holds or limitMs have passed; whether done() holds.
template <typename Done>
bool RunEventsUntil(Done done, int limitMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace EventWait
