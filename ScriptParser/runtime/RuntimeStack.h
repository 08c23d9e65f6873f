#pragma once

// Stack probe bound to the link name _chkstk. Back ends call it for large
// frames with the frame size in a register the C prototype cannot see, so it
// probes a fixed few pages below its own frame, one page at a time.
extern "C" void scriptrt_chkstk();
