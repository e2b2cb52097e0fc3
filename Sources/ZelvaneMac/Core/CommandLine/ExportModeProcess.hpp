#pragma once

namespace zelvane {

// Prepares the process for the unattended export mode; called before the Qt application object
// is made. The export mode opens no window and must write its outputs whatever the session looks
// like: it always uses the offscreen platform (a stale DISPLAY or an unreachable compositor can
// not abort it), runs Qt's own event dispatcher rather than GLib's (which dies when it cannot
// make its wake-up descriptors under a low limit), and ignores SIGPIPE, so an output written to a
// pipe that closed early fails with EPIPE and is reported while the other outputs are written.
// Running out of memory where nothing catches it ends the process with exit code 2 and its one
// line on standard error, not with an abort.
void prepareExportModeProcess();

// From here on SIGINT and SIGTERM end the export mode at once, with its one failure line and exit
// code 2, whatever the program waits for: a folder argument or a scan on a mount that stopped
// answering, or an output being written (which then stays behind as its hidden temporary file,
// the earlier file at its path untouched). Called first thing, before the folder arguments are
// looked at.
void endExportModeOnTerminationSignals();

}  // namespace zelvane
