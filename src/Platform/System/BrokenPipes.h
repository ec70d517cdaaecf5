// A write to a peer that has gone (the X server that died, a reader that
// closed its end of a pipe) fails with EPIPE where the writer sees it and
// handles it, instead of ending the whole process by SIGPIPE: a display that
// goes away mid-take must leave the take finished and saved, which a signal
// landing in the grabber's write would not. Called first thing in main().
#pragma once

void ignoreBrokenPipes();
