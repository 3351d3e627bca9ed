#ifndef ZELTHREADBODY_H
#define ZELTHREADBODY_H

#include <QString>

#include <functional>

// What every thread the programs start does around its own work (a QThread's
// run()):
// - it gets an alternate signal stack of its own (zelEnsureAlternateStack).
//   The crash handler runs on the alternate stack (SA_ONSTACK), and that
//   stack is a per-thread setting: without one, an overflow of this thread's
//   stack would kill the process before the handler could write its dump;
// - an exception that escapes the work is logged as an error naming the
//   thread ("!! Exception in <where>: <what> !!") and ends only this run, not
//   the process. Every job still logs and reports its own failures; this is
//   the last guard.
void zelRunThreadBody(const QString &where, const std::function<void()> &work);

// Gives the calling thread an alternate signal stack unless it has one; the
// stack lives until the thread ends. Cheap after the first call on a thread,
// so jobs of a thread pool call it as they start (a pool has no hook of its
// own for the threads it makes).
void zelEnsureAlternateStack();

#endif // ZELTHREADBODY_H
