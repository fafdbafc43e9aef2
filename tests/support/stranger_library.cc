// A shared library with one plain entry and nothing that would keep it in
// the process after it is closed (no inline statics, no templates): tests
// put it where a sibling library is looked for, to see that it is closed.
extern "C" int kzStrangerEntry() { return 1; }
