#pragma once
// The console key poll: how many bytes wait on standard input, without blocking. The first call switches
// a terminal to non-canonical input (a key counts without Enter; echo stays on) and leaves it so.

// Bytes waiting on standard input, 0 when none.
int _kbhit();
// The same as _kbhit.
int kbhit();

// True when standard input has ended, so that no key can come any more: it is ready to read yet holds
// nothing (a pipe whose writer closed, a file read to its end, /dev/null), or it is not open at all.
bool InputEnded();
