#include "QtLeakSuppressions.h"
