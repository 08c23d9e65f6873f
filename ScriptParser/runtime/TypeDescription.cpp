#include "runtime/TypeDescription.h"

RegisteredTypeMap _RegisteredTypes;
