#pragma once

#include <QtGlobal>

// A time limit of a test that a healthy exchange must never reach (a stall
// time-out while the server answers), stretched where every program runs
// slower than usual: QUARV_TEST_TIME_FACTOR times as long (20 under
// valgrind, scripts/test --valgrind), as long as given otherwise.
inline int testTime(int milliseconds)
{
    const int factor = qEnvironmentVariableIntValue("QUARV_TEST_TIME_FACTOR");
    return factor > 1 ? milliseconds * factor : milliseconds;
}

// Whether the test runs under valgrind's memcheck (tests/valgrind/memcheck),
// for what memcheck's emulation of the system cannot show.
inline bool underValgrind()
{
    return qEnvironmentVariableIsSet("QUARV_UNDER_VALGRIND");
}
