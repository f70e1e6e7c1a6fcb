#pragma once

// Include in exactly one source file of a test program that starts GStreamer.
//
// GLib replaces its quark table when it grows and keeps no pointer to the old one, so that lookups
// need no lock; GStreamer registers enough quarks for that to happen, and LeakSanitizer reports the
// table allocated while GLib initialised. GLib has no frame pointers, so only the slow unwinder
// reaches the initialiser frame that tests/lsan.supp names.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
