#pragma once

// The locale policy of the configurators: Russian as the default QLocale,
// the C library's locale from the environment (ru_RU.UTF-8 when present),
// with LC_NUMERIC "C" so the number readers and writers keep "." as the
// decimal point. Call it before the application object and again after it:
// the application object resets the C library's locale on Unix.
void applyProgramLocale();
