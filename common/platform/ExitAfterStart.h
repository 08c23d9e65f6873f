#pragma once

// With SCADA_EXIT_AFTER_START=1 in the environment a window program quits
// with exit code 0 at the end of its event loop's first pass after showing
// the window: start-up can be timed and checked without a user. Call it
// after show() and before exec(); true when the quit was scheduled.
bool quitAfterStartWhenAsked();
