#include "divers.h"
