// Under AddressSanitizer only (the test build). GLib replaces its quark table when it grows and
// keeps no pointer to the old one, so that lookups need no lock; GStreamer registers enough quarks
// for that to happen, and LeakSanitizer reports the table allocated while GLib initialised. GLib
// has no frame pointers, so only the slow unwinder reaches the initialiser frame named here. The
// helper carries both itself, so that it passes wherever it is run, not only under the tests'
// suppression file.
#if defined(__SANITIZE_ADDRESS__)

extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0:print_suppressions=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:_dl_init\n";
}

#endif
