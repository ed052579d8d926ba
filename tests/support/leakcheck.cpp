// The leak checker's settings for the test programs, built into them when
// they are built with the address sanitizer.
//
// Qt 6.4's painting spreads large fills over a thread pool of its own, and
// now and then the data of one of that pool's threads is never freed, which
// the leak checker reports with a stack cut short at Qt's first frame. Full
// stacks (a fifth slower) name the pool, and that one allocation site is
// left out; any other leak is still reported, with its whole stack.

extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QThreadPoolPrivate::startThread\n";
}
